/*
 * Interface only: implementations keep AttachmentDownloadTask records keyed by attachment id, and
 * inserting a task for an id that already has one overwrites it.
 */
#pragma once

#include "tasks/AttachmentDownloadTask.h"

#include <QList>

// Downloads in progress, one per attachment at most.
class AttachmentDownloadTaskDao {
public:
    virtual ~AttachmentDownloadTaskDao() = default;

    virtual void insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task) = 0;
    virtual void deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentDownloadTask selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentDownloadTask> selectAllAttachmentDownloadTasks() = 0;
};
