/*
 * Decides whether a logged-in user may send a message. Each message type maps to one rule, and
 * checkPermission finds it by indexing a 512-slot table of function pointers, built once from four
 * row lists. A rule grants outright, asks the admin-action watcher, builds a permission watcher
 * from values the message carries, or, for a few types, reads a stored text message or attachment
 * first. Each watcher gets the requester's id and the engine from the checker and is asked for its
 * permission once. A type with no rule, or outside the table, is logged and denied.
 */
#include "network_message_processor_impl/PermissionChecker.h"

#include "PeerRecordLimiter.h"

#include "NetworkMessage.h"
#include "attachment/Attachment.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "permission_watchers/CallPermissionWatchers.h"
#include "permission_watchers/MessagePermissionWatchers.h"
#include "permission_watchers/RoomPermissionWatchers.h"
#include "permission_watchers/UserPermissionWatchers.h"
#include "sets/FlatSet.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QDateTime>
#include <QDebug>

#include <array>
#include <functional>

namespace network_message_processor_impl {

namespace {

namespace csp = client_server_protocol;
using NT = csp::NetworkMessageType;

using PermissionRule = Permission (*)(const PermissionChecker& checker, const csp::NetworkMessage& message);

// An attachment goes with a message of its own unless that message has a text
// and was created this long ago or earlier.
constexpr qint64 kNewTextMessageAgeMillis = 15000;

// Watchers take id lists as lists; the messages carry some as sorted sets.
template <typename T>
const T& watcherArgument(const T& value)
{
    // Any argument other than a FlatSet passes through unchanged, by reference.
    return value;
}

const QList<qint64>& watcherArgument(const FlatSet<qint64>& ids)
{
    // For a FlatSet argument, this non-template overload wins over the template, which would match
    // just as well, so the watcher receives the set's values as a list.
    return ids.values();
}

template <typename Watcher, typename... Args>
Permission askWatcher(const PermissionChecker& checker, const Args&... args)
{
    // The watcher's constructor takes the message's values first, then the requester's id, the
    // engine and a null final argument; the result is read once, right after construction.
    const Watcher watcher(args..., checker.requesterUserId(), checker.engine(), nullptr);
    return watcher.permission();
}

Permission grantedRule(const PermissionChecker&, const csp::NetworkMessage&)
{
    // Used only through kGrantedRows; the message is not read.
    return Permission::granted();
}

// The watcher built from the values of the message that the getters read.
template <typename Watcher, typename Message, auto... kGetters>
Permission watcherRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    // The cast holds because watcherRow binds this rule only to Message::kType, so the message is
    // always of that type.
    const auto& request = static_cast<const Message&>(message);
    // Each getter is called on the request in its listed order, and each result becomes one
    // watcher argument; for SetUserAdminRoleRequest that is userId, then isAdmin.
    return askWatcher<Watcher>(checker, watcherArgument(std::invoke(kGetters, request))...);
}

Permission adminRule(const PermissionChecker& checker, const csp::NetworkMessage&)
{
    // Only the requester matters; the message's contents are not read.
    return askWatcher<AdminActionPermissionWatcher>(checker);
}

Permission typingStateRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& broadcast = static_cast<const csp::TypingStateBroadcast&>(message);
    // A typing broadcast is judged as a new non-reply text message in its room, the same false
    // that createTextMessageRule passes for isReply.
    return askWatcher<CreateTextMessagePermissionWatcher>(checker, broadcast.roomId(), false);
}

Permission setUserStatusRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& request = static_cast<const csp::SetUserStatusRequest&>(message);
    // Passes the whole set of status values along with the status the request asks for.
    return askWatcher<SetUserStatusPermissionWatcher>(checker, request.userId(), UserStatus::allValues(),
                                                      request.userStatus());
}

Permission createAttachmentRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& request = static_cast<const csp::CreateAttachmentRequest&>(message);
    // Both branches below judge the stored message, not the ids in the request.
    TextMessageEngine* textMessages = checker.engine()->textMessageEngine();
    // -1: the attachment goes with the requester's newest message in the
    // room, the one the handler attaches it to.
    const TextMessage textMessage =
        request.textMessageId() == -1
            ? textMessages->getLastTextMessageByUserIdAndRoomId(checker.requesterUserId(), request.roomId())
            : textMessages->getTextMessageByTextMessageId(request.textMessageId());
    // The denial names the id from the request, which is -1 when the newest message was the one
    // looked up.
    if (textMessage.isNull())
        return Permission::denied(EngineUtil::textMessageNotFoundText(request.textMessageId()));
    // The author's message without text, or one just sent, is still being
    // put together: its files count as sent with a new message. Any other
    // message, and every message of somebody else, takes files only from its
    // author, a moderator of the room or an active administrator.
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    const bool isOwn = textMessage.userId() == checker.requesterUserId();
    // With the 15000 ms window, a message with text created at now − 10000 counts as being sent,
    // and one created at now − 20000 does not; an empty text always counts.
    const bool isBeingSent =
        textMessage.text().isEmpty() || textMessage.createdUtcMillis() > nowUtcMillis - kNewTextMessageAgeMillis;
    // Only the author's own message can take the new-message path; the stored message's discussion
    // flag goes where createTextMessageRule passes isReply.
    if (isOwn && isBeingSent)
        return askWatcher<CreateAttachmentWithNewTextMessagePermissionWatcher>(checker, textMessage.roomId(),
                                                                              textMessage.isInDiscussion());
    // Any other message, including each one written by somebody else, is judged by its id alone.
    return askWatcher<CreateAttachmentForExistingTextMessagePermissionWatcher>(checker, textMessage.textMessageId());
}

Permission createTextMessageRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& request = static_cast<const csp::CreateTextMessageRequest&>(message);
    // Only a positive parent id marks a reply; 0 or a negative id means a top-level message.
    const bool isReply = request.parentTextMessageId() > 0;
    // A message without text carries attachments.
    if (request.text().isEmpty()) {
        // An empty-text message needs this check and the one below; a denial here is returned as
        // it stands, and the text-message check never runs.
        const Permission attachmentPermission =
            askWatcher<CreateAttachmentWithNewTextMessagePermissionWatcher>(checker, request.roomId(), isReply);
        if (!attachmentPermission.isGranted())
            return attachmentPermission;
    }
    // Unlike the typing check, this one also passes the requested message type.
    return askWatcher<CreateTextMessagePermissionWatcher>(checker, request.roomId(), isReply,
                                                          request.textMessageType());
}

Permission updateTextMessageRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& request = static_cast<const csp::UpdateTextMessageRequest&>(message);
    // The stored message is read only to compare its type with the requested one.
    const TextMessage stored =
        checker.engine()->textMessageEngine()->getTextMessageByTextMessageId(request.textMessageId());
    // A missing message is denied before any watcher runs.
    if (stored.isNull())
        return Permission::denied(EngineUtil::textMessageNotFoundText(request.textMessageId()));
    // The type goes to the watcher only when the request changes it, so an edit that keeps the
    // type is judged as a plain update.
    if (request.textMessageType() == stored.textMessageType())
        return askWatcher<UpdateTextMessagePermissionWatcher>(checker, request.textMessageId());
    return askWatcher<UpdateTextMessagePermissionWatcher>(checker, request.textMessageId(),
                                                          request.textMessageType());
}

Permission userSessionInfosRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& request = static_cast<const csp::UserSessionInfosRequest&>(message);
    // A user may always list their own sessions; another user's sessions are listed only for a
    // requester whose stored admin flag is set.
    if (request.userId() == checker.requesterUserId())
        return Permission::granted();
    const User requester = checker.engine()->userEngine()->getUserByUserId(checker.requesterUserId());
    // A denial here carries an empty reason, which NetworkMessageProcessorImpl::checkPermission
    // logs as "Not specified".
    return Permission(requester.isAdmin(), QString());
}

// Reading a room's content, for requests that name an entity of the room
// rather than the room.
Permission readRoomContentOfTextMessageRule(const PermissionChecker& checker, qint64 textMessageId)
{
    // The room is found through the stored message, so an unknown message id is denied before any
    // room check.
    const TextMessage textMessage = checker.engine()->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull())
        return Permission::denied(EngineUtil::textMessageNotFoundText(textMessageId));
    return askWatcher<ReadRoomContentPermissionWatcher>(checker, textMessage.roomId());
}

Permission attachmentFileInfoRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& request = static_cast<const csp::AttachmentFileInfoRequest&>(message);
    // As with text messages, the room comes from the stored attachment, and an unknown attachment
    // id is denied before the watcher is built.
    const Attachment attachment =
        checker.engine()->attachmentEngine()->getAttachmentByAttachmentId(request.attachmentId());
    if (attachment.isNull())
        return Permission::denied(EngineUtil::attachmentNotFoundText(request.attachmentId()));
    return askWatcher<ReadRoomContentPermissionWatcher>(checker, attachment.roomId());
}

Permission userReactionRule(const PermissionChecker& checker, const csp::NetworkMessage& message)
{
    const auto& request = static_cast<const csp::SetTextMessageUserReactionRequest&>(message);
    // A reaction needs only read access to the room of the message it reacts to.
    return readRoomContentOfTextMessageRule(checker, request.textMessageId());
}

// One table entry: a message type and the rule that judges it.
struct PermissionRuleRow {
    NT::Value type;
    PermissionRule rule;
};

// Rows of one rule for several types.
template <PermissionRule kRule, NT::Value... kTypes>
constexpr std::array<PermissionRuleRow, sizeof...(kTypes)> rowsOf()
{
    // Expands to one row per listed type, all sharing the rule; rowsOf<&adminRule, A, B>() gives
    // {A, adminRule} and {B, adminRule}.
    return {PermissionRuleRow{kTypes, kRule}...};
}

template <typename Watcher, typename Message, auto... kGetters>
constexpr PermissionRuleRow watcherRow()
{
    // The row's type comes from Message::kType, which keeps the cast in watcherRule matched to the
    // message.
    return {Message::kType, &watcherRule<Watcher, Message, kGetters...>};
}

// The messages of a logged-in client that pass without a check here: their
// handlers or their nature limit them.
constexpr auto kGrantedRows = rowsOf<&grantedRule, NT::SetUserSessionSettingsRequest, NT::PresenceStatusesRequest,
                                     NT::UserPicturesChecksumRequest, NT::UserPictureRequest,
                                     NT::AttachmentChecksumCalculationProgressBroadcast, NT::CameraSnapshotBroadcast,
                                     NT::TextMessageSummaryChecksumsRequest, NT::AttachmentSummaryChecksumsRequest,
                                     NT::UsersToRoomsChartRequest, NT::RoomsByRoomIdsRequest,
                                     NT::UsersByUserIdsRequest, NT::TextMessagesRequest,
                                     NT::NotifyScreenSharingFinishedCommand, NT::UserIntercomSummariesRequest,
                                     NT::PingScoresRequest, NT::PingTimesRequest, NT::LogoutRequest,
                                     NT::TransmitSvcVideoFrameRequest, NT::SvcVideoFrameEventConfirmationCommand,
                                     NT::RemoteUserInputEvent, NT::UserThumbnailsRequest,
                                     NT::IsUserNameAvailableRequest, NT::EndCallRequest, NT::AcceptCallRequest,
                                     NT::SetVoIPDeviceTokenRequest, NT::SetTextMessagesReadTimestampsRequest,
                                     NT::SetPushNotificationEncryptionKeyRequest, NT::BasicGlobalPermissionsRequest,
                                     NT::SendInviteRequest, NT::AcceptInviteRequest, NT::DeclineInviteRequest,
                                     NT::SetRemoteControlEnabledRequest, NT::SetIdleStateRequest,
                                     NT::SetPresenceStatusRequest, NT::SetUserIntercomSummaryRequest,
                                     NT::DeleteUserSessionRequest, NT::BasicPublicRoomPermissionsRequest,
                                     NT::BasicPrivateRoomPermissionsRequest,
                                     NT::KeyFrameForScreenSharingRequiredRequest, NT::TransmitVideoFrameRequest>();

// Each of these types is judged only by whether the requester may take admin actions, whatever the
// message holds.
constexpr auto kAdminRows =
    rowsOf<&adminRule, NT::CreateUserRequest, NT::SetUserNameRequest, NT::ServerHealthRequest,
           NT::SimulateServerCrashRequest, NT::SetBasicGlobalPermissionsRequest, NT::ServerCrashReportsRequest,
           NT::DeleteServerCrashReportsRequest, NT::SetBasicPublicRoomPermissionsRequest,
           NT::SetPersonalGlobalPermissionsRequest, NT::ForceUserToChangeItsPasswordRequest,
           NT::SetBasicPrivateRoomPermissionsRequest, NT::DirectoryServerOptionsRequest,
           NT::SetDirectoryServerOptionsRequest, NT::ServerSslOptionsRequest, NT::SetServerSslOptionsRequest,
           NT::PushNotificationOptionsRequest, NT::SetPushNotificationOptionsRequest, NT::TestPushNotificationRequest,
           NT::SmtpServerOptionsRequest, NT::SetSmtpServerOptionsRequest, NT::SendTestEmailRequest,
           NT::UserSelfRegistrationOptionsRequest, NT::SetUserSelfRegistrationOptionsRequest,
           NT::BroadcastTextMessageRequest, NT::ImportUsersRequest>();

// The watcher is built from the listed fields in order; a row with no getter builds it from the
// requester and engine alone.
constexpr PermissionRuleRow kWatcherRows[] = {
    watcherRow<UploadAttachmentPermissionWatcher, csp::AppendAttachmentChunkRequest,
               &csp::AppendAttachmentChunkRequest::attachmentId>(),
    watcherRow<UploadAttachmentPermissionWatcher, csp::UpdateAttachmentStateRequest,
               &csp::UpdateAttachmentStateRequest::attachmentId>(),
    watcherRow<UploadAttachmentPermissionWatcher, csp::SetAttachmentFileChecksumRequest,
               &csp::SetAttachmentFileChecksumRequest::attachmentId>(),
    // A thumbnail is set by whoever may upload the attachment.
    watcherRow<UploadAttachmentPermissionWatcher, csp::SetAttachmentThumbnailRequest,
               &csp::SetAttachmentThumbnailRequest::attachmentId>(),
    watcherRow<DownloadAttachmentPermissionWatcher, csp::AttachmentChunkRequest,
               &csp::AttachmentChunkRequest::attachmentId>(),
    watcherRow<DownloadAttachmentPermissionWatcher, csp::AttachmentThumbnailRequest,
               &csp::AttachmentThumbnailRequest::attachmentId>(),
    watcherRow<DownloadAttachmentPermissionWatcher, csp::AttachmentsRequest, &csp::AttachmentsRequest::attachmentIds>(),
    // Listings of a room's messages and attachments read the room.
    watcherRow<ReadRoomContentPermissionWatcher, csp::TextMessagePagesRequest,
               &csp::TextMessagePagesRequest::roomId>(),
    watcherRow<ReadRoomContentPermissionWatcher, csp::TextMessageIdToLastModifiedRequest,
               &csp::TextMessageIdToLastModifiedRequest::roomId>(),
    watcherRow<ReadRoomContentPermissionWatcher, csp::AttachmentPagesRequest, &csp::AttachmentPagesRequest::roomId>(),
    watcherRow<ReadRoomContentPermissionWatcher, csp::AttachmentIdToLastModifiedRequest,
               &csp::AttachmentIdToLastModifiedRequest::roomId>(),
    watcherRow<ReadRoomContentPermissionWatcher, csp::LatestTextMessagesInRoomRequest,
               &csp::LatestTextMessagesInRoomRequest::roomId>(),
    watcherRow<ReadRoomContentPermissionWatcher, csp::TextMessagesInRoomRequest,
               &csp::TextMessagesInRoomRequest::roomId>(),
    watcherRow<SetUserPasswordPermissionWatcher, csp::SetUserPasswordRequest, &csp::SetUserPasswordRequest::userId>(),
    watcherRow<UpdateUserProfilePermissionWatcher, csp::SetUserProfileFieldsRequest,
               &csp::SetUserProfileFieldsRequest::userId>(),
    watcherRow<UpdateUserProfilePermissionWatcher, csp::SetUserPictureRequest, &csp::SetUserPictureRequest::userId>(),
    watcherRow<SetUserAdminRolePermissionWatcher, csp::SetUserAdminRoleRequest, &csp::SetUserAdminRoleRequest::userId,
               &csp::SetUserAdminRoleRequest::isAdmin>(),
    watcherRow<CreatePublicRoomPermissionWatcher, csp::CreatePublicRoomRequest>(),
    watcherRow<DeleteRoomPermissionWatcher, csp::DeleteRoomRequest, &csp::DeleteRoomRequest::roomId>(),
    watcherRow<DeleteRoomPermissionWatcher, csp::ClearChatHistoryRequest, &csp::ClearChatHistoryRequest::roomId>(),
    watcherRow<ModeratePublicRoomPermissionWatcher, csp::RenamePublicRoomRequest,
               &csp::RenamePublicRoomRequest::roomId>(),
    watcherRow<ModeratePublicRoomPermissionWatcher, csp::SetSpecificRoomPermissionsRequest,
               &csp::SetSpecificRoomPermissionsRequest::roomId>(),
    watcherRow<ModeratePublicRoomPermissionWatcher, csp::SetAutoAddNewUsersToRoomRequest,
               &csp::SetAutoAddNewUsersToRoomRequest::roomId>(),
    watcherRow<ModeratePublicRoomPermissionWatcher, csp::SetCanUsersSelfAddToRoomRequest,
               &csp::SetCanUsersSelfAddToRoomRequest::roomId>(),
    watcherRow<ModeratePublicRoomPermissionWatcher, csp::SetCanUsersSelfRemoveFromRoomRequest,
               &csp::SetCanUsersSelfRemoveFromRoomRequest::roomId>(),
    // Judged by the room, whoever the member is.
    watcherRow<ModeratePublicRoomPermissionWatcher, csp::SetPersonalRoomPermissionsRequest,
               &csp::SetPersonalRoomPermissionsRequest::roomId>(),
    watcherRow<CreatePrivateRoomPermissionWatcher, csp::CreatePrivateRoomRequest,
               &csp::CreatePrivateRoomRequest::userId>(),
    watcherRow<SetRoomPinnedOrArchivedOrMutedPermissionWatcher, csp::SetRoomArchivedRequest,
               &csp::SetRoomArchivedRequest::roomId>(),
    watcherRow<SetRoomPinnedOrArchivedOrMutedPermissionWatcher, csp::SetRoomPinnedRequest,
               &csp::SetRoomPinnedRequest::roomId>(),
    watcherRow<SetRoomPinnedOrArchivedOrMutedPermissionWatcher, csp::SetRoomNotificationsMutedRequest,
               &csp::SetRoomNotificationsMutedRequest::roomId>(),
    watcherRow<RenameOrDeleteAttachmentPermissionWatcher, csp::RenameAttachmentRequest,
               &csp::RenameAttachmentRequest::attachmentId>(),
    watcherRow<RenameOrDeleteAttachmentPermissionWatcher, csp::DeleteAttachmentRequest,
               &csp::DeleteAttachmentRequest::attachmentId>(),
    watcherRow<SetPublicRoomModeratorPermissionWatcher, csp::SetPublicRoomModeratorRequest,
               &csp::SetPublicRoomModeratorRequest::roomId, &csp::SetPublicRoomModeratorRequest::targetUserId,
               &csp::SetPublicRoomModeratorRequest::isModerator>(),
    watcherRow<DeleteTextMessagePermissionWatcher, csp::DeleteTextMessageRequest,
               &csp::DeleteTextMessageRequest::textMessageId>(),
    watcherRow<SearchUserPermissionWatcher, csp::SearchUserRequest>(),
    watcherRow<CanCallPermissionWatcher, csp::StartCallRequest, &csp::StartCallRequest::roomId>(),
    watcherRow<AddUserToPublicRoomPermissionWatcher, csp::AddUserToPublicRoomRequest,
               &csp::AddUserToPublicRoomRequest::userId, &csp::AddUserToPublicRoomRequest::roomId>(),
    watcherRow<RemoveUserFromPublicRoomPermissionWatcher, csp::RemoveUserFromPublicRoomRequest,
               &csp::RemoveUserFromPublicRoomRequest::userId, &csp::RemoveUserFromPublicRoomRequest::roomId>(),
    watcherRow<CanSendNudgePermissionWatcher, csp::SendNudgeRequest, &csp::SendNudgeRequest::roomId>(),
    watcherRow<CanRenewWebApiAccessTokenPermissionWatcher, csp::RenewWebApiAccessTokenRequest,
               &csp::RenewWebApiAccessTokenRequest::targetUserId>(),
    watcherRow<ShareScreenPermissionWatcher, csp::SendScreenVideoFrameRequest,
               &csp::SendScreenVideoFrameRequest::roomId>(),
    watcherRow<SetIssuePropertyPermissionWatcher, csp::SetIssueAssigneesRequest,
               &csp::SetIssueAssigneesRequest::textMessageId>(),
    watcherRow<SetIssuePropertyPermissionWatcher, csp::SetTextMessagePriorityRequest,
               &csp::SetTextMessagePriorityRequest::textMessageId>(),
    watcherRow<SetIssuePropertyPermissionWatcher, csp::SetIssueTypeRequest, &csp::SetIssueTypeRequest::textMessageId>(),
    watcherRow<SetIssuePropertyPermissionWatcher, csp::SetIssueStatusRequest,
               &csp::SetIssueStatusRequest::textMessageId>(),
    watcherRow<UpdateTextMessagePermissionWatcher, csp::SetTextMessageTypeRequest,
               &csp::SetTextMessageTypeRequest::textMessageId, &csp::SetTextMessageTypeRequest::textMessageType>(),
    watcherRow<UpdateTextMessagePermissionWatcher, csp::SetMeetingDateTimeDurationRequest,
               &csp::SetMeetingDateTimeDurationRequest::textMessageId>(),
    watcherRow<ClonePublicRoomPermissionWatcher, csp::ClonePublicRoomRequest,
               &csp::ClonePublicRoomRequest::roomIdToBeCloned>(),
    watcherRow<AddUserToPublicRoomsPermissionWatcher, csp::AddUserToPublicRoomsRequest,
               &csp::AddUserToPublicRoomsRequest::userId, &csp::AddUserToPublicRoomsRequest::roomIds>(),
    watcherRow<MoveAttachmentToAnotherTextMessagePermissionWatcher, csp::MoveAttachmentToAnotherTextMessageRequest,
               &csp::MoveAttachmentToAnotherTextMessageRequest::attachmentIdToBeMoved,
               &csp::MoveAttachmentToAnotherTextMessageRequest::textMessageIdToMoveInto>(),
};

// Types whose rule needs more than field reads: a stored record, a choice between watchers, or a
// fixed extra argument.
constexpr PermissionRuleRow kOwnRuleRows[] = {
    {NT::TypingStateBroadcast, &typingStateRule},
    {NT::SetUserStatusRequest, &setUserStatusRule},
    {NT::CreateAttachmentRequest, &createAttachmentRule},
    {NT::CreateTextMessageRequest, &createTextMessageRule},
    {NT::UpdateTextMessageRequest, &updateTextMessageRule},
    {NT::UserSessionInfosRequest, &userSessionInfosRule},
    {NT::AttachmentFileInfoRequest, &attachmentFileInfoRule},
    {NT::SetTextMessageUserReactionRequest, &userReactionRule},
};

// Every type with a rule lies below this; the look-up is one array index.
constexpr int kRuleSlotCount = 512;

using PermissionRuleSlots = std::array<PermissionRule, kRuleSlotCount>;

// Tables are applied in the order listed, so on a duplicate type a later row overwrites an earlier
// one, and every duplicate is logged as critical.
PermissionRuleSlots buildPermissionRuleSlots()
{
    // Value-initialised, so every slot starts null; a type that is in no table stays null and is
    // denied by checkPermission.
    PermissionRuleSlots slots{};
    const std::span<const PermissionRuleRow> tables[] = {kGrantedRows, kAdminRows, kWatcherRows, kOwnRuleRows};
    for (const auto& table : tables) {
        for (const PermissionRuleRow& row : table) {
            if (slots[row.type] != nullptr)
                qCritical() << "Permission rule given twice, type:" << NT(row.type).name();
            slots[row.type] = row.rule;
        }
    }
    return slots;
}

const PermissionRuleSlots& permissionRuleSlots()
{
    // Built on first use, and only once; C++11 and later make the initialisation of a
    // function-local static thread-safe.
    static const PermissionRuleSlots slots = buildPermissionRuleSlots();
    return slots;
}

} // namespace

Permission PermissionChecker::checkPermission(const client_server_protocol::NetworkMessage& message) const
{
    const int type = message.type().value();
    // A negative or too-large type value skips the table rather than indexing outside it, and is
    // treated like a type with no rule.
    const PermissionRule rule = type >= 0 && type < kRuleSlotCount ? permissionRuleSlots()[type] : nullptr;
    if (rule != nullptr)
        return rule(*this, message);
    // The message is the client's: quote only its head.
    const QString text = QStringLiteral("Unexpected NetworkMessage: ") + PeerRecordLimiter::cut(message.toString(), 1024);
    qWarning() << text;
    return Permission::denied(QStringLiteral("PermissionManager: ") + text);
}

} // namespace network_message_processor_impl
