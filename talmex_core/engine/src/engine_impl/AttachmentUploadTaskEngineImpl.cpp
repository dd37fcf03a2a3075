/*
 * Implements the upload task engine by handing every call to an AttachmentTaskEngineCore over the
 * upload task table, whose events leave through this object's engineEvent signal.
 */
#include "engine_impl/AttachmentUploadTaskEngineImpl.h"

#include "engine/Engine.h"

namespace engine_impl {

AttachmentUploadTaskEngineImpl::AttachmentUploadTaskEngineImpl(Storage* storage, Engine* engine)
    : AttachmentUploadTaskEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
    , m_core(storage, [this](const EngineEvent& event) { Q_EMIT engineEvent(event); })
{
}

void AttachmentUploadTaskEngineImpl::createAttachmentUploadTask(const AttachmentUploadTask& task)
{
    m_core.create(task);
}

void AttachmentUploadTaskEngineImpl::updateAttachmentUploadTask(const AttachmentUploadTask& task)
{
    m_core.update(task);
}

void AttachmentUploadTaskEngineImpl::deleteAttachmentUploadTask(qint64 attachmentId)
{
    m_core.remove(attachmentId);
}

void AttachmentUploadTaskEngineImpl::deleteAttachmentUploadTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds)
{
    // Only attachments with a stored task are deleted, so ids without one produce no critical
    // not-found log; each deletion goes through deleteAttachmentUploadTask and emits its own
    // deleted event.
    for (qint64 attachmentId : m_core.storedAmong(getAllAttachmentUploadTasks(), attachmentIds))
        deleteAttachmentUploadTask(attachmentId);
}

AttachmentUploadTask AttachmentUploadTaskEngineImpl::getAttachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    return m_core.select(attachmentId);
}

QList<AttachmentUploadTask> AttachmentUploadTaskEngineImpl::getAllAttachmentUploadTasks()
{
    return m_core.selectAll();
}

} // namespace engine_impl
