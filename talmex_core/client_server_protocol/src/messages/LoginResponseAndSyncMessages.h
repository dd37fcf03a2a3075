#pragma once

// The log-in response, the chart and page answers of synchronisation, and the
// remote-control and presence events.

#include "message_table/MessageTable.h"
#include "messages/LoginResponseStatus.h"

#include "pages/EntityPageList.h"
#include "pages/UsersToRoomsChart.h"
#include "session/PresenceStatus.h"
#include "sets/FlatSet.h"

#include <QByteArray>
#include <QMap>

namespace client_server_protocol {

using PresenceStatusMap = QMap<qint64, PresenceStatus>;

// No error slot: a refusal reaches the client as UnknownError. The user id
// and the cloud flag are optional on read (-1 and false when absent). The
// session id is a bearer secret and prints as its length only.
#define TALMEX_LoginResponse_MEMBERS(M)                                                                        \
    M(LoginResponseStatus, status, wire::Enum8<LoginResponseStatus>, LoginResponseStatus::UnknownError,        \
      Required, LoginResponseStatus::UnknownError, "m_status.name()")                                          \
    M(QByteArray, userSessionId, wire::ByteArray, {}, Required, {}, "m_userSessionId.size()")                  \
    M(qint64, userId, wire::Int64, 0, AtLeast(4), -1, "m_userId")                                              \
    M(bool, isCloudModeEnabled, wire::Bool, false, AtLeast(5), false, "m_isCloudModeEnabled")
TALMEX_RESPONSE_CLASS(LoginResponse, TALMEX_LoginResponse_MEMBERS,
    // The session id, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {2};)

// A null chart travels as empty bytes.
#define TALMEX_UsersToRoomsChartResponse_MEMBERS(M) \
    M(UsersToRoomsChart, chart, NullableUsersToRoomsChartWire, {}, Required, {}, "m_chart.toString()")
TALMEX_RESPONSE_CLASS(UsersToRoomsChartResponse, TALMEX_UsersToRoomsChartResponse_MEMBERS)

#define TALMEX_TextMessagePagesResponse_MEMBERS(M)                                                             \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(EntityPageList, textMessagePages, TextMessagePagesWire, {}, Required, {}, "m_textMessagePages.toString()")
TALMEX_RESPONSE_CLASS(TextMessagePagesResponse, TALMEX_TextMessagePagesResponse_MEMBERS)

// The users whom one user lets control their screen in a room. The debug
// text always carries "isNull()" and prints the ids as [3,5].
#define TALMEX_RemoteControlEnabledEvent_MEMBERS(M)                                                            \
    M(qint64, allowerUserId, wire::Int64, -1, Required, -1, "m_allowerUserId")                                 \
    M(qint64, roomId, wire::Int64, -1, Required, -1, "m_roomId")                                               \
    M(FlatSet<qint64>, enabledUserIds, wire::FlatSetInt64, {}, Required, {}, "m_enabledUserIds")
TALMEX_EVENT_CLASS(RemoteControlEnabledEvent, TALMEX_RemoteControlEnabledEvent_MEMBERS)

// Presence of users, by user id; printed as {5:Available, 9:Away}.
#define TALMEX_PresenceStatusChangedEvent_MEMBERS(M) \
    M(PresenceStatusMap, presenceStatuses, PresenceStatusMapWire, {}, Required, {}, "m_presenceStatuses")
TALMEX_EVENT_CLASS(PresenceStatusChangedEvent, TALMEX_PresenceStatusChangedEvent_MEMBERS)

} // namespace client_server_protocol
