/*
 * Builds the non-null form of a text message, compares two messages by identity, applies the
 * read-after-edit update and prints a debug text. A default-built message stays null; this
 * constructor is the only code shown that clears m_isNull. markAsReadBy takes one clock reading
 * and writes it to both the modification time and the read times, so the two always agree.
 */
#include "text_message/TextMessage.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QDateTime>

// Every field is taken as given. A message built here is non-null even with id 0.
TextMessage::TextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId,
                         TextMessageType textMessageType, TextMarkupType textMarkupType, const QString& text,
                         const TextMessageProperties& properties, qint64 createdUtcMillis,
                         qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_textMessageId(textMessageId)
    , m_userId(userId)
    , m_roomId(roomId)
    , m_parentTextMessageId(parentTextMessageId)
    , m_textMessageType(textMessageType)
    , m_textMarkupType(textMarkupType)
    , m_text(text)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

bool TextMessage::hasSameIdentity(const TextMessage& other) const
{
    // Text, type, markup, properties and times are not compared, so an edited copy keeps its
    // identity; the defaulted == compares every member.
    return m_textMessageId == other.m_textMessageId && m_userId == other.m_userId && m_roomId == other.m_roomId
        && m_parentTextMessageId == other.m_parentTextMessageId;
}

void TextMessage::markAsReadBy(qint64 userId)
{
    // One reading feeds both stamps. With now = 5000, lastModified becomes 5000 and the read times
    // become exactly {userId: 5000}.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_lastModifiedUtcMillis = now;
    // Clearing before the insert drops every other reader, so userId alone counts as having read
    // the new text.
    m_properties.m_textMessageReadTimestamps.clear();
    m_properties.m_textMessageReadTimestamps.insert(userId, now);
}

QString TextMessage::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("TextMessage::toString"));
    builder.add("m_isNull", m_isNull);
    builder.add("m_textMessageId", m_textMessageId);
    builder.add("m_userId", m_userId);
    builder.add("m_roomId", m_roomId);
    builder.add("m_parentTextMessageId", m_parentTextMessageId);
    builder.add("m_textMessageType.name()", m_textMessageType.name());
    builder.add("m_textMarkupType.name()", m_textMarkupType.name());
    builder.add("m_text", m_text);
    builder.add("m_properties.toString()", m_properties.toString());
    builder.add("m_createdUtcMillis", m_createdUtcMillis);
    builder.add("m_lastModifiedUtcMillis", m_lastModifiedUtcMillis);
    return builder.toString();
}
