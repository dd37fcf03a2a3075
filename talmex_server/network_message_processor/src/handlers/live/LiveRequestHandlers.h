/*
 * Gives every live request its own handler class, each a final and empty subclass of one template.
 * The template's handle() gathers a LiveScope through liveScopeOf and passes it, with the stored
 * request, to answer(). The compiler picks the answer() overload from the request's static type.
 * So adding a live request takes its answer() overload in LiveRequests.h plus one more subclass
 * here. The response is built as a unique_ptr and handed to the caller of handle() as a raw
 * pointer.
 */
#pragma once

#include "RequestHandler.h"
#include "handlers/live/LiveRequests.h"

// The handlers of the session, call, intercom, video and room-wide requests:
// each answers at once with the answer() of its request.
namespace network_message_processor_impl {

// Called anew in each handle() rather than kept in a member, so the server, engine, requester id
// and requester session are gathered when the request is answered.
LiveScope liveScopeOf(const RequestHandler& handler);

// RequestT chooses two things: the base, which holds the request as m_request, and, through
// overload resolution, the answer() that handle() calls. A RequestT with no matching answer()
// overload fails to compile here.
template <typename RequestT>
class LiveRequestHandler : public RequestHandlerOf<RequestT> {
public:
    using RequestHandlerOf<RequestT>::RequestHandlerOf;

    client_server_protocol::Response* handle() override
    {
        // this-> is needed because m_request lives in a dependent base class; release() gives up
        // the unique_ptr, so the caller of handle() owns and must free the response.
        return answer(liveScopeOf(*this), this->m_request).release();
    }
};

// Inheriting constructors leave each subclass with nothing but its request type; final keeps the
// handler set closed to further derivation.
class SetUserSessionSettingsRequestHandler final : public LiveRequestHandler<csp::SetUserSessionSettingsRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class PresenceStatusesRequestHandler final : public LiveRequestHandler<csp::PresenceStatusesRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class PingScoresRequestHandler final : public LiveRequestHandler<csp::PingScoresRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class PingTimesRequestHandler final : public LiveRequestHandler<csp::PingTimesRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class SetVoIPDeviceTokenRequestHandler final : public LiveRequestHandler<csp::SetVoIPDeviceTokenRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class SetPushNotificationEncryptionKeyRequestHandler final
    : public LiveRequestHandler<csp::SetPushNotificationEncryptionKeyRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class SetIdleStateRequestHandler final : public LiveRequestHandler<csp::SetIdleStateRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class SetPresenceStatusRequestHandler final : public LiveRequestHandler<csp::SetPresenceStatusRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class UserSessionInfosRequestHandler final : public LiveRequestHandler<csp::UserSessionInfosRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class DeleteUserSessionRequestHandler final : public LiveRequestHandler<csp::DeleteUserSessionRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class StartCallRequestHandler final : public LiveRequestHandler<csp::StartCallRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class EndCallRequestHandler final : public LiveRequestHandler<csp::EndCallRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class AcceptCallRequestHandler final : public LiveRequestHandler<csp::AcceptCallRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class SetRemoteControlEnabledRequestHandler final : public LiveRequestHandler<csp::SetRemoteControlEnabledRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class SetUserIntercomSummaryRequestHandler final : public LiveRequestHandler<csp::SetUserIntercomSummaryRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class UserIntercomSummariesRequestHandler final : public LiveRequestHandler<csp::UserIntercomSummariesRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class TransmitSvcVideoFrameRequestHandler final : public LiveRequestHandler<csp::TransmitSvcVideoFrameRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class TransmitVideoFrameRequestHandler final : public LiveRequestHandler<csp::TransmitVideoFrameRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class SendScreenVideoFrameRequestHandler final : public LiveRequestHandler<csp::SendScreenVideoFrameRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class KeyFrameForScreenSharingRequiredRequestHandler final
    : public LiveRequestHandler<csp::KeyFrameForScreenSharingRequiredRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

// The handlers from here on reach the room-wide answers, which act on a room's members or on many
// sessions rather than only on the requester's own session.
class SendNudgeRequestHandler final : public LiveRequestHandler<csp::SendNudgeRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class BroadcastTextMessageRequestHandler final : public LiveRequestHandler<csp::BroadcastTextMessageRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class ClearChatHistoryRequestHandler final : public LiveRequestHandler<csp::ClearChatHistoryRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

class TestPushNotificationRequestHandler final : public LiveRequestHandler<csp::TestPushNotificationRequest> {
public:
    using LiveRequestHandler::LiveRequestHandler;
};

} // namespace network_message_processor_impl
