/*
 * Download-task engine that leaves storage and event emission to a shared task core and adds
 * hourly cleanup: a timer started in the constructor scans all tasks and deletes completed ones
 * whose file no longer matches the attachment. Every deletion goes through
 * deleteAttachmentDownloadTask, so each removed task passes through the core's remove.
 */
#include "engine_impl/AttachmentDownloadTaskEngineImpl.h"

#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"

#include <QFileInfo>
#include <QTimer>

namespace engine_impl {

namespace {

// One hour: 60 × 60 × 1,000 = 3,600,000 ms.
constexpr int kCleanupIntervalMillis = 3600000;

} // namespace

AttachmentDownloadTaskEngineImpl::AttachmentDownloadTaskEngineImpl(Storage* storage, Engine* engine)
    : AttachmentDownloadTaskEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
    , m_core(storage, [this](const EngineEvent& event) { Q_EMIT engineEvent(event); })
    , m_cleanupTimer(new QTimer(this))
{
    connect(m_cleanupTimer, &QTimer::timeout, this, [this] { deleteCompletedAttachmentDownloadTasks(); });
    m_cleanupTimer->setInterval(kCleanupIntervalMillis);
    m_cleanupTimer->start();
}

void AttachmentDownloadTaskEngineImpl::createAttachmentDownloadTask(const AttachmentDownloadTask& task)
{
    m_core.create(task);
}

void AttachmentDownloadTaskEngineImpl::updateAttachmentDownloadTask(const AttachmentDownloadTask& task)
{
    m_core.update(task);
}

void AttachmentDownloadTaskEngineImpl::deleteAttachmentDownloadTask(qint64 attachmentId)
{
    m_core.remove(attachmentId);
}

void AttachmentDownloadTaskEngineImpl::deleteAttachmentDownloadTasksByAttachmentIds(
    const FlatSet<qint64>& attachmentIds)
{
    // Only ids that m_core.storedAmong picks from the full task list and the given set are
    // deleted, one call each.
    for (qint64 attachmentId : m_core.storedAmong(getAllAttachmentDownloadTasks(), attachmentIds))
        deleteAttachmentDownloadTask(attachmentId);
}

AttachmentDownloadTask AttachmentDownloadTaskEngineImpl::getAttachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    return m_core.select(attachmentId);
}

QList<AttachmentDownloadTask> AttachmentDownloadTaskEngineImpl::getAllAttachmentDownloadTasks()
{
    return m_core.selectAll();
}

void AttachmentDownloadTaskEngineImpl::deleteCompletedAttachmentDownloadTasks()
{
    // The task list is a returned copy, so deleting inside the loop does not disturb the
    // iteration.
    for (const AttachmentDownloadTask& task : getAllAttachmentDownloadTasks()) {
        if (isCompletedTaskStale(task))
            deleteAttachmentDownloadTask(task.attachmentId());
    }
}

bool AttachmentDownloadTaskEngineImpl::isCompletedTaskStale(const AttachmentDownloadTask& task)
{
    if (task.state() != AttachmentDownloadTaskState::Completed)
        return false;
    const QFileInfo file(task.filePathName());
    if (!file.isFile())
        return true;
    const Attachment attachment = m_engine->attachmentEngine()->getAttachmentByAttachmentId(task.attachmentId());
    if (attachment.isNull()) {
        log::critical() << EngineUtil::attachmentNotFoundText(task.attachmentId());
        return true;
    }
    // A 1,000-byte file for a 1,024-byte attachment makes the task stale; equal sizes keep it.
    return file.size() != attachment.fileSize();
}

} // namespace engine_impl
