/*
 * Declares the cached upload-task DAO; its reads are answered from the in-memory map.
 */
#pragma once

#include "storage_api/AttachmentUploadTaskDao.h"
#include "storage_cache_impl/TransferTaskMap.h"

#include "tasks/AttachmentUploadTask.h"

namespace storage_cache_impl {

// Holds the whole ATTACHMENT_UPLOAD_TASK table once first needed; writes
// reach the database first.
class AttachmentUploadTaskCache : public AttachmentUploadTaskDao {
public:
    explicit AttachmentUploadTaskCache(AttachmentUploadTaskDao* dao);

    void insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task) override;
    void deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    AttachmentUploadTask selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentUploadTask> selectAllAttachmentUploadTasks() override;

    void clear();
    QString toString() const;

private:
    // Used by the loader and for every write; must outlive this object.
    AttachmentUploadTaskDao* m_dao;
    // Upload tasks keyed by attachment id.
    TransferTaskMap<AttachmentUploadTask> m_tasks;
};

} // namespace storage_cache_impl
