#pragma once

// User import, clearing of a room's chat history, and one text message sent
// to many users or rooms.

#include "message_table/MessageTable.h"

#include "impl/UserToImport.h"
#include "misc/TimeRange.h"
#include "summary/TextMessageBroadcastRecipients.h"
#include "text_message/TextMarkupType.h"
#include "text_message/TextMessageType.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace client_server_protocol {

// The users of one import; the debug text gives their number only, since
// the records hold passwords.
class UsersToImport : public QList<UserToImport> {
public:
    UsersToImport() = default;
    UsersToImport(const QList<UserToImport>& users) : QList<UserToImport>(users) {}
    QString toString() const;
};

#define TALMEX_ImportUsersRequest_MEMBERS(M) \
    M(UsersToImport, usersToImport, UsersToImportWire, {}, Required, {}, "m_usersToImport.size()")
TALMEX_REQUEST_CLASS(ImportUsersRequest, TALMEX_ImportUsersRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(ImportUsersResponse, TALMEX_NO_MEMBERS)

// Clears a room's top-level messages either older than an age or created in
// a time range: exactly one of the two is given (age -1, null range when not).
// On the wire the range is always present (0, 0 when null); a list with an age
// reads a null range. An age below -1 is refused.
#define TALMEX_ClearChatHistoryRequest_MEMBERS(M)                                                         \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                            \
    M(qint64, topLevelTextMessageMinAgeInMillis, wire::Int64, -1, Required, -1, nullptr)                  \
    M(TimeRange, topLevelTextMessageCreatedTimeRange, TimeRangeWire, {}, Required, {},                    \
      "m_topLevelTextMessageCreatedTimeRange.toString()")
TALMEX_REQUEST_CLASS(ClearChatHistoryRequest, TALMEX_ClearChatHistoryRequest_MEMBERS,
    ClearChatHistoryRequest(qint32 requestId, qint64 roomId, const TimeRange& topLevelTextMessageCreatedTimeRange);
    ClearChatHistoryRequest(qint32 requestId, qint64 roomId, qint64 topLevelTextMessageMinAgeInMillis);
    static bool checkRead(ClearChatHistoryRequest& message);
    // The creation-time range of the top-level messages to clear, now being
    // the current time (or the given time) in UTC milliseconds. Null when
    // nothing or both are given, or the age is invalid; an age beyond now
    // gives (0, 0).
    TimeRange toLocalTimeTopLevelTextMessageCreatedTimeRange() const;
    TimeRange toLocalTimeTopLevelTextMessageCreatedTimeRange(qint64 nowUtcMillis) const;)
TALMEX_RESPONSE_CLASS(ClearChatHistoryResponse, TALMEX_NO_MEMBERS)

#define TALMEX_BroadcastTextMessageRequest_MEMBERS(M)                                                    \
    M(TextMessageBroadcastRecipients, recipients, wire::Record<TextMessageBroadcastRecipients>, {}, Required, {}, \
      "m_recipients.toString()")                                                                          \
    M(TextMessageType, textMessageType, wire::Enum16<TextMessageType>, TextMessageType::Regular, Required,   \
      TextMessageType::Regular, "m_textMessageType.name()")                                               \
    M(TextMarkupType, textMarkupType, wire::Enum8<TextMarkupType>, TextMarkupType::TextPlain, Required,     \
      TextMarkupType::TextPlain, "m_textMarkupType.name()")                                               \
    M(QString, text, wire::String, {}, Required, {}, "m_text")                                            \
    M(QByteArray, properties, wire::ByteArray, {}, Required, {}, "m_properties.length()")
TALMEX_REQUEST_CLASS(BroadcastTextMessageRequest, TALMEX_BroadcastTextMessageRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(BroadcastTextMessageResponse, TALMEX_NO_MEMBERS)

} // namespace client_server_protocol
