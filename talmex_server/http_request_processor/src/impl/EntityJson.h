#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

class Attachment;
class Room;
class TextMessage;
class TextMessageProperties;
class User;

namespace http_request_processor_impl {

// The JSON forms in which the web interface shows messages, rooms, users and
// attachments: ids and times as exact integers, enumerations by name, byte
// strings as lower-case hex.

// The attachments shown are those of the list that belong to the message and
// are ready for download, in list order.
QJsonObject textMessageToJson(const TextMessage& textMessage, const QList<Attachment>& attachments, int commentCount);
// One object per reader, ascending user id.
QJsonArray readTimestampsToJson(const QMap<qint64, qint64>& readTimestamps);
QJsonObject issuePropertiesToJson(const TextMessageProperties& properties);
QJsonObject attachmentToJson(const Attachment& attachment);
QJsonObject roomToJson(const Room& room, const QString& displayName, int unreadMessageCount);
// No password hash and no profile details.
QJsonObject userToJson(const User& user);

} // namespace http_request_processor_impl
