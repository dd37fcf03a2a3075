/*
 * Interface only, mirroring the download task store: AttachmentUploadTask records keyed by
 * attachment id, where insertOrReplace overwrites any task already held for that id.
 */
#pragma once

#include "tasks/AttachmentUploadTask.h"

#include <QList>

// Uploads in progress, one per attachment at most.
class AttachmentUploadTaskDao {
public:
    virtual ~AttachmentUploadTaskDao() = default;

    virtual void insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task) = 0;
    virtual void deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentUploadTask selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentUploadTask> selectAllAttachmentUploadTasks() = 0;
};
