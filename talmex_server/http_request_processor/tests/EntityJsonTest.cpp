// The JSON forms of the entities, key by key as the writer emits them.
#include "attachment/Attachment.h"
#include "impl/EntityJson.h"
#include "impl/JsonResponse.h"
#include "json/JsonTextWriter.h"
#include "room/Room.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace http_request_processor_impl;

// Qt writes an object's keys in sorted order, so every expected string below lists its keys
// alphabetically rather than in the order the JSON builders insert them.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Above 2^53: a double would round these.
constexpr qint64 kBigId = (qint64(1) << 53) + 1;

// Only the attachment id, the message id and the state vary; room 7, size 12, the checksum bytes,
// the thumbnail flag and the 5/6 times are fixed. The checksum bytes appear in the expected text
// as lowercase hex.
Attachment attachmentOf(qint64 attachmentId, qint64 textMessageId, AttachmentState state)
{
    AttachmentProperties properties;
    properties.m_hasThumbnail = true;
    return Attachment(attachmentId, textMessageId, 7, state, QStringLiteral("a.txt"), 12, QByteArray("\x01\xab", 2),
                      properties, 5, 6);
}

} // namespace

// Only attachments that belong to this message and are ready are listed. Attachment 2 is still
// uploading and attachment 3 belongs to message 99, so the array holds attachment 1 alone.
TEST(EntityJsonTest, IssueMessageWithReadersAndAttachments)
{
    TextMessageProperties properties;
    properties.m_priority = TextMessagePriority::High;
    properties.m_lastEditedUtcMillis = 33;
    // Read times come out as an array ordered by user id, 9 before kBigId, each with readUtc and
    // userId.
    properties.m_textMessageReadTimestamps.insert(9, 44);
    properties.m_textMessageReadTimestamps.insert(kBigId, 55);
    properties.m_issueType = IssueType::Bug;
    properties.m_issueStatus = IssueStatus::InProgress;
    // The assignees keep the given order, [4,2], unsorted.
    properties.m_issueAssignees = {4, 2};
    const TextMessage message(kBigId, 3, 7, 0, TextMessageType::Issue, TextMarkupType::TextMarkdown,
                              QStringLiteral("fix it"), properties, 11, 22);
    const QList<Attachment> attachments = {
        attachmentOf(1, kBigId, AttachmentState::ReadyForDownloadFromServerToClient),
        attachmentOf(2, kBigId, AttachmentState::UploadFromClientToServerInProgress),
        attachmentOf(3, 99, AttachmentState::ReadyForDownloadFromServerToClient),
    };
    // The last argument, 4, becomes commentCount. kBigId appears exactly as 9007199254740993
    // wherever it is used, so ids are written as integers and not rounded through a double.
    EXPECT_EQ(compact(textMessageToJson(message, attachments, 4)),
              QByteArray("{\"attachments\":[{\"attachmentId\":1,\"attachmentState\":\"ReadyForDownloadFromServerToClient\","
                         "\"createdUtc\":5,\"fileChecksum\":\"01ab\",\"fileName\":\"a.txt\",\"fileSize\":12,"
                         "\"hasThumbnail\":true,\"lastModifiedUtc\":6,\"roomId\":7,\"textMessageId\":9007199254740993}],"
                         "\"commentCount\":4,\"createdUtc\":11,"
                         "\"issueProperties\":{\"assignees\":[4,2],\"status\":\"InProgress\",\"type\":\"Bug\"},"
                         "\"lastEditedUtc\":33,\"lastModifiedUtc\":22,\"markupType\":\"TextMarkdown\","
                         "\"messageId\":9007199254740993,\"messageType\":\"Issue\",\"parentMessageId\":0,"
                         "\"priority\":\"High\",\"readTimestamps\":[{\"readUtc\":44,\"userId\":9},"
                         "{\"readUtc\":55,\"userId\":9007199254740993}],\"roomId\":7,\"text\":\"fix it\",\"userId\":3}"));
}

TEST(EntityJsonTest, MeetingAndRegularMessages)
{
    const TextMessage meeting(1, 2, 3, 0, TextMessageType::Meeting, TextMarkupType::TextPlain, QString(),
                              TextMessageProperties(), 0, 0);
    // A meeting gets meetingProperties even with default properties, with both fields 0, and no
    // issueProperties.
    const QJsonObject meetingJson = textMessageToJson(meeting, {}, 0);
    EXPECT_EQ(compact(meetingJson.value(QStringLiteral("meetingProperties")).toObject()),
              QByteArray("{\"duration\":0,\"timeUtc\":0}"));
    EXPECT_FALSE(meetingJson.contains(QStringLiteral("issueProperties")));
    const TextMessage regular(1, 2, 3, 1, TextMessageType::Regular, TextMarkupType::TextPlain, QString(),
                              TextMessageProperties(), 0, 0);
    // A regular message carries neither property block, yet still has an empty readTimestamps
    // array and the default priority "Normal".
    const QJsonObject regularJson = textMessageToJson(regular, {}, 0);
    EXPECT_FALSE(regularJson.contains(QStringLiteral("meetingProperties")));
    EXPECT_FALSE(regularJson.contains(QStringLiteral("issueProperties")));
    EXPECT_EQ(regularJson.value(QStringLiteral("readTimestamps")).toArray().size(), 0);
    EXPECT_EQ(regularJson.value(QStringLiteral("priority")).toString(), QStringLiteral("Normal"));
}

TEST(EntityJsonTest, RoomAndUser)
{
    const Room room(kBigId, RoomType::Private, QStringLiteral("stored name"), RoomProperties(), 1, 2);
    // displayName comes from the argument ("Bob"), not from the room's stored name; the third
    // argument, 3, becomes unreadMessageCount.
    EXPECT_EQ(compact(roomToJson(room, QStringLiteral("Bob"), 3)),
              QByteArray("{\"createdUtc\":1,\"displayName\":\"Bob\",\"lastModifiedUtc\":2,\"roomId\":9007199254740993,"
                         "\"roomType\":\"Private\",\"unreadMessageCount\":3}"));
    UserProperties properties;
    properties.m_firstName = QStringLiteral("Ann");
    properties.m_lastName = QStringLiteral("Lee");
    // The password hash is not part of the JSON; displayName joins the first and last names with a
    // space.
    const User user(kBigId, QStringLiteral("ann"), User::hashPassword(QStringLiteral("pw")), UserStatus::Suspended, true,
                    properties, 1, 2);
    EXPECT_EQ(compact(userToJson(user)),
              QByteArray("{\"createdUtc\":1,\"displayName\":\"Ann Lee\",\"isAdmin\":true,\"lastModifiedUtc\":2,"
                         "\"status\":\"Suspended\",\"userId\":9007199254740993,\"userName\":\"ann\"}"));
    const User plain(5, QStringLiteral("plain"), QString(), UserStatus::Active, false, UserProperties(), 1, 2);
    // Without first or last names, displayName falls back to the user name.
    EXPECT_EQ(userToJson(plain).value(QStringLiteral("displayName")).toString(), QStringLiteral("plain"));
}

// The answers' text is written straight, without objects: byte for byte what
// Qt writes for the same forms as objects, nested as the answers nest them.
TEST(EntityJsonTest, WrittenAnswersMatchTheObjectForms)
{
    TextMessageProperties issueProperties;
    issueProperties.m_priority = TextMessagePriority::High;
    issueProperties.m_textMessageReadTimestamps.insert(kBigId, 55);
    issueProperties.m_issueType = IssueType::Bug;
    issueProperties.m_issueAssignees = {4, 2};
    TextMessageProperties meetingProperties;
    // A start time above 2^53 checks that timeUtc keeps its exact value too.
    meetingProperties.m_dateTimeDuration = DateTimeDuration(kBigId, 3600000);
    // Quotes, a backslash, control characters, a two-byte and a four-byte UTF-8 character and
    // "</script>" check that the writer escapes text exactly as Qt does.
    const QString escapes = QString::fromUtf8("\"q\" \\ \n\t\x01 \xc3\xa9 \xf0\x9f\x98\x80 </script>");
    // The meeting's lastModifiedUtc of -1 checks negative numbers, and the third message puts
    // kBigId in its user and parent ids.
    const QList<TextMessage> messages = {
        TextMessage(kBigId, 3, 7, 0, TextMessageType::Issue, TextMarkupType::TextMarkdown, escapes, issueProperties, 11,
                    22),
        TextMessage(2, 3, 7, 0, TextMessageType::Meeting, TextMarkupType::TextPlain, QString(), meetingProperties, 0,
                    -1),
        TextMessage(3, kBigId, 7, kBigId, TextMessageType::Regular, TextMarkupType::TextHtml, QStringLiteral("plain"),
                    TextMessageProperties(), 1, 2),
    };
    // Both attachments are ready and belong to kBigId, so the first message lists two of them and
    // the other messages list none.
    const QList<Attachment> attachments = {
        attachmentOf(1, kBigId, AttachmentState::ReadyForDownloadFromServerToClient),
        attachmentOf(2, kBigId, AttachmentState::ReadyForDownloadFromServerToClient),
    };
    // Counts 0 to 3 cover an empty array, a single element and the commas between two and three
    // elements.
    for (int count = 0; count <= messages.size(); ++count) {
        QJsonArray objects;
        for (int i = 0; i < count; ++i)
            objects.append(textMessageToJson(messages.at(i), attachments, i));
        // Qt's sorted keys put "messages" before "roomId", so the writer below has to emit them in
        // that same order.
        const QByteArray expected =
            JsonResponse(QJsonObject{{QStringLiteral("messages"), objects}, {QStringLiteral("roomId"), kBigId}})
                .toByteArray();
        // The callback writes only the members; written() supplies the object around them, which
        // must match what JsonResponse wraps around the object.
        const QByteArray written = JsonResponse::written([&](JsonTextWriter& writer) {
                                       writer.key(QLatin1StringView("messages"));
                                       writer.beginArray();
                                       for (int i = 0; i < count; ++i)
                                           writeTextMessage(writer, messages.at(i), attachments, i);
                                       writer.endArray();
                                       writer.member(QLatin1StringView("roomId"), kBigId);
                                   }).toByteArray();
        // The count in the failure message identifies which prefix of the list differed.
        EXPECT_EQ(written, expected) << count << " messages";
    }

    const Room room(kBigId, RoomType::Public, QStringLiteral("r"), RoomProperties(), 1, 2);
    const User user(kBigId, QString::fromUtf8("\xc3\xa9ve"), QString(), UserStatus::Active, true, UserProperties(), 1, 2);
    // Here too the sorted key order puts "rooms" before "users", and the room's display name
    // reuses the escape string.
    const QByteArray expected =
        JsonResponse(QJsonObject{{QStringLiteral("rooms"), QJsonArray{roomToJson(room, escapes, 3)}},
                                 {QStringLiteral("users"), QJsonArray{userToJson(user)}}})
            .toByteArray();
    // Same check for a room and a user, whose non-ASCII user name must also match Qt's output byte
    // for byte.
    const QByteArray written = JsonResponse::written([&](JsonTextWriter& writer) {
                                   writer.key(QLatin1StringView("rooms"));
                                   writer.beginArray();
                                   writeRoom(writer, room, escapes, 3);
                                   writer.endArray();
                                   writer.key(QLatin1StringView("users"));
                                   writer.beginArray();
                                   writeUser(writer, user);
                                   writer.endArray();
                               }).toByteArray();
    EXPECT_EQ(written, expected);
}
