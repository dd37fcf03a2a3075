/*
 * Declares the upload task engine: a QObject with an engineEvent signal for EngineImpl to connect,
 * wrapping a core that holds the task logic.
 */
#pragma once

#include "engine/AttachmentUploadTaskEngine.h"
#include "engine_events/EngineEvent.h"
#include "engine_impl/AttachmentTaskEngineCore.h"

class Engine;
class Storage;

namespace engine_impl {

class AttachmentUploadTaskEngineImpl : public AttachmentUploadTaskEngine {
    Q_OBJECT
public:
    AttachmentUploadTaskEngineImpl(Storage* storage, Engine* engine);

    void createAttachmentUploadTask(const AttachmentUploadTask& task) override;
    void updateAttachmentUploadTask(const AttachmentUploadTask& task) override;
    void deleteAttachmentUploadTask(qint64 attachmentId) override;
    void deleteAttachmentUploadTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) override;
    AttachmentUploadTask getAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentUploadTask> getAllAttachmentUploadTasks() override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    Storage* m_storage;
    Engine* m_engine;
    // Built with a lambda that captures this, so the core must not outlive this object.
    AttachmentTaskEngineCore<AttachmentUploadTaskEngineTraits> m_core;
};

} // namespace engine_impl
