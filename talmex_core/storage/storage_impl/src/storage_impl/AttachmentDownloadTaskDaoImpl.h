/*
 * Keeps in-progress attachment downloads in the table ATTACHMENT_DOWNLOAD_TASK by forwarding each
 * call to a TransferTaskTable bound to that table name.
 */
#pragma once

#include "storage_api/AttachmentDownloadTaskDao.h"
#include "storage_impl/TransferTaskTable.h"

namespace storage_impl {

// Downloads in progress in the table ATTACHMENT_DOWNLOAD_TASK.
class AttachmentDownloadTaskDaoImpl : public AttachmentDownloadTaskDao {
public:
    explicit AttachmentDownloadTaskDaoImpl(DaoContext* context)
        : m_table(context, QStringLiteral("ATTACHMENT_DOWNLOAD_TASK"))
    {
    }

    void insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task) override { m_table.insertOrReplace(task); }
    void deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override { m_table.remove(attachmentId); }
    AttachmentDownloadTask selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override
    {
        return m_table.select(attachmentId);
    }
    QList<AttachmentDownloadTask> selectAllAttachmentDownloadTasks() override { return m_table.selectAll(); }

private:
    // Does the SQL work; each method above is a one-line forward keyed by attachment id.
    TransferTaskTable<AttachmentDownloadTask> m_table;
};

} // namespace storage_impl
