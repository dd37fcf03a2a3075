#pragma once

#include "sets/FlatSet.h"
#include "tasks/AttachmentDownloadTask.h"

#include <QList>
#include <QObject>

// Download tasks of attachment files, one per attachment at most; completed
// ones whose file is gone or no longer matches are cleaned up every hour.
class AttachmentDownloadTaskEngine : public QObject {
public:
    explicit AttachmentDownloadTaskEngine(QObject* parent) : QObject(parent) {}

    virtual void createAttachmentDownloadTask(const AttachmentDownloadTask& task) = 0;
    virtual void updateAttachmentDownloadTask(const AttachmentDownloadTask& task) = 0;
    virtual void deleteAttachmentDownloadTask(qint64 attachmentId) = 0;
    virtual void deleteAttachmentDownloadTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) = 0;
    virtual AttachmentDownloadTask getAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentDownloadTask> getAllAttachmentDownloadTasks() = 0;
    virtual void deleteCompletedAttachmentDownloadTasks() = 0;
};
