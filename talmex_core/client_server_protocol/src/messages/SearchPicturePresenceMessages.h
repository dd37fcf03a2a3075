/*
 * Declares the user search, user picture, presence and attachment file messages as row-list
 * macros, which TALMEX_REQUEST_CLASS and TALMEX_RESPONSE_CLASS expand. Two thin container
 * subclasses give the found-user list and the presence map a toString for printing. The _MEMBERS
 * macros are passed unchanged to TALMEX_DEFINE_MESSAGE in the matching source, so a row changed
 * here changes both the class and its wire form.
 */
#pragma once

// User search, user picture, presence status and attachment file messages.

#include "message_table/MessageTable.h"

#include "attachment/AttachmentState.h"
#include "session/PresenceStatus.h"
#include "user/User.h"
#include "user/UserPictureProperties.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace client_server_protocol {

// User id to presence status. Prints as {2:Offline, 7:Available}.
class PresenceStatusesByUserId : public QMap<qint64, PresenceStatus> {
public:
    PresenceStatusesByUserId() = default;
    // Left non-explicit so that a plain QMap, like the one named in the presence wire alias,
    // converts into this type without a cast.
    PresenceStatusesByUserId(const QMap<qint64, PresenceStatus>& other) : QMap<qint64, PresenceStatus>(other) {}
    QString toString() const;
};

// Users found by a search, in the server's order. Printed by their number.
class FoundUserList : public QList<User> {
public:
    FoundUserList() = default;
    // Non-explicit for the same reason: the found-user alias works on QList<User>, and this type
    // takes one implicitly.
    FoundUserList(const QList<User>& other) : QList<User>(other) {}
    // Prints the count only, so three found users print as 3 and user data stays out of the text
    // form.
    QString toString() const { return QString::number(size()); }
};

// A single required string whose print expression shows the phrase itself, unlike the picture rows
// below, which print only a size.
#define TALMEX_SearchUserRequest_MEMBERS(M) \
    M(QString, searchPhrase, wire::String, {}, Required, {}, "m_searchPhrase")
// The source defines SearchUserRequest with the NoRequestIdEntry option, while most other requests
// here use NoFlags.
TALMEX_REQUEST_CLASS(SearchUserRequest, TALMEX_SearchUserRequest_MEMBERS)

#define TALMEX_SearchUserResponse_MEMBERS(M) \
    M(FoundUserList, foundUsers, presence_wire::FoundUsersWire, {}, Required, {}, "m_foundUsers.size()")
TALMEX_RESPONSE_CLASS(SearchUserResponse, TALMEX_SearchUserResponse_MEMBERS)

// The properties are always written empty; a received value must be a
// ByteArray and its content is dropped.
#define TALMEX_SetUserPictureRequest_MEMBERS(M)                                               \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                               \
    M(QByteArray, userPictureData, wire::ByteArray, {}, Required, {}, "m_userPictureData.size()") \
    M(UserPictureProperties, userPictureProperties, wire::Record<UserPictureProperties>, {}, Required, {}, \
      "m_userPictureProperties.toString()")
TALMEX_REQUEST_CLASS(SetUserPictureRequest, TALMEX_SetUserPictureRequest_MEMBERS)

#define TALMEX_SetUserPictureResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetUserPictureResponse, TALMEX_SetUserPictureResponse_MEMBERS)

// The id list is optional on reading; a read list is sorted and freed of repeats.
#define TALMEX_PresenceStatusesRequest_MEMBERS(M) \
    M(QList<qint64>, userIds, presence_wire::SortedIdList, {}, AtLeast(2), {}, "m_userIds")
TALMEX_REQUEST_CLASS(PresenceStatusesRequest, TALMEX_PresenceStatusesRequest_MEMBERS)

// One 9-byte record per user: the id (8 bytes, little-endian), then the status.
#define TALMEX_PresenceStatusesResponse_MEMBERS(M) \
    M(PresenceStatusesByUserId, presenceStatuses, presence_wire::PresenceMapWire, {}, Required, {}, "m_presenceStatuses")
TALMEX_RESPONSE_CLASS(PresenceStatusesResponse, TALMEX_PresenceStatusesResponse_MEMBERS)

#define TALMEX_AttachmentFileInfoRequest_MEMBERS(M) \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")
TALMEX_REQUEST_CLASS(AttachmentFileInfoRequest, TALMEX_AttachmentFileInfoRequest_MEMBERS)

#define TALMEX_AttachmentFileInfoResponse_MEMBERS(M)                                      \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")               \
    M(bool, isFileExistOnServer, wire::Bool, false, Required, false, "m_isFileExistOnServer") \
    M(qint64, uploadedPartSize, wire::Int64, 0, Required, 0, "m_uploadedPartSize")
TALMEX_RESPONSE_CLASS(AttachmentFileInfoResponse, TALMEX_AttachmentFileInfoResponse_MEMBERS)

#define TALMEX_UpdateAttachmentStateRequest_MEMBERS(M)                                              \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")                         \
    M(AttachmentState, attachmentState, wire::Enum8<AttachmentState>, AttachmentState::Initial, Required, \
      AttachmentState::Initial, "m_attachmentState.name()")
TALMEX_REQUEST_CLASS(UpdateAttachmentStateRequest, TALMEX_UpdateAttachmentStateRequest_MEMBERS)

#define TALMEX_UpdateAttachmentStateResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(UpdateAttachmentStateResponse, TALMEX_UpdateAttachmentStateResponse_MEMBERS)

#define TALMEX_SetAttachmentFileChecksumRequest_MEMBERS(M)                  \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId") \
    M(QByteArray, attachmentFileChecksum, wire::ByteArray, {}, Required, {}, "m_attachmentFileChecksum")
TALMEX_REQUEST_CLASS(SetAttachmentFileChecksumRequest, TALMEX_SetAttachmentFileChecksumRequest_MEMBERS)

#define TALMEX_SetAttachmentFileChecksumResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetAttachmentFileChecksumResponse, TALMEX_SetAttachmentFileChecksumResponse_MEMBERS)

} // namespace client_server_protocol
