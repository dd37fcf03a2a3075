#pragma once

#include "messages/AttachmentTransferMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/PermissionTokenAndPingResponses.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/ServerOptionMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"

#include <memory>

class Engine;
class TalmexServer;
class UserSession;

// The answers to the requests that act on the logged-in sessions rather than
// on stored data: session settings, presence and ping figures, the session
// list, calls and remote-control grants, intercom summaries and the video
// relays, nudges, broadcasts, history clearing and the test push. Relayed
// events leave before the answer. Main thread only.
namespace network_message_processor_impl {

// What these answers need: the server with its sessions and connections,
// the requester and the requester's own session (null once it has gone).
struct LiveScope {
    TalmexServer* server = nullptr;
    Engine* engine = nullptr;
    qint64 requesterUserId = -1;
    UserSession* session = nullptr;
};

namespace csp = client_server_protocol;

// Whether the user is a member of the room.
bool isRoomMember(Engine* engine, qint64 roomId, qint64 userId);

// Session settings, presence and sessions.
std::unique_ptr<csp::SetUserSessionSettingsResponse> answer(const LiveScope& scope,
                                                            const csp::SetUserSessionSettingsRequest& request);
std::unique_ptr<csp::PresenceStatusesResponse> answer(const LiveScope& scope,
                                                      const csp::PresenceStatusesRequest& request);
std::unique_ptr<csp::PingScoresResponse> answer(const LiveScope& scope, const csp::PingScoresRequest& request);
std::unique_ptr<csp::PingTimesResponse> answer(const LiveScope& scope, const csp::PingTimesRequest& request);
std::unique_ptr<csp::SetVoIPDeviceTokenResponse> answer(const LiveScope& scope,
                                                        const csp::SetVoIPDeviceTokenRequest& request);
std::unique_ptr<csp::SetPushNotificationEncryptionKeyResponse> answer(
    const LiveScope& scope, const csp::SetPushNotificationEncryptionKeyRequest& request);
std::unique_ptr<csp::SetIdleStateResponse> answer(const LiveScope& scope, const csp::SetIdleStateRequest& request);
std::unique_ptr<csp::SetPresenceStatusResponse> answer(const LiveScope& scope,
                                                       const csp::SetPresenceStatusRequest& request);
std::unique_ptr<csp::UserSessionInfosResponse> answer(const LiveScope& scope,
                                                      const csp::UserSessionInfosRequest& request);
std::unique_ptr<csp::DeleteUserSessionResponse> answer(const LiveScope& scope,
                                                       const csp::DeleteUserSessionRequest& request);

// Calls and remote control.
std::unique_ptr<csp::StartCallResponse> answer(const LiveScope& scope, const csp::StartCallRequest& request);
std::unique_ptr<csp::EndCallResponse> answer(const LiveScope& scope, const csp::EndCallRequest& request);
std::unique_ptr<csp::AcceptCallResponse> answer(const LiveScope& scope, const csp::AcceptCallRequest& request);
std::unique_ptr<csp::SetRemoteControlEnabledResponse> answer(const LiveScope& scope,
                                                             const csp::SetRemoteControlEnabledRequest& request);

// Intercom summaries and video relays.
std::unique_ptr<csp::SetUserIntercomSummaryResponse> answer(const LiveScope& scope,
                                                            const csp::SetUserIntercomSummaryRequest& request);
std::unique_ptr<csp::UserIntercomSummariesResponse> answer(const LiveScope& scope,
                                                           const csp::UserIntercomSummariesRequest& request);
std::unique_ptr<csp::TransmitSvcVideoFrameResponse> answer(const LiveScope& scope,
                                                           const csp::TransmitSvcVideoFrameRequest& request);
std::unique_ptr<csp::TransmitVideoFrameResponse> answer(const LiveScope& scope,
                                                        const csp::TransmitVideoFrameRequest& request);
std::unique_ptr<csp::SendScreenVideoFrameResponse> answer(const LiveScope& scope,
                                                          const csp::SendScreenVideoFrameRequest& request);
std::unique_ptr<csp::KeyFrameForScreenSharingRequiredResponse> answer(
    const LiveScope& scope, const csp::KeyFrameForScreenSharingRequiredRequest& request);

// A room as a whole, and the test push.
std::unique_ptr<csp::SendNudgeResponse> answer(const LiveScope& scope, const csp::SendNudgeRequest& request);
std::unique_ptr<csp::BroadcastTextMessageResponse> answer(const LiveScope& scope,
                                                          const csp::BroadcastTextMessageRequest& request);
std::unique_ptr<csp::ClearChatHistoryResponse> answer(const LiveScope& scope,
                                                      const csp::ClearChatHistoryRequest& request);
std::unique_ptr<csp::TestPushNotificationResponse> answer(const LiveScope& scope,
                                                          const csp::TestPushNotificationRequest& request);

} // namespace network_message_processor_impl
