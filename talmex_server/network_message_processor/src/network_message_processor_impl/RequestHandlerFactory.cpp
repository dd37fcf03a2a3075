/*
 * Turns the handler tables into two arrays of creators, indexed by request type: one for the
 * requests allowed before log-in and one for logged-in sessions. Each table row is filed into the
 * array whose list names its type. The arrays are built once, on the first call of any public
 * function here. The two factories then read the slot for the message's type, call its creator and
 * initialise the new handler. The type lists are also given out sorted.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "NetworkMessage.h"
#include "RequestHandler.h"

#include <QDebug>

#include <algorithm>
#include <array>

namespace network_message_processor_impl {

namespace {

using NT = client_server_protocol::NetworkMessageType;

// The requests a client may send before it has logged in.
constexpr NT::Value kPreLoginRequestTypes[] = {
    NT::HandshakeRequest,
    NT::PingRequest,
    NT::LoginRequest,
    NT::InitConnectionRequest,
    NT::IsUserNameAvailableRequest,
    NT::UserSelfRegistrationRequirementsRequest,
    NT::UserSelfRegistrationRequest,
    NT::SendEmailAddressVerificationCodeRequest,
    NT::CheckEmailAddressVerificationCodeRequest,
};

// The requests of a logged-in client, each with a handler of its own. The
// invitations (248, 251, 254) have none: they are answered as unhandled.
constexpr NT::Value kSessionRequestTypes[] = {
    NT::SetUserSessionSettingsRequest, NT::PresenceStatusesRequest, NT::UserPicturesChecksumRequest,
    NT::UserPictureRequest, NT::AppendAttachmentChunkRequest, NT::AttachmentChunkRequest,
    NT::TextMessageSummaryChecksumsRequest, NT::TextMessagePagesRequest, NT::TextMessageIdToLastModifiedRequest,
    NT::AttachmentSummaryChecksumsRequest, NT::AttachmentPagesRequest, NT::AttachmentIdToLastModifiedRequest,
    NT::UpdateAttachmentStateRequest, NT::AttachmentFileInfoRequest, NT::CreateUserRequest,
    NT::UsersToRoomsChartRequest, NT::RoomsByRoomIdsRequest, NT::UsersByUserIdsRequest, NT::SetUserNameRequest,
    NT::SetUserPasswordRequest, NT::AttachmentThumbnailRequest, NT::CreateAttachmentRequest, NT::AttachmentsRequest,
    NT::TextMessagesRequest, NT::SetAttachmentThumbnailRequest, NT::ServerHealthRequest,
    NT::UserIntercomSummariesRequest, NT::PingScoresRequest, NT::PingTimesRequest, NT::SimulateServerCrashRequest,
    NT::LogoutRequest, NT::TransmitSvcVideoFrameRequest, NT::LatestTextMessagesInRoomRequest,
    NT::SetUserProfileFieldsRequest, NT::SetUserAdminRoleRequest, NT::SetUserPictureRequest, NT::SetUserStatusRequest,
    NT::CreatePublicRoomRequest, NT::DeleteRoomRequest, NT::RenamePublicRoomRequest, NT::CreatePrivateRoomRequest,
    NT::SetRoomArchivedRequest, NT::RenameAttachmentRequest, NT::DeleteAttachmentRequest,
    NT::SetPublicRoomModeratorRequest, NT::CreateTextMessageRequest, NT::UpdateTextMessageRequest,
    NT::DeleteTextMessageRequest, NT::SearchUserRequest, NT::UserThumbnailsRequest, NT::SetRoomPinnedRequest,
    NT::StartCallRequest, NT::EndCallRequest, NT::AcceptCallRequest, NT::SetVoIPDeviceTokenRequest,
    NT::AddUserToPublicRoomRequest, NT::RemoveUserFromPublicRoomRequest, NT::SendNudgeRequest,
    NT::SetTextMessagesReadTimestampsRequest, NT::SetPushNotificationEncryptionKeyRequest,
    NT::BasicGlobalPermissionsRequest, NT::SetBasicGlobalPermissionsRequest, NT::SetRoomNotificationsMutedRequest,
    NT::RenewWebApiAccessTokenRequest, NT::SendScreenVideoFrameRequest, NT::ServerCrashReportsRequest,
    NT::DeleteServerCrashReportsRequest, NT::SetRemoteControlEnabledRequest, NT::SetIssueAssigneesRequest,
    NT::SetAttachmentFileChecksumRequest, NT::SetIdleStateRequest, NT::SetPresenceStatusRequest,
    NT::SetUserIntercomSummaryRequest, NT::SetTextMessageUserReactionRequest, NT::SetTextMessageTypeRequest,
    NT::SetTextMessagePriorityRequest, NT::SetIssueTypeRequest, NT::SetIssueStatusRequest,
    NT::SetMeetingDateTimeDurationRequest, NT::UserSessionInfosRequest, NT::DeleteUserSessionRequest,
    NT::BasicPublicRoomPermissionsRequest, NT::SetBasicPublicRoomPermissionsRequest,
    NT::SetSpecificRoomPermissionsRequest, NT::SetPersonalGlobalPermissionsRequest,
    NT::SetPersonalRoomPermissionsRequest, NT::ForceUserToChangeItsPasswordRequest,
    NT::BasicPrivateRoomPermissionsRequest, NT::SetBasicPrivateRoomPermissionsRequest,
    NT::KeyFrameForScreenSharingRequiredRequest, NT::DirectoryServerOptionsRequest,
    NT::SetDirectoryServerOptionsRequest, NT::ServerSslOptionsRequest, NT::SetServerSslOptionsRequest,
    NT::PushNotificationOptionsRequest, NT::SetPushNotificationOptionsRequest, NT::TestPushNotificationRequest,
    NT::SmtpServerOptionsRequest, NT::SetSmtpServerOptionsRequest, NT::SendTestEmailRequest,
    NT::UserSelfRegistrationOptionsRequest, NT::SetUserSelfRegistrationOptionsRequest,
    NT::BroadcastTextMessageRequest, NT::ClearChatHistoryRequest, NT::ImportUsersRequest,
    NT::SetAutoAddNewUsersToRoomRequest, NT::SetCanUsersSelfAddToRoomRequest,
    NT::SetCanUsersSelfRemoveFromRoomRequest, NT::ClonePublicRoomRequest, NT::AddUserToPublicRoomsRequest,
    NT::MoveAttachmentToAnotherTextMessageRequest, NT::TextMessagesInRoomRequest, NT::TransmitVideoFrameRequest,
};

// Every request type lies below this; the look-up is one array index.
constexpr int kHandlerSlotCount = 512;

// A null slot means the type has no handler. Both arrays start all null through
// value-initialisation. A type is filed into at most one of them, because the pre-log-in list is
// checked first.
struct HandlerSlots {
    std::array<RequestHandlerCreator, kHandlerSlotCount> preLogin{};
    std::array<RequestHandlerCreator, kHandlerSlotCount> session{};
};

// A linear search through the list. It runs twice per table row, but only while the slots are
// being built.
template <std::size_t N>
bool isListed(const NT::Value (&types)[N], int type)
{
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// Tables are read in the order given, so the order only matters when two rows share a type. The
// first row for that type fills the slot, and every later row for it is refused.
HandlerSlots buildHandlerSlots()
{
    HandlerSlots slots;
    using Table = std::span<const RequestHandlerTableEntry> (*)();
    const Table tables[] = {connectionHandlers,         loginHandlers,
                            serverAdministrationHandlers, usersToRoomsChartHandlers,
                            textMessageReadingHandlers, textMessageWritingHandlers,
                            roomHandlers,               attachmentMetadataHandlers,
                            attachmentContentHandlers,
                            userHandlers,
                            permissionSettingHandlers,
                            serverOptionHandlers,
                            liveHandlers,
                            selfRegistrationHandlers};
    for (const Table table : tables) {
        for (const RequestHandlerTableEntry& entry : table()) {
            const int type = entry.type;
            // A type named in both lists would land only in preLogin. A type named in neither list
            // gets no slot at all, for example the invitations, which are left out of
            // kSessionRequestTypes.
            auto* slot = isListed(kPreLoginRequestTypes, type) ? &slots.preLogin[type]
                         : isListed(kSessionRequestTypes, type) ? &slots.session[type]
                                                                 : nullptr;
            // A row is refused when its type has no list or when its slot is already taken. It is
            // logged and skipped, and the first creator stays in place.
            if (slot == nullptr || *slot != nullptr) {
                qCritical() << "Handler table row refused, type:" << NT(entry.type).name();
                continue;
            }
            *slot = entry.create;
        }
    }
    return slots;
}

const HandlerSlots& handlerSlots()
{
    // A function-local static, so the build runs once, and C++ guarantees its initialisation is
    // thread-safe. Any refusal records are written at that first use, not at program start.
    static const HandlerSlots slots = buildHandlerSlots();
    return slots;
}

RequestHandlerCreator creatorOf(const std::array<RequestHandlerCreator, kHandlerSlotCount>& slots,
                                const client_server_protocol::NetworkMessage& message)
{
    // The range check comes before the index so the array is never read out of bounds. For
    // example, type 600 or -1 returns null without touching the array. A message that is not a
    // request also returns null, even if its type's slot is filled.
    const int type = message.type().value();
    if (type < 0 || type >= kHandlerSlotCount || !message.isRequest())
        return nullptr;
    return slots[type];
}

template <std::size_t N>
QList<qint16> typeList(const NT::Value (&types)[N])
{
    // The source arrays are not in numeric order, so the list is sorted ascending after the copy.
    QList<qint16> list(std::begin(types), std::end(types));
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

RequestHandler* createPreLoginRequestHandler(const client_server_protocol::NetworkMessage& message,
                                             TalmexServer* server, const QByteArray& connectionId)
{
    // Only the preLogin array is consulted here, so a session type returns null from this factory.
    const RequestHandlerCreator create = creatorOf(handlerSlots().preLogin, message);
    if (create == nullptr)
        return nullptr;
    // The handler is allocated with new, and the returned pointer goes to the caller. The user id
    // -1 and the empty session id mark a requester that has not logged in.
    RequestHandler* handler = create(message);
    handler->init(-1, server, connectionId, QByteArray());
    return handler;
}

RequestHandler* createRequestHandler(const client_server_protocol::NetworkMessage& message, qint64 userId,
                                     const QByteArray& userSessionId, TalmexServer* server,
                                     const QByteArray& connectionId)
{
    // Pre-log-in types such as PingRequest have their slot only in preLogin, so this look-up
    // returns null for them.
    const RequestHandlerCreator create = creatorOf(handlerSlots().session, message);
    if (create == nullptr)
        return nullptr;
    RequestHandler* handler = create(message);
    handler->init(userId, server, connectionId, userSessionId);
    return handler;
}

// Built once and then returned by reference, so the list lives as long as the program.
const QList<qint16>& preLoginRequestTypes()
{
    static const QList<qint16> types = typeList(kPreLoginRequestTypes);
    return types;
}

const QList<qint16>& sessionRequestTypes()
{
    static const QList<qint16> types = typeList(kSessionRequestTypes);
    return types;
}

QList<qint16> handledRequestTypes()
{
    QList<qint16> types;
    // Indices are scanned in ascending order, so the result is ascending with no duplicates. A
    // type appears at most once, since it fills at most one array. A listed type whose table has
    // no row is left out. The list is rebuilt on each call.
    for (int type = 0; type < kHandlerSlotCount; ++type) {
        if (handlerSlots().preLogin[type] != nullptr || handlerSlots().session[type] != nullptr)
            types.append(qint16(type));
    }
    return types;
}

} // namespace network_message_processor_impl
