/*
 * Registers the live request handlers in one static table that liveHandlers returns as a span. It
 * also builds the LiveScope those handlers work in from a handler's server, engine, user id and
 * session.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "TalmexServer.h"
#include "handlers/live/LiveRequestHandlers.h"

namespace network_message_processor_impl {

namespace {

// One handlerEntry per handler type; being static, the array outlives every span handed out over
// it.
const RequestHandlerTableEntry kLiveHandlers[] = {
    handlerEntry<SetUserSessionSettingsRequestHandler>(),
    handlerEntry<PresenceStatusesRequestHandler>(),
    handlerEntry<PingScoresRequestHandler>(),
    handlerEntry<PingTimesRequestHandler>(),
    handlerEntry<SetVoIPDeviceTokenRequestHandler>(),
    handlerEntry<SetPushNotificationEncryptionKeyRequestHandler>(),
    handlerEntry<SetIdleStateRequestHandler>(),
    handlerEntry<SetPresenceStatusRequestHandler>(),
    handlerEntry<UserSessionInfosRequestHandler>(),
    handlerEntry<DeleteUserSessionRequestHandler>(),
    handlerEntry<StartCallRequestHandler>(),
    handlerEntry<EndCallRequestHandler>(),
    handlerEntry<AcceptCallRequestHandler>(),
    handlerEntry<SetRemoteControlEnabledRequestHandler>(),
    handlerEntry<SetUserIntercomSummaryRequestHandler>(),
    handlerEntry<UserIntercomSummariesRequestHandler>(),
    handlerEntry<TransmitSvcVideoFrameRequestHandler>(),
    handlerEntry<TransmitVideoFrameRequestHandler>(),
    handlerEntry<SendScreenVideoFrameRequestHandler>(),
    handlerEntry<KeyFrameForScreenSharingRequiredRequestHandler>(),
    handlerEntry<SendNudgeRequestHandler>(),
    handlerEntry<BroadcastTextMessageRequestHandler>(),
    handlerEntry<ClearChatHistoryRequestHandler>(),
    handlerEntry<TestPushNotificationRequestHandler>(),
};

} // namespace

LiveScope liveScopeOf(const RequestHandler& handler)
{
    // The scope is filled from what the handler's accessors return at this call, in this order.
    return LiveScope{handler.server(), handler.engine(), handler.userId(), handler.userSession()};
}

// The table of the session, call, intercom, video and room-wide handlers.
std::span<const RequestHandlerTableEntry> liveHandlers()
{
    // The array converts implicitly to a span over all its entries.
    return kLiveHandlers;
}

} // namespace network_message_processor_impl
