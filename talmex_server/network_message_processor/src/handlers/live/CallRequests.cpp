#include "handlers/live/LiveRequests.h"

#include "CallManager.h"
#include "RemoteControlAccessKeeper.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "session/UserSession.h"

#include <algorithm>
#include <iterator>

namespace network_message_processor_impl {

bool isRoomMember(Engine* engine, qint64 roomId, qint64 userId)
{
    const QList<qint64> memberIds = engine->userToRoomRelationEngine()->getUserIdsByRoomId(roomId);
    return std::binary_search(memberIds.cbegin(), memberIds.cend(), userId);
}

std::unique_ptr<csp::StartCallResponse> answer(const LiveScope& scope, const csp::StartCallRequest& request)
{
    if (scope.session == nullptr)
        return std::make_unique<csp::StartCallResponse>(request.requestId(),
                                                        csp::ResponseError(QStringLiteral("Session not found")));
    // A call rings only a member of the room it is made in: the room is what
    // the caller's rights were checked against.
    if (!isRoomMember(scope.engine, request.roomId(), request.calleeUserId())) {
        return std::make_unique<csp::StartCallResponse>(
            request.requestId(), csp::ResponseError(QStringLiteral("The callee is not a member of the room")));
    }
    switch (scope.server->callManager()->startCall(scope.session, request.callId(), request.roomId(),
                                                  request.calleeUserId())) {
    case CallManager::StartOutcome::Ringing:
        break;
    case CallManager::StartOutcome::CallIdInUse:
        return std::make_unique<csp::StartCallResponse>(
            request.requestId(), csp::ResponseError(QStringLiteral("The call id is already in use")));
    case CallManager::StartOutcome::CalleeUnreachable:
        return std::make_unique<csp::StartCallResponse>(
            request.requestId(), csp::ResponseError(QStringLiteral("No network connection to the callee")));
    }
    return std::make_unique<csp::StartCallResponse>(request.requestId());
}

std::unique_ptr<csp::AcceptCallResponse> answer(const LiveScope& scope, const csp::AcceptCallRequest& request)
{
    // The call manager accepts only on behalf of the call's callee.
    if (scope.session != nullptr && !scope.server->callManager()->acceptCall(scope.session, request.callId())) {
        return std::make_unique<csp::AcceptCallResponse>(
            request.requestId(), csp::ResponseError(QStringLiteral("Network connection to the caller was lost")));
    }
    return std::make_unique<csp::AcceptCallResponse>(request.requestId());
}

std::unique_ptr<csp::EndCallResponse> answer(const LiveScope& scope, const csp::EndCallRequest& request)
{
    // The call manager ends only calls the session's user takes part in.
    if (scope.session != nullptr)
        scope.server->callManager()->endCall(scope.session, request.callId());
    return std::make_unique<csp::EndCallResponse>(request.requestId());
}

std::unique_ptr<csp::SetRemoteControlEnabledResponse> answer(const LiveScope& scope,
                                                             const csp::SetRemoteControlEnabledRequest& request)
{
    if (scope.session == nullptr)
        return std::make_unique<csp::SetRemoteControlEnabledResponse>(request.requestId());
    // A screen is shared in a room of the sharer's and controlled by members
    // of that room: grants elsewhere would tell any user of a room they have
    // no part in, and would let one session hold grants without end.
    const QList<qint64> memberIds = scope.engine->userToRoomRelationEngine()->getUserIdsByRoomId(request.roomId());
    if (!std::binary_search(memberIds.cbegin(), memberIds.cend(), scope.session->userId())) {
        return std::make_unique<csp::SetRemoteControlEnabledResponse>(
            request.requestId(), csp::ResponseError(QStringLiteral("Not a member of the room")));
    }
    // Users who are not members are left out of the grant.
    const QList<qint64> requested = request.enabledUserIds().values();
    QList<qint64> enabledMemberIds;
    std::set_intersection(requested.cbegin(), requested.cend(), memberIds.cbegin(), memberIds.cend(),
                          std::back_inserter(enabledMemberIds));
    if (!scope.session->remoteControlAccessKeeper()->setRemoteControlEnabled(request.roomId(), enabledMemberIds)) {
        return std::make_unique<csp::SetRemoteControlEnabledResponse>(
            request.requestId(), csp::ResponseError(QStringLiteral("Remote control may be granted in at most %1 "
                                                                   "rooms at once")
                                                        .arg(RemoteControlAccessKeeper::kMaxGrantedRooms)));
    }
    return std::make_unique<csp::SetRemoteControlEnabledResponse>(request.requestId());
}

} // namespace network_message_processor_impl
