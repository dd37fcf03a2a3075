/*
 * Writes text messages and attachments as ArgList records of ten values each, and lists of them as
 * an ArgList of one ByteArray per record. The single-record readers go through readRecord, so
 * empty bytes give the null record, and a read error is logged and returns false without touching
 * the output. The list readers go through readRecordList, which refuses the whole list when any
 * one record fails. The capped text-message list writer stops at the first message that would push
 * the encoded list past maxLength. byteSizeBound lets a caller size a record without encoding most
 * of it.
 */
#include "impl/TextMessageSerializer.h"

#include "attachment/Attachment.h"
#include "attachment/AttachmentSet.h"
#include "impl/RecordListCodec.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"

#include <limits>

namespace client_server_protocol {

using client_server_protocol_impl::readRecord;
using client_server_protocol_impl::readRecordList;
using client_server_protocol_impl::writeRecordList;

QByteArray TextMessageSerializer::toByteArray(const TextMessage& textMessage)
{
    // A null message becomes empty bytes, which readRecord turns back into the null message.
    if (textMessage.isNull())
        return {};
    // The values go out in exactly the order fromByteArray reads them, so changing one side
    // without the other shifts every later field.
    ArgList args;
    args.append(textMessage.textMessageId());
    args.append(textMessage.userId());
    args.append(textMessage.roomId());
    args.append(textMessage.parentTextMessageId());
    // The type is narrowed to qint16 and the markup to qint8, matching readInt16 and readInt8 in
    // the reader, where fromInt maps them back.
    args.append(qint16(textMessage.textMessageType().value()));
    args.append(qint8(textMessage.textMarkupType().value()));
    args.append(textMessage.text());
    args.append(textMessage.properties().toByteArray());
    args.append(textMessage.createdUtcMillis());
    args.append(textMessage.lastModifiedUtcMillis());
    return args.toByteArray();
}

// Example: kValue is 21, so the ten record values give 210 and the nine properties entries give
// 567; a 100-unit text with no read timestamps, no assignees and a 20-byte reactions form gives
// 210 + 300 + 567 + 20 = 1097.
qsizetype TextMessageSerializer::byteSizeBound(const TextMessage& textMessage)
{
    if (textMessage.isNull())
        return 0;
    // A value takes a one-byte tag and, for strings, bytes and lists, a
    // four-byte length before its payload; a fixed payload is at most 16
    // bytes. A properties entry is its key and its value wrapped as bytes.
    constexpr qsizetype kValue = 1 + 4 + 16;
    constexpr qsizetype kPropertiesEntry = 3 * kValue;
    constexpr qsizetype kPropertiesEntryCount = 9;
    constexpr qsizetype kRecordValueCount = 10;
    const TextMessageProperties& properties = textMessage.properties();
    // Read timestamps add 16 bytes each and assignees 8 each on top of the fixed entries; the
    // reactions are the one part actually encoded to measure them.
    const qsizetype propertiesBytes = kPropertiesEntryCount * kPropertiesEntry
        + 16 * properties.m_textMessageReadTimestamps.size() + 8 * properties.m_issueAssignees.size()
        + properties.m_textMessageUserReactions.toByteArray().size();
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    return kRecordValueCount * kValue + 3 * textMessage.text().size() + propertiesBytes;
}

// The lambda reads the fields in write order; readRecord checks the reader's error itself, so the
// value returned on error is never stored.
bool TextMessageSerializer::fromByteArray(const QByteArray& bytes, TextMessage* out)
{
    return readRecord(bytes, out, [](ArgReader& reader) {
        const qint64 textMessageId = reader.readInt64();
        const qint64 userId = reader.readInt64();
        const qint64 roomId = reader.readInt64();
        const qint64 parentTextMessageId = reader.readInt64();
        const qint16 textMessageType = reader.readInt16();
        const qint8 textMarkupType = reader.readInt8();
        const QString text = reader.readString();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        // One check after all reads is enough, because any failed read leaves the reader in error
        // and readRecord then discards the result.
        if (reader.hasError())
            return TextMessage();
        return TextMessage(textMessageId, userId, roomId, parentTextMessageId, TextMessageType::fromInt(textMessageType),
                           TextMarkupType::fromInt(textMarkupType), text, TextMessageProperties::fromByteArray(properties),
                           createdUtcMillis, lastModifiedUtcMillis);
    });
}

QByteArray TextMessageSerializer::toByteArray(const QList<TextMessage>& textMessages, int maxLength,
                                              int* serializedCount)
{
    // It starts at the full count, so when every message fits the loop never changes it.
    if (serializedCount != nullptr)
        *serializedCount = int(textMessages.size());
    ArgList args;
    for (qsizetype i = 0; i < textMessages.size(); ++i) {
        args.append(toByteArray(textMessages.at(i)));
        // The check measures the whole encoded list, framing included. Example: if two records fit
        // and the third pushes the list over, the third is removed and the count becomes 2. If the
        // first record does not fit, the result is an empty list and a count of 0. Later, smaller
        // messages are never tried.
        if (args.toByteArray().size() > maxLength) {
            args.removeLast();
            if (serializedCount != nullptr)
                *serializedCount = int(i);
            break;
        }
    }
    return args.toByteArray();
}

QByteArray TextMessageSerializer::toByteArray(const TextMessageSet& textMessages)
{
    // With the largest int as the cap, the loop removes nothing unless the list grows past that
    // size.
    return toByteArray(textMessages.textMessages(), std::numeric_limits<int>::max(), nullptr);
}

bool TextMessageSerializer::fromByteArray(const QByteArray& bytes, TextMessageSet* out)
{
    QList<TextMessage> textMessages;
    // A record that fails refuses the whole list, and out keeps its old value.
    if (!readRecordList(bytes, &textMessages, [](const QByteArray& b, TextMessage* t) { return fromByteArray(b, t); }))
        return false;
    *out = TextMessageSet(textMessages);
    return true;
}

// This is the attachment record, ten values in the same style as a text message; its reader below
// must keep the same order.
QByteArray AttachmentSerializer::toByteArray(const Attachment& attachment)
{
    if (attachment.isNull())
        return {};
    ArgList args;
    args.append(attachment.attachmentId());
    args.append(attachment.textMessageId());
    args.append(attachment.roomId());
    // The state is narrowed to qint8, matching readInt8 in the reader.
    args.append(qint8(attachment.attachmentState().value()));
    args.append(attachment.fileName());
    args.append(attachment.fileSize());
    args.append(attachment.fileChecksum());
    args.append(attachment.properties().toByteArray());
    args.append(attachment.createdUtcMillis());
    args.append(attachment.lastModifiedUtcMillis());
    return args.toByteArray();
}

bool AttachmentSerializer::fromByteArray(const QByteArray& bytes, Attachment* out)
{
    return readRecord(bytes, out, [](ArgReader& reader) {
        const qint64 attachmentId = reader.readInt64();
        const qint64 textMessageId = reader.readInt64();
        const qint64 roomId = reader.readInt64();
        const qint8 attachmentState = reader.readInt8();
        const QString fileName = reader.readString();
        const qint64 fileSize = reader.readInt64();
        const QByteArray fileChecksum = reader.readByteArray();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        if (reader.hasError())
            return Attachment();
        return Attachment(attachmentId, textMessageId, roomId, AttachmentState::fromInt(attachmentState), fileName,
                          fileSize, fileChecksum, AttachmentProperties::fromByteArray(properties), createdUtcMillis,
                          lastModifiedUtcMillis);
    });
}

QByteArray AttachmentSerializer::toByteArray(const AttachmentSet& attachments)
{
    // Uncapped: the same list layout as the text-message writer, one ByteArray per record with no
    // count.
    return writeRecordList(attachments.attachments(), [](const Attachment& a) { return toByteArray(a); });
}

bool AttachmentSerializer::fromByteArray(const QByteArray& bytes, AttachmentSet* out)
{
    QList<Attachment> attachments;
    if (!readRecordList(bytes, &attachments, [](const QByteArray& b, Attachment* a) { return fromByteArray(b, a); }))
        return false;
    *out = AttachmentSet(attachments);
    return true;
}

} // namespace client_server_protocol
