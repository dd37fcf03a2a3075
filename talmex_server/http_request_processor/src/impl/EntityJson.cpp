/*
 * Writes messages, attachments, rooms and users as JSON through one template per form,
 * instantiated for a text writer and a tree writer, so both outputs carry the same members. Each
 * form writes its members in ascending key order. The object-returning functions run a form on a
 * new tree writer and take its result. writeValuesWithinListingBound writes a listing's values
 * into the text writer's open array, cutting back any value that pushes the text past
 * kMaxListingTextBytes and counting what it leaves out.
 */
#include "impl/EntityJson.h"

#include "attachment/Attachment.h"
#include "json/JsonTextWriter.h"
#include "json/JsonTreeWriter.h"
#include "room/Room.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QDebug>

namespace http_request_processor_impl {

namespace {

using L = QLatin1StringView;

// Members in ascending key order, as Qt orders an object's members.

template <typename Writer>
void writeReadTimestampsOf(Writer& writer, const QMap<qint64, qint64>& readTimestamps)
{
    writer.beginArray();
    // QMap iterates in ascending key order, so readers come out by ascending user id.
    for (auto it = readTimestamps.cbegin(); it != readTimestamps.cend(); ++it) {
        writer.beginObject();
        writer.member(L("readUtc"), it.value());
        writer.member(L("userId"), it.key());
        writer.endObject();
    }
    writer.endArray();
}

template <typename Writer>
void writeIssuePropertiesOf(Writer& writer, const TextMessageProperties& properties)
{
    writer.beginObject();
    writer.key(L("assignees"));
    writer.beginArray();
    // Assignees keep their stored order, and duplicates stay.
    for (const qint64 userId : properties.m_issueAssignees)
        writer.value(userId);
    writer.endArray();
    writer.member(L("status"), properties.m_issueStatus.name());
    writer.member(L("type"), properties.m_issueType.name());
    writer.endObject();
}

// The tree a form writes.
template <typename Write>
QJsonValue treeOf(const Write& write)
{
    // A new writer per call, so no state carries from one tree to the next.
    JsonTreeWriter writer;
    write(writer);
    return writer.result();
}

} // namespace

template <typename Writer>
void writeAttachment(Writer& writer, const Attachment& attachment)
{
    writer.beginObject();
    writer.member(L("attachmentId"), attachment.attachmentId());
    writer.member(L("attachmentState"), attachment.attachmentState().name());
    writer.member(L("createdUtc"), attachment.createdUtcMillis());
    // toHex gives two digits per byte, so a 20-byte SHA-1 becomes 40 characters.
    writer.member(L("fileChecksum"), QString::fromLatin1(attachment.fileChecksum().toHex()));
    writer.member(L("fileName"), attachment.fileName());
    writer.member(L("fileSize"), qint64(attachment.fileSize()));
    writer.member(L("hasThumbnail"), bool(attachment.properties().m_hasThumbnail));
    writer.member(L("lastModifiedUtc"), attachment.lastModifiedUtcMillis());
    writer.member(L("roomId"), attachment.roomId());
    writer.member(L("textMessageId"), attachment.textMessageId());
    writer.endObject();
}

template <typename Writer>
void writeTextMessage(Writer& writer, const TextMessage& textMessage, const QList<Attachment>& attachments,
                        int commentCount)
{
    const TextMessageProperties& properties = textMessage.properties();
    writer.beginObject();
    writer.key(L("attachments"));
    writer.beginArray();
    for (const Attachment& attachment : attachments) {
        // A caller may pass one list for many messages: attachments of other messages, and those
        // not yet ready for download, are skipped.
        if (attachment.textMessageId() == textMessage.textMessageId()
            && attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient)
            writeAttachment(writer, attachment);
    }
    writer.endArray();
    writer.member(L("commentCount"), commentCount);
    writer.member(L("createdUtc"), textMessage.createdUtcMillis());
    // The issue and meeting objects appear only for their message types, each written where its
    // key sorts among the others.
    if (textMessage.textMessageType() == TextMessageType::Issue) {
        writer.key(L("issueProperties"));
        writeIssuePropertiesOf(writer, properties);
    }
    writer.member(L("lastEditedUtc"), qint64(properties.m_lastEditedUtcMillis));
    writer.member(L("lastModifiedUtc"), textMessage.lastModifiedUtcMillis());
    writer.member(L("markupType"), textMessage.textMarkupType().name());
    if (textMessage.textMessageType() == TextMessageType::Meeting) {
        writer.key(L("meetingProperties"));
        writer.beginObject();
        writer.member(L("duration"), qint64(properties.m_dateTimeDuration.durationMillis()));
        writer.member(L("timeUtc"), qint64(properties.m_dateTimeDuration.dateTimeUtcMillis()));
        writer.endObject();
    }
    writer.member(L("messageId"), textMessage.textMessageId());
    writer.member(L("messageType"), textMessage.textMessageType().name());
    writer.member(L("parentMessageId"), textMessage.parentTextMessageId());
    writer.member(L("priority"), properties.m_priority.name());
    writer.key(L("readTimestamps"));
    writeReadTimestampsOf(writer, properties.m_textMessageReadTimestamps.map());
    writer.member(L("roomId"), textMessage.roomId());
    writer.member(L("text"), textMessage.text());
    writer.member(L("userId"), textMessage.userId());
    writer.endObject();
}

template <typename Writer>
void writeRoom(Writer& writer, const Room& room, const QString& displayName, int unreadMessageCount)
{
    writer.beginObject();
    writer.member(L("createdUtc"), room.createdUtcMillis());
    writer.member(L("displayName"), displayName);
    writer.member(L("lastModifiedUtc"), room.lastModifiedUtcMillis());
    writer.member(L("roomId"), room.roomId());
    writer.member(L("roomType"), room.roomType().name());
    writer.member(L("unreadMessageCount"), unreadMessageCount);
    writer.endObject();
}

template <typename Writer>
void writeUser(Writer& writer, const User& user)
{
    writer.beginObject();
    writer.member(L("createdUtc"), user.createdUtcMillis());
    writer.member(L("displayName"), user.displayName());
    writer.member(L("isAdmin"), bool(user.isAdmin()));
    writer.member(L("lastModifiedUtc"), user.lastModifiedUtcMillis());
    writer.member(L("status"), user.status().name());
    writer.member(L("userId"), user.userId());
    writer.member(L("userName"), user.userName());
    writer.endObject();
}

// The templates are defined only here, so every writer the header promises must be instantiated
// explicitly, or callers fail to link.
#define INSTANTIATE_ENTITY_FORMS(Writer)                                                                       \
    template void writeTextMessage(Writer&, const TextMessage&, const QList<Attachment>&, int);                \
    template void writeAttachment(Writer&, const Attachment&);                                                 \
    template void writeRoom(Writer&, const Room&, const QString&, int);                                        \
    template void writeUser(Writer&, const User&);
INSTANTIATE_ENTITY_FORMS(JsonTextWriter)
INSTANTIATE_ENTITY_FORMS(JsonTreeWriter)
#undef INSTANTIATE_ENTITY_FORMS

qsizetype writeValuesWithinListingBound(JsonTextWriter& writer, qsizetype valueCount,
                                        const std::function<void(qsizetype)>& writeValue, const char* recordName,
                                        const QString& requestName)
{
    QByteArray* text = writer.output();
    // The size before the first value, counting whatever text the writer held before this array.
    const qsizetype before = text->size();
    qsizetype leftOut = 0;
    for (qsizetype i = 0; i < valueCount; ++i) {
        const qsizetype start = text->size();
        writeValue(i);
        // The bound applies to the whole text written so far, not just this array.
        if (text->size() <= kMaxListingTextBytes)
            continue;
        // Cut back with its separator: the next value of an array that then
        // holds none begins as its first.
        const qsizetype valueBytes = text->size() - start;
        text->truncate(start);
        writer.takeBackValue();
        // Would this value overflow even as the array's only value? Then it is passed over and
        // counted, and later values still get their chance. Otherwise it failed only after the
        // earlier ones, so it and all after it are left out. With ten values and value 3 failing
        // that way, leftOut grows by 7.
        if (before + valueBytes > kMaxListingTextBytes) {
            ++leftOut;
            continue;
        }
        leftOut += valueCount - i;
        break;
    }
    // Nothing is logged when every value fit.
    if (leftOut > 0) {
        qWarning().nospace().noquote() << leftOut << " " << recordName << "s left out of the answer to " << requestName
                                       << ": it would exceed the bound of " << kMaxListingTextBytes << " bytes.";
    }
    return leftOut;
}

QJsonObject textMessageToJson(const TextMessage& textMessage, const QList<Attachment>& attachments, int commentCount)
{
    // writeTextMessage always writes an object, so toObject takes it whole.
    return treeOf([&](JsonTreeWriter& w) { writeTextMessage(w, textMessage, attachments, commentCount); }).toObject();
}

QJsonArray readTimestampsToJson(const QMap<qint64, qint64>& readTimestamps)
{
    return treeOf([&](JsonTreeWriter& w) { writeReadTimestampsOf(w, readTimestamps); }).toArray();
}

QJsonObject issuePropertiesToJson(const TextMessageProperties& properties)
{
    return treeOf([&](JsonTreeWriter& w) { writeIssuePropertiesOf(w, properties); }).toObject();
}

QJsonObject attachmentToJson(const Attachment& attachment)
{
    return treeOf([&](JsonTreeWriter& w) { writeAttachment(w, attachment); }).toObject();
}

QJsonObject roomToJson(const Room& room, const QString& displayName, int unreadMessageCount)
{
    return treeOf([&](JsonTreeWriter& w) { writeRoom(w, room, displayName, unreadMessageCount); }).toObject();
}

QJsonObject userToJson(const User& user)
{
    return treeOf([&](JsonTreeWriter& w) { writeUser(w, user); }).toObject();
}

} // namespace http_request_processor_impl
