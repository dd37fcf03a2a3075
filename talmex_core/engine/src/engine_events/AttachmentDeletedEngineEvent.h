/*
 * Event of type AttachmentDeleted that carries only ids: the attachment's and its text message's.
 * It keeps the base toString, so its payload is never printed.
 */
#pragma once

#include "engine_events/EngineEvent.h"

class AttachmentDeletedEngineEvent : public EngineEvent {
public:
    AttachmentDeletedEngineEvent(qint64 attachmentId, qint64 textMessageId)
        : EngineEvent(Type::AttachmentDeleted), m_attachmentId(attachmentId), m_textMessageId(textMessageId)
    {
    }

    qint64 attachmentId() const { return m_attachmentId; }
    // The text message the attachment belonged to.
    qint64 textMessageId() const { return m_textMessageId; }

private:
    qint64 m_attachmentId;
    qint64 m_textMessageId;
};
