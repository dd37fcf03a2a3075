/*
 * Abstract storage interface for attachment upload tasks, with every method left to the
 * implementation; the QObject parent owns each instance as usual in Qt.
 */
#pragma once

#include "sets/FlatSet.h"
#include "tasks/AttachmentUploadTask.h"

#include <QList>
#include <QObject>

// Upload tasks of attachment files, one per attachment at most.
class AttachmentUploadTaskEngine : public QObject {
public:
    explicit AttachmentUploadTaskEngine(QObject* parent) : QObject(parent) {}

    virtual void createAttachmentUploadTask(const AttachmentUploadTask& task) = 0;
    virtual void updateAttachmentUploadTask(const AttachmentUploadTask& task) = 0;
    virtual void deleteAttachmentUploadTask(qint64 attachmentId) = 0;
    virtual void deleteAttachmentUploadTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) = 0;
    // Lookup goes by attachment id, since no task has an id of its own.
    virtual AttachmentUploadTask getAttachmentUploadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentUploadTask> getAllAttachmentUploadTasks() = 0;
};
