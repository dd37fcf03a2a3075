/*
 * Keeps in-progress attachment uploads in the table ATTACHMENT_UPLOAD_TASK by forwarding each call
 * to a TransferTaskTable bound to that table name.
 */
#pragma once

#include "storage_api/AttachmentUploadTaskDao.h"
#include "storage_impl/TransferTaskTable.h"

namespace storage_impl {

// Uploads in progress in the table ATTACHMENT_UPLOAD_TASK.
class AttachmentUploadTaskDaoImpl : public AttachmentUploadTaskDao {
public:
    explicit AttachmentUploadTaskDaoImpl(DaoContext* context)
        : m_table(context, QStringLiteral("ATTACHMENT_UPLOAD_TASK"))
    {
    }

    void insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task) override { m_table.insertOrReplace(task); }
    void deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override { m_table.remove(attachmentId); }
    AttachmentUploadTask selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override
    {
        return m_table.select(attachmentId);
    }
    QList<AttachmentUploadTask> selectAllAttachmentUploadTasks() override { return m_table.selectAll(); }

private:
    // Does the SQL work; each method above is a one-line forward keyed by attachment id.
    TransferTaskTable<AttachmentUploadTask> m_table;
};

} // namespace storage_impl
