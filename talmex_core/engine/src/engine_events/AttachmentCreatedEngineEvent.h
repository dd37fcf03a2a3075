/*
 * Event of type AttachmentCreated that holds its own Attachment value; it keeps the base toString,
 * which prints only the type name.
 */
#pragma once

#include "attachment/Attachment.h"
#include "engine_events/EngineEvent.h"

class AttachmentCreatedEngineEvent : public EngineEvent {
public:
    explicit AttachmentCreatedEngineEvent(const Attachment& attachment)
        : EngineEvent(Type::AttachmentCreated), m_attachment(attachment)
    {
    }

    const Attachment& attachment() const { return m_attachment; }

private:
    Attachment m_attachment;
};
