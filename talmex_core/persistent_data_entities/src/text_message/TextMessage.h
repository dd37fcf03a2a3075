#pragma once

#include "text_message/TextMarkupType.h"
#include "text_message/TextMessageProperties.h"
#include "text_message/TextMessageType.h"

#include <QString>

// One post in a room: top-level, or a reply in the discussion under a
// top-level message. Changed in place by the engine and request handlers;
// id, author, room and discussion parent never change.
class TextMessage {
public:
    TextMessage() = default;
    TextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId,
                TextMessageType textMessageType, TextMarkupType textMarkupType, const QString& text,
                const TextMessageProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 textMessageId() const { return m_textMessageId; }
    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }
    qint64 parentTextMessageId() const { return m_parentTextMessageId; }
    TextMessageType textMessageType() const { return m_textMessageType; }
    TextMarkupType textMarkupType() const { return m_textMarkupType; }
    const QString& text() const { return m_text; }
    const TextMessageProperties& properties() const { return m_properties; }
    TextMessageProperties& properties() { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    void setText(const QString& text) { m_text = text; }
    void setTextMarkupType(TextMarkupType textMarkupType) { m_textMarkupType = textMarkupType; }
    void setTextMessageType(TextMessageType textMessageType) { m_textMessageType = textMessageType; }
    void setLastModifiedUtcMillis(qint64 lastModifiedUtcMillis) { m_lastModifiedUtcMillis = lastModifiedUtcMillis; }

    // A reply inside a discussion.
    bool isInDiscussion() const { return m_parentTextMessageId > 0; }
    // Same id, author, room and discussion parent.
    bool hasSameIdentity(const TextMessage& other) const;
    // After an edit by userId: unread again for everyone else, modified now.
    void markAsReadBy(qint64 userId);

    QString toString() const;

    friend bool operator==(const TextMessage&, const TextMessage&) = default;

private:
    bool m_isNull = true;
    qint64 m_textMessageId = 0;
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
    qint64 m_parentTextMessageId = 0;
    TextMessageType m_textMessageType = TextMessageType::Regular;
    TextMarkupType m_textMarkupType = TextMarkupType::TextPlain;
    QString m_text;
    TextMessageProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};
