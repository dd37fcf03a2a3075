/*
 * Declares the cached download-task DAO; its reads are answered from the in-memory map.
 */
#pragma once

#include "storage_api/AttachmentDownloadTaskDao.h"
#include "storage_cache_impl/TransferTaskMap.h"

#include "tasks/AttachmentDownloadTask.h"

namespace storage_cache_impl {

// Holds the whole ATTACHMENT_DOWNLOAD_TASK table once first needed; writes
// reach the database first.
class AttachmentDownloadTaskCache : public AttachmentDownloadTaskDao {
public:
    explicit AttachmentDownloadTaskCache(AttachmentDownloadTaskDao* dao);

    void insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task) override;
    void deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    AttachmentDownloadTask selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentDownloadTask> selectAllAttachmentDownloadTasks() override;

    void clear();
    QString toString() const;

private:
    // Used by the loader and for every write; must outlive this object.
    AttachmentDownloadTaskDao* m_dao;
    // Tasks keyed by attachment id.
    TransferTaskMap<AttachmentDownloadTask> m_tasks;
};

} // namespace storage_cache_impl
