/*
 * Answers the requests aimed at a room or at many sessions at once. A nudge goes out as events to
 * the named members' connections and as push notifications, and a chat history is cleared through
 * the room engine. A test push is built for each chosen session that holds a device token. Each
 * answer carries only the request id, and any events or pushes are sent before it is returned.
 */
#include "handlers/live/LiveRequests.h"

#include "TalmexServer.h"
#include "TcpConnectionFinder.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "push_notification_sender/PushNotificationSender.h"
#include "push_payload/PushNotificationBuilders.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnectionList.h"

#include <algorithm>

namespace network_message_processor_impl {

std::unique_ptr<csp::SendNudgeResponse> answer(const LiveScope& scope, const csp::SendNudgeRequest& request)
{
    // std::binary_search below rests on this member list being in ascending order; the list serves
    // only to filter who gets the event.
    const QList<qint64> memberIds = scope.engine->userToRoomRelationEngine()->getUserIdsByRoomId(request.roomId());
    const TcpConnectionFinder finder(scope.server);
    // Ids that are not members of the room get no event. An id listed twice is searched twice and
    // so gets the event twice.
    for (const qint64 userId : request.userIds()) {
        if (std::binary_search(memberIds.cbegin(), memberIds.cend(), userId))
            finder.allByUserId(userId).sendToClients(csp::NudgeEvent(request.roomId(), scope.requesterUserId));
    }
    // Receives request.userIds() as sent, not the member-filtered ids used for the events above.
    sendNudgePushNotifications(scope.server, request.roomId(), scope.requesterUserId, request.userIds());
    return std::make_unique<csp::SendNudgeResponse>(request.requestId());
}

std::unique_ptr<csp::BroadcastTextMessageResponse> answer(const LiveScope&,
                                                          const csp::BroadcastTextMessageRequest& request)
{
    return std::make_unique<csp::BroadcastTextMessageResponse>(request.requestId());
}

std::unique_ptr<csp::ClearChatHistoryResponse> answer(const LiveScope& scope,
                                                      const csp::ClearChatHistoryRequest& request)
{
    // Cleared in the pass that answers, so the answer leaves only once the
    // clearing is committed: a clearing answered as done survives a stop or
    // a crash right after it, and one that the storage refuses (another
    // process locking the database, a full disk) is answered with the
    // storage failure and clears nothing, for the client to ask again.
    scope.engine->roomEngine()->clearChatHistory(request.roomId(),
                                                 request.toLocalTimeTopLevelTextMessageCreatedTimeRange());
    return std::make_unique<csp::ClearChatHistoryResponse>(request.requestId());
}

std::unique_ptr<csp::TestPushNotificationResponse> answer(const LiveScope& scope,
                                                          const csp::TestPushNotificationRequest& request)
{
    UserSessionPool* pool = scope.server->userSessionPool();
    // SenderOnly limits the test to the requester's own sessions; any other target takes every
    // session in the pool.
    const QList<UserSession*> sessions = request.target() == csp::TestPushNotificationRequest::SenderOnly
                                             ? pool->allByUserId(scope.requesterUserId)
                                             : pool->all();
    QList<TextMessagePushNotification> notifications;
    for (UserSession* session : sessions) {
        // A session with no device token has nowhere to be pushed. If no session has one, nothing
        // is sent and the answer is the same.
        if (session->clientDeviceToken().isEmpty())
            continue;
        TextMessagePushNotification notification;
        notification.m_clientType = session->clientType();
        notification.m_title = QStringLiteral("Test Notification");
        notification.m_body = QStringLiteral("This is test push notification");
        notification.m_deviceToken = session->clientDeviceToken();
        notification.m_badge = 0;
        notification.m_serverId = scope.engine->serverPropertyEngine()->getTalmexServerId();
        // The user, room and message ids are -1 and the badge 0, as the test carries no user, room
        // or message of its own.
        notification.m_userId = -1;
        notification.m_roomId = -1;
        notification.m_textMessageId = -1;
        // The certificate flag and encryption key come from each session rather than being shared
        // across the notifications.
        notification.m_isClientSignedByProductionCertificate = session->isClientSignedByProductionCertificate();
        notification.m_encryptionKey = session->pushNotificationEncryptionKey();
        notifications.append(notification);
    }
    // All notifications are built first, so sending never runs while the session list is still
    // being walked.
    for (const TextMessagePushNotification& notification : notifications)
        scope.server->pushNotificationSender()->sendTextMessagePushNotification(notification);
    return std::make_unique<csp::TestPushNotificationResponse>(request.requestId());
}

} // namespace network_message_processor_impl
