/*
 * Defines the password, permission and session message classes declared in the header, adds the
 * two hand-written debug texts, and collects all twelve classes into one family table. Permission
 * sets travel in their own byte form through PermissionSetSerializer wrapped in wire::Serialized.
 * Session lists go through the shared UserSessionInfoSerializer.
 * passwordPermissionAndSessionMessageFamily hands the table out as a span, so a class appears in
 * that span only if it is listed in the table.
 */
#include "messages/PasswordPermissionAndSessionMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

namespace {
// Permission sets in their own byte form; bytes the set refuses fail the
// message.
template <typename Permissions>
struct PermissionSetSerializer {
    // Adapts any permission set that has a toByteArray member and a static fromByteArray to
    // wire::Serialized; both RoomPermissions and GlobalPermissions use it below.
    static QByteArray toByteArray(const Permissions& permissions) { return permissions.toByteArray(); }
    static bool fromByteArray(const QByteArray& bytes, Permissions* out)
    {
        // The verdict of the permission type's own parse is passed on unchanged as the read
        // result.
        return Permissions::fromByteArray(bytes, out);
    }
};
} // namespace

using RoomPermissionsWire = wire::Serialized<PermissionSetSerializer<RoomPermissions>, RoomPermissions>;
using GlobalPermissionsWire = wire::Serialized<PermissionSetSerializer<GlobalPermissions>, GlobalPermissions>;
using UserSessionInfosWire =
    wire::Serialized<client_server_protocol_impl::UserSessionInfoSerializer, client_server_protocol_impl::UserSessionInfoList>;

// Prints only the count under the base list's name, e.g. three sessions give
// "UserSessionInfoList[size=3]"; the entries themselves never appear.
QString UserSessionInfos::toString() const
{
    return QStringLiteral("UserSessionInfoList[size=%1]").arg(size());
}

// Hands the class's own kType to Response, so callers supply only the request id, the error and
// the payload; the constructor at the next definition works the same way.
ForceUserToChangeItsPasswordResponse::ForceUserToChangeItsPasswordResponse(qint32 requestId,
                                                                           const ResponseError& error, qint64 userId,
                                                                           const QString& newTemporaryPassword)
    : Response(kType, requestId, error), m_userId(userId), m_newTemporaryPassword(newTemporaryPassword)
{
}

UserSessionInfosResponse::UserSessionInfosResponse(qint32 requestId, const ResponseError& error, qint64 userId,
                                                   const UserSessionInfos& userSessionInfos)
    : Response(kType, requestId, error), m_userId(userId), m_userSessionInfos(userSessionInfos)
{
}

// Each definition pairs a class with the member list its header declares; the last argument is a
// per-class flag, and member-less responses take TALMEX_NO_MEMBERS.
TALMEX_DEFINE_MESSAGE(ForceUserToChangeItsPasswordRequest, TALMEX_ForceUserToChangeItsPasswordRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(ForceUserToChangeItsPasswordResponse, TALMEX_ForceUserToChangeItsPasswordResponse_MEMBERS,
                      NoFlags)
TALMEX_DEFINE_MESSAGE(SetPersonalRoomPermissionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetPersonalGlobalPermissionsRequest, TALMEX_SetPersonalGlobalPermissionsRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetPersonalGlobalPermissionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetSpecificRoomPermissionsRequest, TALMEX_SetSpecificRoomPermissionsRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetSpecificRoomPermissionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DeleteUserSessionRequest, TALMEX_DeleteUserSessionRequest_MEMBERS, LogReaderError)
TALMEX_DEFINE_MESSAGE(DeleteUserSessionResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSessionInfosRequest, TALMEX_UserSessionInfosRequest_MEMBERS, IsNullLabel)
TALMEX_DEFINE_MESSAGE(UserSessionInfosResponse, TALMEX_UserSessionInfosResponse_MEMBERS, NoFlags)

// The debug text names the room before the user, unlike the wire.
TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(SetPersonalRoomPermissionsRequest, TALMEX_SetPersonalRoomPermissionsRequest_MEMBERS,
                                    NoFlags)

QString SetPersonalRoomPermissionsRequest::toString() const
{
    // The text is built by hand, field by field, so a member added to the list must also be added
    // here to show up in it.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::SetPersonalRoomPermissionsRequest::toString")));
    builder.add(QStringLiteral("m_isNull"), isNull());
    builder.add(QStringLiteral("m_roomId"), m_roomId);
    builder.add(QStringLiteral("m_userId"), m_userId);
    builder.add(QStringLiteral("m_personalRoomPermissions.toString()"), m_personalRoomPermissions.toString());
    return builder.toString();
}

namespace {
// Each request comes right before its response; twelve entries in all.
const MessageClassInfo kPasswordPermissionAndSessionFamily[] = {
    messageClassInfo<ForceUserToChangeItsPasswordRequest>(),
    messageClassInfo<ForceUserToChangeItsPasswordResponse>(),
    messageClassInfo<SetPersonalRoomPermissionsRequest>(),
    messageClassInfo<SetPersonalRoomPermissionsResponse>(),
    messageClassInfo<SetPersonalGlobalPermissionsRequest>(),
    messageClassInfo<SetPersonalGlobalPermissionsResponse>(),
    messageClassInfo<SetSpecificRoomPermissionsRequest>(),
    messageClassInfo<SetSpecificRoomPermissionsResponse>(),
    messageClassInfo<DeleteUserSessionRequest>(),
    messageClassInfo<DeleteUserSessionResponse>(),
    messageClassInfo<UserSessionInfosRequest>(),
    messageClassInfo<UserSessionInfosResponse>(),
};
} // namespace

std::span<const MessageClassInfo> passwordPermissionAndSessionMessageFamily()
{
    // The array has static storage, so the returned span stays valid for the whole run.
    return kPasswordPermissionAndSessionFamily;
}

} // namespace client_server_protocol
