#pragma once

// Responses with rooms and users by id, a user's picture, the user picture
// checksums and the users' intercom summaries. None has an error slot.

#include "message_table/MessageTable.h"

#include "intercom/UserIntercomSummary.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelationSet.h"
#include "user/UserPicture.h"
#include "user/UserSet.h"

#include <QByteArray>
#include <QList>

namespace client_server_protocol {

// Summaries in wire order. Prints as {summary, summary}.
class UserIntercomSummaryList : public QList<UserIntercomSummary> {
public:
    UserIntercomSummaryList() = default;
    UserIntercomSummaryList(const QList<UserIntercomSummary>& other) : QList<UserIntercomSummary>(other) {}
    QString toString() const;
};

#define TALMEX_RoomsByRoomIdsResponse_MEMBERS(M)                                                          \
    M(RoomSet, rooms, by_id_wire::RoomsWire, {}, Required, {}, "m_rooms.toString()")                      \
    M(UserToRoomRelationSet, userToRoomRelations, by_id_wire::RelationsWire, {}, Required, {},           \
      "m_userToRoomRelations.toString()")
TALMEX_RESPONSE_CLASS(RoomsByRoomIdsResponse, TALMEX_RoomsByRoomIdsResponse_MEMBERS)

#define TALMEX_UsersByUserIdsResponse_MEMBERS(M) \
    M(UserSet, users, by_id_wire::UsersWire, {}, Required, {}, "m_users.toString()")
TALMEX_RESPONSE_CLASS(UsersByUserIdsResponse, TALMEX_UsersByUserIdsResponse_MEMBERS)

// A status number outside the table reads as StatusNotModified.
#define TALMEX_UserPictureResponse_MEMBERS(M)                                                         \
    M(Status, status, by_id_wire::UserPictureStatusWire, StatusNotModified, Required, StatusNotModified, \
      "displayName(m_status)")                                                                        \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                        \
    M(UserPicture, userPicture, by_id_wire::UserPictureWire, {}, Required, {}, "m_userPicture.toString()")
TALMEX_RESPONSE_CLASS(UserPictureResponse, TALMEX_UserPictureResponse_MEMBERS,
    enum Status : qint8 {
        StatusNotFound = 0,
        StatusNotModified = 1,
        CreatedOrUpdated = 2,
    };
    static Status castToStatus(signed char value);
    static QString displayName(Status status);)

// The second checksum is optional on reading (empty when absent).
#define TALMEX_UserPicturesChecksumResponse_MEMBERS(M)                                                  \
    M(QByteArray, byMutualRoomsUserPicturesChecksum, wire::ByteArray, {}, Required, {},                  \
      "m_byMutualRoomsUserPicturesChecksum")                                                            \
    M(QByteArray, allUserPicturesChecksum, wire::ByteArray, {}, AtLeast(3), {}, "m_allUserPicturesChecksum")
TALMEX_RESPONSE_CLASS(UserPicturesChecksumResponse, TALMEX_UserPicturesChecksumResponse_MEMBERS)

// Groups of five values per summary, without a count.
#define TALMEX_UserIntercomSummariesResponse_MEMBERS(M)                                                  \
    M(UserIntercomSummaryList, userIntercomSummaries, by_id_wire::IntercomSummaryGroups, {}, Required, {}, \
      "m_userIntercomSummaries")
TALMEX_RESPONSE_CLASS(UserIntercomSummariesResponse, TALMEX_UserIntercomSummariesResponse_MEMBERS)

} // namespace client_server_protocol
