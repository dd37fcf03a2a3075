/*
 * Implements create, update, delete and lookup of attachment transfer tasks once for both task
 * tables, keyed by attachment id, with each table's calls and texts picked by a traits type. A
 * task engine owns one core and gives it its storage and a callback. After each write the core
 * calls that callback with a created, updated or deleted event built on the traits' EventTraits.
 * Every write first reads the stored task, so a failed precondition is logged as critical and
 * leaves both the table and the listeners untouched.
 */
#pragma once

#include "attachment/Attachment.h"
#include "engine_events/AttachmentTaskEngineEvents.h"
#include "engine_impl/EngineLog.h"
#include "sets/FlatSet.h"
#include "storage_api/AttachmentDao.h"
#include "storage_api/AttachmentDownloadTaskDao.h"
#include "storage_api/AttachmentUploadTaskDao.h"
#include "storage_api/Storage.h"

#include <functional>

namespace engine_impl {

// The upload and the download task engine are one engine over two tables:
// the traits name the table's data-access calls and texts, and the events'
// traits, so that consumers cast to the one event class of each kind.

struct AttachmentUploadTaskEngineTraits {
    using EventTraits = AttachmentUploadTaskEventTraits;
    using Task = EventTraits::Task;
    static constexpr const char* kAlreadyCreatedText = "AttachmentUploadTask is already created for this attachment:";
    static constexpr const char* kNotFoundText = "AttachmentUploadTask not found by attachmentId=";
    static AttachmentUploadTaskDao* dao(Storage* storage) { return storage->attachmentUploadTaskDao(); }
    static void insertOrReplace(Storage* storage, const Task& task)
    {
        dao(storage)->insertOrReplaceAttachmentUploadTask(task);
    }
    static void remove(Storage* storage, qint64 attachmentId)
    {
        dao(storage)->deleteAttachmentUploadTaskByAttachmentId(attachmentId);
    }
    static Task select(Storage* storage, qint64 attachmentId)
    {
        return dao(storage)->selectAttachmentUploadTaskByAttachmentId(attachmentId);
    }
    static QList<Task> selectAll(Storage* storage) { return dao(storage)->selectAllAttachmentUploadTasks(); }
};

struct AttachmentDownloadTaskEngineTraits {
    using EventTraits = AttachmentDownloadTaskEventTraits;
    using Task = EventTraits::Task;
    static constexpr const char* kAlreadyCreatedText = "AttachmentDownloadTask is already created for this attachment:";
    static constexpr const char* kNotFoundText = "AttachmentDownloadTask not found by attachmentId=";
    static AttachmentDownloadTaskDao* dao(Storage* storage) { return storage->attachmentDownloadTaskDao(); }
    static void insertOrReplace(Storage* storage, const Task& task)
    {
        dao(storage)->insertOrReplaceAttachmentDownloadTask(task);
    }
    static void remove(Storage* storage, qint64 attachmentId)
    {
        dao(storage)->deleteAttachmentDownloadTaskByAttachmentId(attachmentId);
    }
    static Task select(Storage* storage, qint64 attachmentId)
    {
        return dao(storage)->selectAttachmentDownloadTaskByAttachmentId(attachmentId);
    }
    static QList<Task> selectAll(Storage* storage) { return dao(storage)->selectAllAttachmentDownloadTasks(); }
};

template <typename Traits>
class AttachmentTaskEngineCore {
public:
    using Task = typename Traits::Task;
    using Emit = std::function<void(const EngineEvent&)>;

    // The core is not a QObject, so events leave through this callback;
    // AttachmentUploadTaskEngineImpl passes one that emits its own engineEvent.
    AttachmentTaskEngineCore(Storage* storage, Emit emitEvent) : m_storage(storage), m_emit(std::move(emitEvent)) {}

    void create(const Task& task)
    {
        // A task is only created for an attachment that exists, and the attachment read here also
        // travels in the created event.
        const Attachment attachment = m_storage->attachmentDao()->selectAttachmentByAttachmentId(task.attachmentId());
        if (attachment.isNull()) {
            log::critical() << "Attachment not found by attachmentId=" << task.attachmentId();
            return;
        }
        // insertOrReplace would overwrite an existing task without notice, so an existing row for
        // the attachment refuses the create.
        if (!Traits::select(m_storage, task.attachmentId()).isNull()) {
            log::critical() << Traits::kAlreadyCreatedText << attachment.toString();
            return;
        }
        Traits::insertOrReplace(m_storage, task);
        m_emit(AttachmentTaskCreatedEngineEvent<typename Traits::EventTraits>(task, attachment));
    }

    void update(const Task& task)
    {
        // The stored version is read before the write so that the updated event can carry both the
        // new and the old task; updating a task that is not stored is refused, not turned into a
        // create.
        const Task oldTask = Traits::select(m_storage, task.attachmentId());
        if (oldTask.isNull()) {
            log::critical() << Traits::kNotFoundText << task.attachmentId();
            return;
        }
        Traits::insertOrReplace(m_storage, task);
        m_emit(AttachmentTaskUpdatedEngineEvent<typename Traits::EventTraits>(task, oldTask));
    }

    void remove(qint64 attachmentId)
    {
        // Read before deletion so that the deleted event can carry the whole removed task.
        const Task task = Traits::select(m_storage, attachmentId);
        if (task.isNull()) {
            log::critical() << Traits::kNotFoundText << attachmentId;
            return;
        }
        Traits::remove(m_storage, attachmentId);
        m_emit(AttachmentTaskDeletedEngineEvent<typename Traits::EventTraits>(task));
    }

    // The ids of the stored tasks whose attachment is in the set, in the
    // order the tasks are read.
    QList<qint64> storedAmong(const QList<Task>& tasks, const FlatSet<qint64>& attachmentIds) const
    {
        QList<qint64> ids;
        for (const Task& task : tasks) {
            if (attachmentIds.contains(task.attachmentId()))
                ids.append(task.attachmentId());
        }
        return ids;
    }

    // Returns a null task when none is stored for the attachment, which is the case the isNull
    // checks above test for.
    Task select(qint64 attachmentId) { return Traits::select(m_storage, attachmentId); }
    QList<Task> selectAll() { return Traits::selectAll(m_storage); }

private:
    Storage* m_storage;
    Emit m_emit;
};

} // namespace engine_impl
