/*
 * Generic created, updated and deleted events for attachment upload and download tasks. Each
 * template takes a traits struct that gives the task type, the three EngineEvent types and the
 * labels its toString prints. The six aliases at the end are the concrete event classes. Each
 * event holds its own task values, plus the attachment for creation, and prints through
 * engine_event_printer.
 */
#pragma once

#include "attachment/Attachment.h"
#include "engine_events/EngineEventPrinter.h"
#include "tasks/AttachmentDownloadTask.h"
#include "tasks/AttachmentUploadTask.h"

// The upload and the download task events have one shape each for created,
// updated and deleted; the traits give the task type, the event types and
// the printed member names.

struct AttachmentUploadTaskEventTraits {
    using Task = AttachmentUploadTask;
    // Each constant must name a value that also has an entry in EngineEvent.cpp's name table,
    // since print() starts with type().name().
    static constexpr EngineEvent::Type::Value kCreated = EngineEvent::Type::AttachmentUploadTaskCreated;
    static constexpr EngineEvent::Type::Value kUpdated = EngineEvent::Type::AttachmentUploadTaskUpdated;
    static constexpr EngineEvent::Type::Value kDeleted = EngineEvent::Type::AttachmentUploadTaskDeleted;
    // Labels name the fields in the printed text: a created upload event, for example, prints its
    // task under m_attachmentUploadTask, followed by m_attachment.
    static constexpr const char* kTaskLabel = "m_attachmentUploadTask";
    static constexpr const char* kOldTaskLabel = "m_oldAttachmentUploadTask";
    static constexpr const char* kDeletedTaskLabel = "m_deletedAttachmentUploadTask";
};

// A new task kind needs a traits struct of this shape, three new EngineEvent types and three
// aliases below.
struct AttachmentDownloadTaskEventTraits {
    using Task = AttachmentDownloadTask;
    static constexpr EngineEvent::Type::Value kCreated = EngineEvent::Type::AttachmentDownloadTaskCreated;
    static constexpr EngineEvent::Type::Value kUpdated = EngineEvent::Type::AttachmentDownloadTaskUpdated;
    static constexpr EngineEvent::Type::Value kDeleted = EngineEvent::Type::AttachmentDownloadTaskDeleted;
    static constexpr const char* kTaskLabel = "m_attachmentDownloadTask";
    static constexpr const char* kOldTaskLabel = "m_oldAttachmentDownloadTask";
    static constexpr const char* kDeletedTaskLabel = "m_deletedAttachmentDownloadTask";
};

// Traits must supply Task, kCreated and kTaskLabel here, and Task needs a toString().
template <typename Traits>
class AttachmentTaskCreatedEngineEvent : public EngineEvent {
public:
    using Task = typename Traits::Task;

    AttachmentTaskCreatedEngineEvent(const Task& task, const Attachment& attachment)
        : EngineEvent(Traits::kCreated), m_task(task), m_attachment(attachment)
    {
    }

    const Task& task() const { return m_task; }
    // The task's attachment.
    const Attachment& attachment() const { return m_attachment; }

    // This override replaces the base one, which would print only the type name followed by [].
    QString toString() const override
    {
        // The attachment's label is written literally because both task kinds print it the same
        // way.
        return engine_event_printer::print(type(), Traits::kTaskLabel, m_task.toString(), "m_attachment",
                                           m_attachment.toString());
    }

private:
    Task m_task;
    Attachment m_attachment;
};

template <typename Traits>
class AttachmentTaskUpdatedEngineEvent : public EngineEvent {
public:
    using Task = typename Traits::Task;

    // Argument order matters: the first task is printed under kTaskLabel and the second under
    // kOldTaskLabel.
    AttachmentTaskUpdatedEngineEvent(const Task& task, const Task& oldTask)
        : EngineEvent(Traits::kUpdated), m_task(task), m_oldTask(oldTask)
    {
    }

    // As written.
    const Task& task() const { return m_task; }
    // As stored before.
    const Task& oldTask() const { return m_oldTask; }

    QString toString() const override
    {
        return engine_event_printer::print(type(), Traits::kTaskLabel, m_task.toString(), Traits::kOldTaskLabel,
                                           m_oldTask.toString());
    }

private:
    Task m_task;
    Task m_oldTask;
};

template <typename Traits>
class AttachmentTaskDeletedEngineEvent : public EngineEvent {
public:
    using Task = typename Traits::Task;

    // Only the deleted task is kept; unlike creation, no attachment is carried.
    explicit AttachmentTaskDeletedEngineEvent(const Task& deletedTask)
        : EngineEvent(Traits::kDeleted), m_deletedTask(deletedTask)
    {
    }

    const Task& deletedTask() const { return m_deletedTask; }

    QString toString() const override
    {
        return engine_event_printer::print(type(), Traits::kDeletedTaskLabel, m_deletedTask.toString());
    }

private:
    Task m_deletedTask;
};

using AttachmentUploadTaskCreatedEngineEvent = AttachmentTaskCreatedEngineEvent<AttachmentUploadTaskEventTraits>;
using AttachmentUploadTaskUpdatedEngineEvent = AttachmentTaskUpdatedEngineEvent<AttachmentUploadTaskEventTraits>;
using AttachmentUploadTaskDeletedEngineEvent = AttachmentTaskDeletedEngineEvent<AttachmentUploadTaskEventTraits>;
using AttachmentDownloadTaskCreatedEngineEvent = AttachmentTaskCreatedEngineEvent<AttachmentDownloadTaskEventTraits>;
using AttachmentDownloadTaskUpdatedEngineEvent = AttachmentTaskUpdatedEngineEvent<AttachmentDownloadTaskEventTraits>;
using AttachmentDownloadTaskDeletedEngineEvent = AttachmentTaskDeletedEngineEvent<AttachmentDownloadTaskEventTraits>;
