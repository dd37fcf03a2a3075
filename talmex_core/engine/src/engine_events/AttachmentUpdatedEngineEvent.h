/*
 * Event of type AttachmentUpdated that holds the attachment both as written and as stored before,
 * so a consumer can compare them. It keeps the base toString, printing only the type name.
 */
#pragma once

#include "attachment/Attachment.h"
#include "engine_events/EngineEvent.h"

class AttachmentUpdatedEngineEvent : public EngineEvent {
public:
    AttachmentUpdatedEngineEvent(const Attachment& attachment, const Attachment& oldAttachment)
        : EngineEvent(Type::AttachmentUpdated), m_attachment(attachment), m_oldAttachment(oldAttachment)
    {
    }

    // As written.
    const Attachment& attachment() const { return m_attachment; }
    // As stored before.
    const Attachment& oldAttachment() const { return m_oldAttachment; }

private:
    Attachment m_attachment;
    Attachment m_oldAttachment;
};
