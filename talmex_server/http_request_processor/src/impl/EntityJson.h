#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class Attachment;
class JsonTextWriter;
class JsonTreeWriter;
class Room;
class TextMessage;
class TextMessageProperties;
class User;

namespace http_request_processor_impl {

// The JSON forms in which the web interface shows messages, rooms, users and
// attachments: ids and times as exact integers, enumerations by name, byte
// strings as lower-case hex. Each form is written once, to a text writer (the
// answers' bytes) or to a tree writer (objects), with the same members.

// Writer is JsonTextWriter or JsonTreeWriter; both are instantiated in the
// source file.
// The attachments shown are those of the list that belong to the message and
// are ready for download, in list order.
template <typename Writer>
void writeTextMessage(Writer& writer, const TextMessage& textMessage, const QList<Attachment>& attachments,
                      int commentCount);
template <typename Writer>
void writeAttachment(Writer& writer, const Attachment& attachment);
template <typename Writer>
void writeRoom(Writer& writer, const Room& room, const QString& displayName, int unreadMessageCount);
// No password hash and no profile details.
template <typename Writer>
void writeUser(Writer& writer, const User& user);

// The bound of a JSON answer that lists many records, counting the escaped
// bytes of its text: the frame bound of the binary road, less room for the
// members after the list.
constexpr qsizetype kMaxListingTextBytes = 8 * 1024 * 1024 - 64 * 1024;

// Writes the values valueCount values of the writer's open array (writeValue(i)
// writes the i-th) as far as the writer's whole text stays within
// kMaxListingTextBytes: a value too large alone is passed over, and the values
// after the first that no longer fits are left out (a page's client asks for
// them with the next page). A warning names how many of recordName were left
// out of the answer to requestName; returns that count.
qsizetype writeValuesWithinListingBound(JsonTextWriter& writer, qsizetype valueCount,
                                        const std::function<void(qsizetype)>& writeValue, const char* recordName,
                                        const QString& requestName);

// The same forms as objects.
QJsonObject textMessageToJson(const TextMessage& textMessage, const QList<Attachment>& attachments, int commentCount);
// One object per reader, ascending user id.
QJsonArray readTimestampsToJson(const QMap<qint64, qint64>& readTimestamps);
QJsonObject issuePropertiesToJson(const TextMessageProperties& properties);
QJsonObject attachmentToJson(const Attachment& attachment);
QJsonObject roomToJson(const Room& room, const QString& displayName, int unreadMessageCount);
QJsonObject userToJson(const User& user);

} // namespace http_request_processor_impl
