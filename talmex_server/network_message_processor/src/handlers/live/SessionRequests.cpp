/*
 * Answers the requests that concern sessions. Some change the requester's own session; others read
 * presence, ping times and ping scores limited to the users the requester may see; the rest list a
 * user's sessions or end one. The setters share setOnOwnSession, which skips the change when the
 * session has gone and still answers without error. Visibility comes from sharing a room through
 * sessionsOfVisibleUsers; for presence, admins see every stored user instead.
 */
#include "handlers/live/LiveRequests.h"

#include "PresenceStatusManager.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "permission_watchers/Permission.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "session/UserSessionInfo.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QDebug>

#include <algorithm>

namespace network_message_processor_impl {

namespace {

// Runs the setter on the requester's session, when it still exists; the
// answer is NoError either way.
template <typename ResponseT, typename RequestT, typename Set>
std::unique_ptr<ResponseT> setOnOwnSession(const LiveScope& scope, const RequestT& request, Set set)
{
    // A request can arrive after its own session has ended; the change is then dropped, and the
    // client is not told.
    if (scope.session != nullptr)
        set(scope.session);
    return std::make_unique<ResponseT>(request.requestId());
}

// The sessions of the users who share a room with the requester (the
// requester among them when in a room), in ascending user order.
QList<UserSession*> sessionsOfVisibleUsers(const LiveScope& scope)
{
    return scope.server->userSessionPool()->allByUserIds(
        scope.engine->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(scope.requesterUserId));
}

// Ascending and without repeats, whatever the client sent.
QList<qint64> sortedUniqueIds(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    // std::unique removes only adjacent repeats, so the sort must come first: {5, 2, 5} sorts to
    // {2, 5, 5} and becomes {2, 5}.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

std::unique_ptr<csp::SetUserSessionSettingsResponse> answer(const LiveScope& scope,
                                                            const csp::SetUserSessionSettingsRequest& request)
{
    return setOnOwnSession<csp::SetUserSessionSettingsResponse>(
        scope, request, [&](UserSession* session) { session->setUserSessionSettings(request.userSessionSettings()); });
}

std::unique_ptr<csp::SetVoIPDeviceTokenResponse> answer(const LiveScope& scope,
                                                        const csp::SetVoIPDeviceTokenRequest& request)
{
    return setOnOwnSession<csp::SetVoIPDeviceTokenResponse>(
        scope, request, [&](UserSession* session) { session->setVoIpDeviceToken(request.voIPDeviceToken()); });
}

std::unique_ptr<csp::SetPushNotificationEncryptionKeyResponse> answer(
    const LiveScope& scope, const csp::SetPushNotificationEncryptionKeyRequest& request)
{
    return setOnOwnSession<csp::SetPushNotificationEncryptionKeyResponse>(scope, request, [&](UserSession* session) {
        session->setPushNotificationEncryptionKey(request.encryptionKey());
    });
}

std::unique_ptr<csp::SetIdleStateResponse> answer(const LiveScope& scope, const csp::SetIdleStateRequest& request)
{
    return setOnOwnSession<csp::SetIdleStateResponse>(
        scope, request, [&](UserSession* session) { session->setIdleState(request.isIdleState()); });
}

std::unique_ptr<csp::SetPresenceStatusResponse> answer(const LiveScope& scope,
                                                       const csp::SetPresenceStatusRequest& request)
{
    return setOnOwnSession<csp::SetPresenceStatusResponse>(scope, request, [&](UserSession* session) {
        // Presence goes to the server-wide manager keyed by user id, not into the session, yet it
        // is still skipped when the requester's session has gone.
        scope.server->presenceStatusManager()->setPresenceStatus(session->userId(), request.presenceStatus());
    });
}

std::unique_ptr<csp::PresenceStatusesResponse> answer(const LiveScope& scope,
                                                      const csp::PresenceStatusesRequest& request)
{
    const User requester = scope.engine->userEngine()->getUserByUserId(scope.requesterUserId);
    // A requester missing from storage gets an empty map and a logged error, not an error
    // response.
    if (requester.isNull()) {
        qCritical().noquote() << EngineUtil::userNotFoundText(scope.requesterUserId);
        return std::make_unique<csp::PresenceStatusesResponse>(request.requestId(), csp::PresenceStatusesByUserId());
    }
    // Admins may see every stored user; others see only those sharing a room. The requester is
    // added below, so a user in no room still gets their own status.
    FlatSet<qint64> candidates =
        requester.isAdmin()
            ? scope.engine->userEngine()->getAllUsers().userIds()
            : FlatSet<qint64>(scope.engine->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(
                  scope.requesterUserId));
    candidates.insert(scope.requesterUserId);
    QList<qint64> userIds = candidates.values();
    // An empty list in the request means all visible users.
    if (!request.userIds().isEmpty()) {
        const QList<qint64> asked = sortedUniqueIds(request.userIds());
        QList<qint64> both;
        // set_intersection needs both ranges ascending; it relies on values() giving the
        // candidates in order, while sortedUniqueIds orders the asked ids. Visible {1, 3, 7} and
        // asked {7, 2, 3, 3} become asked {2, 3, 7}, then both {3, 7}; the asked id 2 is dropped
        // without notice.
        std::set_intersection(userIds.cbegin(), userIds.cend(), asked.cbegin(), asked.cend(),
                              std::back_inserter(both));
        userIds = both;
    }
    csp::PresenceStatusesByUserId statuses;
    for (const qint64 userId : userIds)
        statuses.insert(userId, scope.server->presenceStatusManager()->finalPresenceStatus(userId));
    return std::make_unique<csp::PresenceStatusesResponse>(request.requestId(), statuses);
}

std::unique_ptr<csp::PingTimesResponse> answer(const LiveScope& scope, const csp::PingTimesRequest& request)
{
    PingTimes pingTimes;
    for (UserSession* session : sessionsOfVisibleUsers(scope))
        pingTimes.insert(session->userId(), session->pingTimes().lastSamples(request.maxPingTimesCount()));
    return std::make_unique<csp::PingTimesResponse>(request.requestId(), pingTimes);
}

std::unique_ptr<csp::PingScoresResponse> answer(const LiveScope& scope, const csp::PingScoresRequest& request)
{
    csp::PingScoresByUser scores;
    for (UserSession* session : sessionsOfVisibleUsers(scope)) {
        // Sessions with no open connection are left out of the scores, while the ping times above
        // include them.
        if (scope.server->tcpConnectionPool()->allByUserSessionId(session->userSessionId()).isEmpty())
            continue;
        scores.insert(session->userId(), session->pingTimes().score());
    }
    return std::make_unique<csp::PingScoresResponse>(request.requestId(), scores);
}

std::unique_ptr<csp::UserSessionInfosResponse> answer(const LiveScope& scope,
                                                      const csp::UserSessionInfosRequest& request)
{
    csp::UserSessionInfos infos;
    // The asked user id is echoed back with the list; an id with no sessions gives an empty list.
    for (UserSession* session : scope.server->userSessionPool()->allByUserId(request.userId()))
        infos.append(toUserSessionInfo(session));
    return std::make_unique<csp::UserSessionInfosResponse>(request.requestId(), request.userId(), infos);
}

std::unique_ptr<csp::DeleteUserSessionResponse> answer(const LiveScope& scope,
                                                       const csp::DeleteUserSessionRequest& request)
{
    const User requester = scope.engine->userEngine()->getUserByUserId(scope.requesterUserId);
    // The request names the session by its id hash rather than by the session id.
    UserSession* session = scope.server->userSessionPool()->findByUserSessionIdHash(request.userSessionIdHash());
    // An unknown or already ended session is answered as success, so deleting twice gives no
    // error.
    if (session == nullptr)
        return std::make_unique<csp::DeleteUserSessionResponse>(request.requestId());
    // Users may end their own sessions; ending another user's session needs the requester to be an
    // admin, or Permission::denied() is sent back.
    if (session->userId() != scope.requesterUserId && !requester.isAdmin()) {
        return std::make_unique<csp::DeleteUserSessionResponse>(request.requestId(),
                                                                csp::ResponseError(Permission::denied().toString()));
    }
    // The answer reaches the connection once the session's end is stored,
    // before the session (and with it its connections) goes.
    session->endWithItsSnapshot();
    return std::make_unique<csp::DeleteUserSessionResponse>(request.requestId());
}

} // namespace network_message_processor_impl
