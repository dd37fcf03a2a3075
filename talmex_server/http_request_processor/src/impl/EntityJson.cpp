#include "impl/EntityJson.h"

#include "attachment/Attachment.h"
#include "room/Room.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

namespace http_request_processor_impl {

QJsonObject textMessageToJson(const TextMessage& textMessage, const QList<Attachment>& attachments, int commentCount)
{
    const TextMessageProperties& properties = textMessage.properties();
    QJsonObject object;
    object.insert(QStringLiteral("messageId"), textMessage.textMessageId());
    object.insert(QStringLiteral("userId"), textMessage.userId());
    object.insert(QStringLiteral("roomId"), textMessage.roomId());
    object.insert(QStringLiteral("markupType"), textMessage.textMarkupType().name());
    object.insert(QStringLiteral("text"), textMessage.text());
    object.insert(QStringLiteral("priority"), properties.m_priority.name());
    object.insert(QStringLiteral("messageType"), textMessage.textMessageType().name());
    object.insert(QStringLiteral("parentMessageId"), textMessage.parentTextMessageId());
    object.insert(QStringLiteral("readTimestamps"), readTimestampsToJson(properties.m_textMessageReadTimestamps.map()));
    if (textMessage.textMessageType() == TextMessageType::Issue) {
        object.insert(QStringLiteral("issueProperties"), issuePropertiesToJson(properties));
    } else if (textMessage.textMessageType() == TextMessageType::Meeting) {
        QJsonObject meeting;
        meeting.insert(QStringLiteral("timeUtc"), properties.m_dateTimeDuration.dateTimeUtcMillis());
        meeting.insert(QStringLiteral("duration"), properties.m_dateTimeDuration.durationMillis());
        object.insert(QStringLiteral("meetingProperties"), meeting);
    }
    object.insert(QStringLiteral("createdUtc"), textMessage.createdUtcMillis());
    object.insert(QStringLiteral("lastModifiedUtc"), textMessage.lastModifiedUtcMillis());
    object.insert(QStringLiteral("lastEditedUtc"), properties.m_lastEditedUtcMillis);
    QJsonArray attachmentArray;
    for (const Attachment& attachment : attachments) {
        if (attachment.textMessageId() == textMessage.textMessageId()
            && attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient)
            attachmentArray.append(attachmentToJson(attachment));
    }
    object.insert(QStringLiteral("attachments"), attachmentArray);
    object.insert(QStringLiteral("commentCount"), commentCount);
    return object;
}

QJsonArray readTimestampsToJson(const QMap<qint64, qint64>& readTimestamps)
{
    QJsonArray array;
    for (auto it = readTimestamps.cbegin(); it != readTimestamps.cend(); ++it) {
        QJsonObject reader;
        reader.insert(QStringLiteral("userId"), it.key());
        reader.insert(QStringLiteral("readUtc"), it.value());
        array.append(reader);
    }
    return array;
}

QJsonObject issuePropertiesToJson(const TextMessageProperties& properties)
{
    QJsonArray assignees;
    for (const qint64 userId : properties.m_issueAssignees)
        assignees.append(userId);
    QJsonObject object;
    object.insert(QStringLiteral("type"), properties.m_issueType.name());
    object.insert(QStringLiteral("status"), properties.m_issueStatus.name());
    object.insert(QStringLiteral("assignees"), assignees);
    return object;
}

QJsonObject attachmentToJson(const Attachment& attachment)
{
    QJsonObject object;
    object.insert(QStringLiteral("attachmentId"), attachment.attachmentId());
    object.insert(QStringLiteral("textMessageId"), attachment.textMessageId());
    object.insert(QStringLiteral("roomId"), attachment.roomId());
    object.insert(QStringLiteral("attachmentState"), attachment.attachmentState().name());
    object.insert(QStringLiteral("fileName"), attachment.fileName());
    object.insert(QStringLiteral("fileSize"), attachment.fileSize());
    object.insert(QStringLiteral("fileChecksum"), QString::fromLatin1(attachment.fileChecksum().toHex()));
    object.insert(QStringLiteral("hasThumbnail"), attachment.properties().m_hasThumbnail);
    object.insert(QStringLiteral("createdUtc"), attachment.createdUtcMillis());
    object.insert(QStringLiteral("lastModifiedUtc"), attachment.lastModifiedUtcMillis());
    return object;
}

QJsonObject roomToJson(const Room& room, const QString& displayName, int unreadMessageCount)
{
    QJsonObject object;
    object.insert(QStringLiteral("roomId"), room.roomId());
    object.insert(QStringLiteral("roomType"), room.roomType().name());
    object.insert(QStringLiteral("displayName"), displayName);
    object.insert(QStringLiteral("createdUtc"), room.createdUtcMillis());
    object.insert(QStringLiteral("lastModifiedUtc"), room.lastModifiedUtcMillis());
    object.insert(QStringLiteral("unreadMessageCount"), unreadMessageCount);
    return object;
}

QJsonObject userToJson(const User& user)
{
    QJsonObject object;
    object.insert(QStringLiteral("userId"), user.userId());
    object.insert(QStringLiteral("userName"), user.userName());
    object.insert(QStringLiteral("displayName"), user.displayName());
    object.insert(QStringLiteral("status"), user.status().name());
    object.insert(QStringLiteral("isAdmin"), user.isAdmin());
    object.insert(QStringLiteral("createdUtc"), user.createdUtcMillis());
    object.insert(QStringLiteral("lastModifiedUtc"), user.lastModifiedUtcMillis());
    return object;
}

} // namespace http_request_processor_impl
