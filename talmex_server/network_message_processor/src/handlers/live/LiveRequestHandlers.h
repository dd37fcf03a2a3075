#pragma once

#include "RequestHandler.h"
#include "handlers/live/LiveRequests.h"

// The handlers of the session, call, intercom, video and room-wide requests:
// each answers at once with the answer() of its request.
namespace network_message_processor_impl {

LiveScope liveScopeOf(const RequestHandler& handler);

template <typename RequestT>
class LiveRequestHandler final : public RequestHandlerOf<RequestT> {
public:
    using RequestHandlerOf<RequestT>::RequestHandlerOf;

    client_server_protocol::Response* handle() override { return answer(liveScopeOf(*this), this->m_request).release(); }
};

using SetUserSessionSettingsRequestHandler = LiveRequestHandler<csp::SetUserSessionSettingsRequest>;
using PresenceStatusesRequestHandler = LiveRequestHandler<csp::PresenceStatusesRequest>;
using PingScoresRequestHandler = LiveRequestHandler<csp::PingScoresRequest>;
using PingTimesRequestHandler = LiveRequestHandler<csp::PingTimesRequest>;
using SetVoIPDeviceTokenRequestHandler = LiveRequestHandler<csp::SetVoIPDeviceTokenRequest>;
using SetPushNotificationEncryptionKeyRequestHandler = LiveRequestHandler<csp::SetPushNotificationEncryptionKeyRequest>;
using SetIdleStateRequestHandler = LiveRequestHandler<csp::SetIdleStateRequest>;
using SetPresenceStatusRequestHandler = LiveRequestHandler<csp::SetPresenceStatusRequest>;
using UserSessionInfosRequestHandler = LiveRequestHandler<csp::UserSessionInfosRequest>;
using DeleteUserSessionRequestHandler = LiveRequestHandler<csp::DeleteUserSessionRequest>;
using StartCallRequestHandler = LiveRequestHandler<csp::StartCallRequest>;
using EndCallRequestHandler = LiveRequestHandler<csp::EndCallRequest>;
using AcceptCallRequestHandler = LiveRequestHandler<csp::AcceptCallRequest>;
using SetRemoteControlEnabledRequestHandler = LiveRequestHandler<csp::SetRemoteControlEnabledRequest>;
using SetUserIntercomSummaryRequestHandler = LiveRequestHandler<csp::SetUserIntercomSummaryRequest>;
using UserIntercomSummariesRequestHandler = LiveRequestHandler<csp::UserIntercomSummariesRequest>;
using TransmitSvcVideoFrameRequestHandler = LiveRequestHandler<csp::TransmitSvcVideoFrameRequest>;
using TransmitVideoFrameRequestHandler = LiveRequestHandler<csp::TransmitVideoFrameRequest>;
using SendScreenVideoFrameRequestHandler = LiveRequestHandler<csp::SendScreenVideoFrameRequest>;
using KeyFrameForScreenSharingRequiredRequestHandler = LiveRequestHandler<csp::KeyFrameForScreenSharingRequiredRequest>;
using SendNudgeRequestHandler = LiveRequestHandler<csp::SendNudgeRequest>;
using BroadcastTextMessageRequestHandler = LiveRequestHandler<csp::BroadcastTextMessageRequest>;
using ClearChatHistoryRequestHandler = LiveRequestHandler<csp::ClearChatHistoryRequest>;
using TestPushNotificationRequestHandler = LiveRequestHandler<csp::TestPushNotificationRequest>;

} // namespace network_message_processor_impl
