#include "handlers/live/LiveRequests.h"

#include "IntercomSummaryManager.h"
#include "SvcVideoQualityManager.h"
#include "TalmexServer.h"
#include "TcpConnectionFinder.h"
#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "handlers/HandlerScope.h"
#include "permission_watchers/IntercomPermissionFilter.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <algorithm>

namespace network_message_processor_impl {

namespace {

// Whether two ascending room lists share a room.
bool shareRoom(const QList<qint64>& a, const QList<qint64>& b)
{
    auto i = a.cbegin();
    auto j = b.cbegin();
    while (i != a.cend() && j != b.cend()) {
        if (*i == *j)
            return true;
        if (*i < *j)
            ++i;
        else
            ++j;
    }
    return false;
}

// The sessions that watch the camera of the sender's session: members of a
// room the sender streams to that watch video in one of those rooms; the
// sender's own session only with its video echo on; no ending session.
QList<UserSession*> cameraReceivers(const LiveScope& scope)
{
    UserSession* sender = scope.session;
    const QList<qint64>& streamedRoomIds = sender->userIntercomSummary().peersToStreamCameraTo().roomIds();
    if (streamedRoomIds.isEmpty())
        return {};
    const bool isEchoed = sender->userSessionSettings().isVideoEchoEnabled();
    QList<UserSession*> receivers;
    for (UserSession* candidate : scope.server->userSessionPool()->allByRoomIds(streamedRoomIds)) {
        // An ending session watches nothing more.
        if ((candidate == sender && !isEchoed) || candidate->isEnding())
            continue;
        if (shareRoom(candidate->userIntercomSummary().peersToReceiveCameraFrom().roomIds(), streamedRoomIds))
            receivers.append(candidate);
    }
    return receivers;
}

// The connections of the sessions. A frame goes to them as one message,
// encoded once for all of them (TcpConnectionList::sendToClients), not once
// per connection.
TcpConnectionList sessionConnections(const LiveScope& scope, const QList<UserSession*>& sessions)
{
    TcpConnectionList connections;
    for (UserSession* session : sessions)
        connections.append(scope.server->tcpConnectionPool()->allByUserSessionId(session->userSessionId()));
    return connections;
}

} // namespace

std::unique_ptr<csp::SetUserIntercomSummaryResponse> answer(const LiveScope& scope,
                                                            const csp::SetUserIntercomSummaryRequest& request)
{
    if (scope.session != nullptr) {
        const UserIntercomSummary summary(
            scope.session->userId(), IntercomPeers(request.listenInRoomIds().values()),
            IntercomPeers(request.talkToRoomIds().values()), IntercomPeers(request.watchVideoInRoomIds().values()),
            IntercomPeers(request.streamVideoToRoomIds().values()));
        // Rooms the user may not use are dropped silently.
        scope.session->setUserIntercomSummary(filterUserIntercomSummaryByPermissions(scope.engine, summary));
    }
    return std::make_unique<csp::SetUserIntercomSummaryResponse>(request.requestId());
}

std::unique_ptr<csp::UserIntercomSummariesResponse> answer(const LiveScope& scope,
                                                           const csp::UserIntercomSummariesRequest& request)
{
    csp::UserIntercomSummaryList summaries;
    for (const qint64 userId :
         scope.engine->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(scope.requesterUserId)) {
        summaries.append(scope.server->intercomSummaryManager()->userIntercomSummary(userId));
    }
    return std::make_unique<csp::UserIntercomSummariesResponse>(request.requestId(), summaries);
}

std::unique_ptr<csp::TransmitSvcVideoFrameResponse> answer(const LiveScope& scope,
                                                           const csp::TransmitSvcVideoFrameRequest& request)
{
    if (scope.session != nullptr) {
        for (UserSession* receiver : cameraReceivers(scope)) {
            csp::SvcVideoFrameEvent event;
            receiver->svcVideoQualityManager()->sendSvcVideoFrameEvent(scope.session, request.svcVideoFrame(), &event);
            // Each receiving session has its own event (its numbering, its
            // layers), shared by the session's connections.
            if (!event.isNull())
                sessionConnections(scope, {receiver}).sendToClients(event);
        }
    }
    return std::make_unique<csp::TransmitSvcVideoFrameResponse>(request.requestId(), handlerNowUtcMillis());
}

std::unique_ptr<csp::TransmitVideoFrameResponse> answer(const LiveScope& scope,
                                                        const csp::TransmitVideoFrameRequest& request)
{
    if (scope.session != nullptr) {
        const QList<UserSession*> receivers = cameraReceivers(scope);
        if (!receivers.isEmpty())
            sessionConnections(scope, receivers)
                .sendToClients(csp::VideoFrameEvent(scope.session->userId(), request.videoFrame()));
    }
    return std::make_unique<csp::TransmitVideoFrameResponse>(request.requestId());
}

std::unique_ptr<csp::SendScreenVideoFrameResponse> answer(const LiveScope& scope,
                                                          const csp::SendScreenVideoFrameRequest& request)
{
    if (scope.session != nullptr) {
        TcpConnectionList connections = TcpConnectionFinder(scope.server).allByRoomId(request.roomId());
        if (!scope.session->userSessionSettings().isScreenSharingEchoEnabled())
            connections.removeAllByUserSessionId(scope.session->userSessionId());
        connections.sendToClients(csp::ScreenVideoFrameEvent(request.roomId(), scope.session->userId(),
                                                             request.screenVideoFrameData()));
    }
    return std::make_unique<csp::SendScreenVideoFrameResponse>(request.requestId());
}

std::unique_ptr<csp::KeyFrameForScreenSharingRequiredResponse> answer(
    const LiveScope& scope, const csp::KeyFrameForScreenSharingRequiredRequest& request)
{
    // Only a publisher in the named room is asked, and only for a member of
    // it: anybody else's screen is none of the requester's business.
    if (isRoomMember(scope.engine, request.roomId(), scope.requesterUserId)
        && isRoomMember(scope.engine, request.roomId(), request.screenPublisherUserId())) {
        TcpConnectionFinder(scope.server)
            .allByUserId(request.screenPublisherUserId())
            .sendToClients(csp::KeyFrameForScreenSharingRequiredEvent(request.roomId()));
    }
    return std::make_unique<csp::KeyFrameForScreenSharingRequiredResponse>(request.requestId());
}

} // namespace network_message_processor_impl
