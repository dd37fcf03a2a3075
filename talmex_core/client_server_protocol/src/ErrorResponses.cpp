/*
 * Builds the responses and events the server sends in place of a normal answer. There are three
 * cases: an error reply for the fixed set of request types listed below, a failure response for
 * any request whose type is followed by its own response, and replacements for a message too long
 * for one frame. Each path looks up the response's class in MessageRegistry by type and calls its
 * errorResponse constructor with the request id and the error. The result is a null pointer when
 * no class or no such constructor is registered. isErrorCarried checks a response by encoding and
 * decoding it again, then comparing the error text read back.
 */
#include "NetworkMessage.h"

#include "impl/MessageRegistry.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "serialization/ArgList.h"

#include <algorithm>
#include <memory>

namespace client_server_protocol {

namespace {

// The request types that a refusal is answered in their response's form.
// Every other request is answered by a ServerErrorEvent.
constexpr NetworkMessageType::Value kErrorReplyRequestTypes[] = {
    NetworkMessageType::HandshakeRequest,
    NetworkMessageType::PingRequest,
    NetworkMessageType::LoginRequest,
    NetworkMessageType::SetUserSessionSettingsRequest,
    NetworkMessageType::UpdateAttachmentStateRequest,
    NetworkMessageType::InitConnectionRequest,
    NetworkMessageType::SetAttachmentThumbnailRequest,
    NetworkMessageType::SimulateServerCrashRequest,
    NetworkMessageType::LogoutRequest,
    NetworkMessageType::SetUserProfileFieldsRequest,
    NetworkMessageType::SetUserAdminRoleRequest,
    NetworkMessageType::SetUserPictureRequest,
    NetworkMessageType::SetUserStatusRequest,
    NetworkMessageType::CreatePublicRoomRequest,
    NetworkMessageType::DeleteRoomRequest,
    NetworkMessageType::RenamePublicRoomRequest,
    NetworkMessageType::CreatePrivateRoomRequest,
    NetworkMessageType::SetRoomArchivedRequest,
    NetworkMessageType::RenameAttachmentRequest,
    NetworkMessageType::DeleteAttachmentRequest,
    NetworkMessageType::SetPublicRoomModeratorRequest,
    NetworkMessageType::CreateTextMessageRequest,
    NetworkMessageType::UpdateTextMessageRequest,
    NetworkMessageType::DeleteTextMessageRequest,
    NetworkMessageType::SetRoomPinnedRequest,
    NetworkMessageType::StartCallRequest,
    NetworkMessageType::EndCallRequest,
    NetworkMessageType::AcceptCallRequest,
    NetworkMessageType::SetVoIPDeviceTokenRequest,
    NetworkMessageType::AddUserToPublicRoomRequest,
    NetworkMessageType::RemoveUserFromPublicRoomRequest,
    NetworkMessageType::SendNudgeRequest,
    NetworkMessageType::SetTextMessagesReadTimestampsRequest,
    NetworkMessageType::SetPushNotificationEncryptionKeyRequest,
    NetworkMessageType::SetBasicGlobalPermissionsRequest,
    NetworkMessageType::SetRoomNotificationsMutedRequest,
    NetworkMessageType::SendScreenVideoFrameRequest,
    NetworkMessageType::SendInviteRequest,
    NetworkMessageType::AcceptInviteRequest,
    NetworkMessageType::DeclineInviteRequest,
    NetworkMessageType::DeleteServerCrashReportsRequest,
    NetworkMessageType::SetRemoteControlEnabledRequest,
    NetworkMessageType::SetIssueAssigneesRequest,
    NetworkMessageType::SetAttachmentFileChecksumRequest,
    NetworkMessageType::SetIdleStateRequest,
    NetworkMessageType::SetPresenceStatusRequest,
    NetworkMessageType::SetUserIntercomSummaryRequest,
    NetworkMessageType::SetTextMessageUserReactionRequest,
    NetworkMessageType::SetTextMessageTypeRequest,
    NetworkMessageType::SetTextMessagePriorityRequest,
    NetworkMessageType::SetIssueTypeRequest,
    NetworkMessageType::SetIssueStatusRequest,
    NetworkMessageType::SetMeetingDateTimeDurationRequest,
    NetworkMessageType::DeleteUserSessionRequest,
    NetworkMessageType::SetBasicPublicRoomPermissionsRequest,
    NetworkMessageType::SetSpecificRoomPermissionsRequest,
    NetworkMessageType::SetPersonalGlobalPermissionsRequest,
    NetworkMessageType::SetPersonalRoomPermissionsRequest,
    NetworkMessageType::SetBasicPrivateRoomPermissionsRequest,
    NetworkMessageType::AddUserToPublicRoomsRequest,
};
// The count is checked at compile time, so adding or dropping an entry without changing the number
// fails to build.
static_assert(std::size(kErrorReplyRequestTypes) == 60);

// A response's number is its request's plus one, except for the one pair
// whose numbers are apart.
NetworkMessageType responseTypeOf(NetworkMessageType requestType)
{
    // InitConnectionRequest's response is not numbered one above it, so it is named directly.
    if (requestType == NetworkMessageType::InitConnectionRequest)
        return NetworkMessageType::InitConnectionResponse;
    // For a request numbered n, this gives the type numbered n + 1 unchecked; it may be unlisted
    // or unrelated, so callers confirm it through the registry or by name.
    return NetworkMessageType(qint16(requestType.value() + 1));
}

} // namespace

QSharedPointer<Response> Response::createErrorResponse(const Request& request, const ResponseError& error)
{
    // Converted to the enum so it compares with the array's entries; the search is linear over the
    // 60 types.
    const NetworkMessageType::Value requestType = NetworkMessageType::Value(request.type().value());
    if (std::find(std::begin(kErrorReplyRequestTypes), std::end(kErrorReplyRequestTypes), requestType)
        == std::end(kErrorReplyRequestTypes))
        return {};
    // A listed request type still yields a null pointer when its response has no registered class
    // or no error constructor.
    const MessageClassInfo* info = MessageRegistry::find(responseTypeOf(request.type()));
    if (info == nullptr || info->errorResponse == nullptr)
        return {};
    return QSharedPointer<Response>(info->errorResponse(request.requestId(), error));
}

// Unlike createErrorResponse, this reaches any request type, as long as the type after it is that
// request's own response.
QSharedPointer<Response> Response::createFailureResponse(const Request& request, const ResponseError& error)
{
    const NetworkMessageType responseType = responseTypeOf(request.type());
    // The type after a request's is its response only when named after it.
    QString responseName = request.type().name();
    // Types ending in Event, Command or Broadcast have no response, so they give a null pointer
    // here.
    if (!responseName.endsWith(QLatin1String("Request")))
        return {};
    // For example, SetUserStatusRequest loses its seven-letter suffix and becomes
    // SetUserStatusResponse, which must be the name of the type numbered one above; otherwise the
    // neighbour is some other message.
    responseName.chop(int(qstrlen("Request")));
    responseName += QLatin1String("Response");
    if (responseType.name() != responseName)
        return {};
    const MessageClassInfo* info = MessageRegistry::find(responseType);
    if (info == nullptr || info->errorResponse == nullptr)
        return {};
    return QSharedPointer<Response>(info->errorResponse(request.requestId(), error));
}

// An error equal to the default ResponseError has nothing to lose in encoding, so it counts as
// carried without a round trip.
bool Response::isErrorCarried() const
{
    if (m_error == ResponseError())
        return true;
    const MessageClassInfo* info = MessageRegistry::find(type());
    if (info == nullptr)
        return false;
    // The decoded copy is owned here and freed on return; a failed decode or a non-response counts
    // as not carried.
    const std::unique_ptr<NetworkMessage> read(info->decode(toArgs()));
    if (read == nullptr || !read->isResponse())
        return false;
    const ResponseError& readError = static_cast<const Response&>(*read).error();
    // The code read back only has to differ from NoError, while the text must match exactly; a
    // class that drops or empties the error slot fails one of these.
    return !(readError.errorCode() == ResponseErrorCode::NoError) && readError.errorText() == m_error.errorText();
}

QList<NetworkMessage*> frameLimitReplacements(const NetworkMessage& message, qint64 frameDataLength)
{
    // The text names the message's type, its frame data length and MaxFrameDataLength.
    const QString text = QStringLiteral("%1 of %2 bytes exceeds the frame limit of %3 bytes; not sent")
                             .arg(message.type().name())
                             .arg(frameDataLength)
                             .arg(NetworkMessage::MaxFrameDataLength);
    QList<NetworkMessage*> replacements;
    // Only a response gets its own error form, and it carries the original request id so the
    // client can match it to the request it is waiting on.
    if (message.isResponse()) {
        const MessageClassInfo* info = MessageRegistry::find(message.type());
        if (info != nullptr && info->errorResponse != nullptr)
            replacements.append(
                info->errorResponse(static_cast<const Response&>(message).requestId(), ResponseError(text)));
    }
    // Appended for every message, so the list holds one or two new objects, the event last; the
    // caller must delete them.
    replacements.append(new ServerErrorEvent(text));
    return replacements;
}

} // namespace client_server_protocol
