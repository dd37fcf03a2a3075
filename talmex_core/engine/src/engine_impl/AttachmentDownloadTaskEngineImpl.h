/*
 * Declares the download-task engine: the overrides forward to a core parameterized by
 * download-task traits, while a timer drives the periodic cleanup; the engine pointer is kept to
 * look up attachments when judging whether a completed task is stale.
 */
#pragma once

#include "engine/AttachmentDownloadTaskEngine.h"
#include "engine_events/EngineEvent.h"
#include "engine_impl/AttachmentTaskEngineCore.h"

class Engine;
class QTimer;
class Storage;

namespace engine_impl {

class AttachmentDownloadTaskEngineImpl : public AttachmentDownloadTaskEngine {
    Q_OBJECT
public:
    AttachmentDownloadTaskEngineImpl(Storage* storage, Engine* engine);

    void createAttachmentDownloadTask(const AttachmentDownloadTask& task) override;
    void updateAttachmentDownloadTask(const AttachmentDownloadTask& task) override;
    void deleteAttachmentDownloadTask(qint64 attachmentId) override;
    void deleteAttachmentDownloadTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) override;
    AttachmentDownloadTask getAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentDownloadTask> getAllAttachmentDownloadTasks() override;
    // Deletes completed tasks whose file is missing or differs in size from
    // the attachment, and those whose attachment is gone.
    void deleteCompletedAttachmentDownloadTasks() override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    // True only for a completed task whose file is missing, whose attachment is gone or whose file
    // size disagrees with the attachment's.
    bool isCompletedTaskStale(const AttachmentDownloadTask& task);

    Storage* m_storage;
    Engine* m_engine;
    AttachmentTaskEngineCore<AttachmentDownloadTaskEngineTraits> m_core;
    // Created in the constructor with this object as its Qt parent.
    QTimer* m_cleanupTimer;
};

} // namespace engine_impl
