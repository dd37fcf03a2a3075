/*
 * Tracks one-to-one call signalling in a list of calls looked up by call id. startCall rings each
 * session of the callee, by an event on its TCP connection or else by a push, and keeps the call
 * only if one rang; acceptCall tells the caller's session and stops the callee's other sessions
 * ringing; endCall and endCallsOfRoom send CallEndedEvents with a reason per side and mark calls
 * Ended. A one-second timer ends calls still ringing past the unanswered limit and then drops
 * ended calls, which frees their ids.
 */
#include "CallManager.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "messages/CallAndEntityEventMessages.h"
#include "options/PushNotificationOptions.h"
#include "prime/GreenTimer.h"
#include "prime/StringUtil.h"
#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/PushNotificationSender.h"
#include "push_payload/PushNotificationBuilders.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "user/User.h"

#include <QDebug>

using client_server_protocol::CallAcceptedEvent;
using client_server_protocol::CallEndedEvent;
using client_server_protocol::CallEndReason;
using client_server_protocol::IncomingCallEvent;

namespace {

QString callHex(const QByteArray& bytes)
{
    return StringUtil::hexForLog(bytes);
}

QString callIdLine(const QByteArray& callId)
{
    return QStringLiteral("\n  callId: ") + callHex(callId);
}

QString callPartyLine(const char* label, qint64 userId, const QByteArray& userSessionId)
{
    // Gives lines such as "caller: 42, session: " followed by the session id in hex.
    return QStringLiteral("\n  %1: %2, session: %3")
        .arg(QLatin1String(label), QString::number(userId), callHex(userSessionId));
}

} // namespace

CallManager::CallManager(TalmexServer* server) : QObject(server), m_server(server), m_timer(new GreenTimer(this))
{
    // The timer runs from construction every kTickMillis (1000 ms) and, as a child of this object,
    // goes with it.
    m_timer->setInterval(kTickMillis);
    QObject::connect(m_timer, &GreenTimer::timeout, this, &CallManager::onTimerTimeout);
    m_timer->start();
}

CallManager::~CallManager() = default;

CallManager::StartOutcome CallManager::startCall(UserSession* callerSession, const QByteArray& callId, qint64 roomId,
                                                 qint64 calleeUserId)
{
    qDebug().noquote() << QStringLiteral("Start call request received") + callIdLine(callId)
            + callPartyLine("caller", callerSession->userId(), callerSession->userSessionId())
            + QStringLiteral("\n  callee: ") + QString::number(calleeUserId) + QLatin1Char('\n');
    // An ended call waiting for the timer's sweep gives its id up at once.
    m_calls.removeIf(
        [&callId](const Call& call) { return call.m_state == CallState::Ended && call.m_callId == callId; });
    // After the purge only a ringing or accepted call can still hold the id.
    if (findCall(callId)) {
        qWarning().noquote() << QStringLiteral("Start call refused: the call id is in use") + callIdLine(callId);
        return StartOutcome::CallIdInUse;
    }
    Call call;
    call.m_callId = callId;
    // The start time comes from m_clocks, which tests can replace; the unanswered limit is
    // measured from it.
    call.m_startedUtcMillis = m_clocks.utcMillis();
    call.m_state = CallState::Ringing;
    call.m_roomId = roomId;
    call.m_caller.m_userId = callerSession->userId();
    call.m_caller.m_userSessionId = callerSession->userSessionId();
    // The callee's session id stays empty until one of its sessions accepts.
    call.m_callee.m_userId = calleeUserId;

    bool isReached = false;
    const QList<UserSession*> calleeSessions = m_server->userSessionPool()->allByUserId(calleeUserId);
    // Every session is tried, not only up to the first success, so all of the callee's devices
    // ring.
    for (UserSession* calleeSession : calleeSessions) {
        if (sendIncomingCallEvent(call, calleeSession))
            isReached = true;
    }
    // An unreached call is never stored, so its id stays free and nothing is left for the timer.
    if (!isReached)
        return StartOutcome::CalleeUnreachable;
    m_calls.append(call);
    return StartOutcome::Ringing;
}

bool CallManager::acceptCall(UserSession* calleeSession, const QByteArray& callId)
{
    qDebug().noquote() << QStringLiteral("Accept call request received") + callIdLine(callId)
            + callPartyLine("callee", calleeSession->userId(), calleeSession->userSessionId());
    Call* call = findCall(callId);
    if (!call)
        return false;
    // Ringing the callee's sessions does not make anybody else a party to
    // the call.
    if (calleeSession->userId() != call->m_callee.m_userId) {
        qWarning().noquote() << QStringLiteral("Accept call refused: the session's user is not the callee")
                + callIdLine(callId);
        return false;
    }
    // Only a ringing call changes state; an accepted one just returns true, whichever callee
    // session accepted it, and an ended one false.
    if (call->m_state == CallState::Ringing) {
        // If the caller's session has no connection, the call is marked Ended here and no event
        // goes to any session.
        if (sendCallAcceptedEvent(*call)) {
            // The callee's other sessions stop ringing; the accepting session is skipped.
            sendCallEndedEventToUser(calleeSession->userId(), callId, CallEndReason::AnsweredElsewhere,
                                     calleeSession->userSessionId());
            call->m_state = CallState::Accepted;
            // From now on hang-ups and room deletion reach only this session of the callee.
            call->m_callee.m_userSessionId = calleeSession->userSessionId();
        } else {
            call->m_state = CallState::Ended;
        }
    }
    return call->m_state == CallState::Accepted;
}

void CallManager::endCall(UserSession* session, const QByteArray& callId)
{
    qDebug().noquote() << QStringLiteral("End call command received") + callIdLine(callId)
            + callPartyLine("userId", session->userId(), session->userSessionId());
    Call* call = findCall(callId);
    if (!call) {
        qDebug().noquote() << QStringLiteral("Call not found") + callIdLine(callId);
        return;
    }
    const bool isCaller = session->userId() == call->m_caller.m_userId;
    // An ended call skips the check, since the switch does nothing for it.
    if (call->m_state != CallState::Ended && !isCaller && session->userId() != call->m_callee.m_userId) {
        qWarning().noquote() << QStringLiteral("End call refused: the session's user takes no part in the call")
                + callIdLine(callId);
        return;
    }
    switch (call->m_state) {
    case CallState::Ringing:
        endUnacceptedCall(*call, session);
        break;
    case CallState::Accepted:
        // Only the other side is told: the caller hanging up sends RemoteEnded to the callee
        // session that accepted, and the caller's own session gets nothing.
        sendCallEndedEvent(isCaller ? call->m_callee.m_userSessionId : call->m_caller.m_userSessionId, callId,
                           CallEndReason::RemoteEnded);
        // Marked, not removed: the timer's sweep removes it, or a new start with the same id does
        // at once.
        call->m_state = CallState::Ended;
        break;
    case CallState::Ended:
        break;
    }
}

void CallManager::endCallsOfRoom(qint64 roomId)
{
    for (Call& call : m_calls) {
        if (call.m_roomId != roomId || call.m_state == CallState::Ended)
            continue;
        qDebug().noquote() << QStringLiteral("Call ended: its room was deleted") + callIdLine(call.m_callId);
        // The caller's starting session is told in both states.
        sendCallEndedEvent(call.m_caller.m_userSessionId, call.m_callId, CallEndReason::RemoteEnded);
        // An accepted call reaches the one accepting session; a ringing one reaches every callee
        // session.
        if (call.m_state == CallState::Accepted)
            sendCallEndedEvent(call.m_callee.m_userSessionId, call.m_callId, CallEndReason::RemoteEnded);
        else
            sendCallEndedEventToUser(call.m_callee.m_userId, call.m_callId, CallEndReason::RemoteEnded);
        call.m_state = CallState::Ended;
    }
}

void CallManager::onTimerTimeout()
{
    // Unanswered calls are ended and removed first; the sweep then drops calls already marked
    // Ended.
    endUnansweredCalls();
    removeEndedCalls();
}

CallManager::Call* CallManager::findCall(const QByteArray& callId)
{
    // Linear search, first match; ended calls waiting for the sweep are found too.
    for (Call& call : m_calls) {
        if (call.m_callId == callId)
            return &call;
    }
    return nullptr;
}

TcpConnection* CallManager::findTcpConnection(const QByteArray& userSessionId) const
{
    const TcpConnectionList connections = m_server->tcpConnectionPool()->allByUserSessionId(userSessionId);
    // A session with several connections gets events on the first one only.
    return connections.isEmpty() ? nullptr : connections.constFirst();
}

bool CallManager::hasUserSession(const QByteArray& userSessionId) const
{
    // An empty id counts as no session without a pool lookup.
    return !userSessionId.isEmpty() && m_server->userSessionPool()->findByUserSessionId(userSessionId);
}

bool CallManager::sendIncomingCallEvent(const Call& call, UserSession* calleeSession)
{
    // An ending session rings neither on its connection nor by a push.
    if (calleeSession->isEnding())
        return false;
    TcpConnection* connection = findTcpConnection(calleeSession->userSessionId());
    // Without a live connection the session can still ring by push, and that result decides
    // whether it counts as reached.
    if (!connection)
        return sendIncomingCallPushNotification(call, calleeSession);
    connection->sendToClient(IncomingCallEvent(call.m_callId, call.m_roomId, call.m_caller.m_userId));
    qDebug().noquote() << QStringLiteral("Incoming call event sent") + callIdLine(call.m_callId)
            + callPartyLine("caller", call.m_caller.m_userId, call.m_caller.m_userSessionId)
            + callPartyLine("callee", call.m_callee.m_userId, calleeSession->userSessionId());
    return true;
}

bool CallManager::sendIncomingCallPushNotification(const Call& call, UserSession* calleeSession)
{
    const QString token = calleeSession->incomingCallPushToken();
    // Without a push token this session cannot be reached by push.
    if (token.isEmpty())
        return false;
    Engine* engine = m_server->engine();
    // A push that cannot go out does not ring anybody: the caller is told
    // that the callee cannot be reached.
    if (!engine->serverPropertyEngine()->getPushNotificationOptions().isPushNotificationsEnabled())
        return false;
    const IncomingCallPushNotification notification = buildIncomingCallPushNotification(
        calleeSession->clientType(), engine, token, call.m_callId, call.m_roomId, call.m_caller.m_userId,
        call.m_callee.m_userId, calleeSession->isClientSignedByProductionCertificate(),
        calleeSession->pushNotificationEncryptionKey());
    // True once handed to the sender; delivery is not awaited, and the call counts as ringing.
    m_server->pushNotificationSender()->sendIncomingCallPushNotification(notification);
    return true;
}

bool CallManager::sendCallAcceptedEvent(const Call& call)
{
    // Only the caller session recorded in startCall is told.
    TcpConnection* connection = findTcpConnection(call.m_caller.m_userSessionId);
    if (!connection)
        return false;
    connection->sendToClient(CallAcceptedEvent(call.m_callId));
    qDebug().noquote() << QStringLiteral("Call accepted event sent") + callIdLine(call.m_callId)
            + callPartyLine("caller", call.m_caller.m_userId, call.m_caller.m_userSessionId)
            + QStringLiteral("\n  callee: ") + QString::number(call.m_callee.m_userId);
    return true;
}

void CallManager::sendCallEndedEvent(const QByteArray& userSessionId, const QByteArray& callId,
                                     const CallEndReason& reason)
{
    const QString lines = QStringLiteral("\n  callId:  ") + callHex(callId) + QStringLiteral("\n  reason:  ")
        + reason.name() + QStringLiteral("\n  session: ") + callHex(userSessionId);
    TcpConnection* connection = findTcpConnection(userSessionId);
    // No push here: a session without a connection misses the event, with only a warning.
    if (!connection) {
        qWarning().noquote() << QStringLiteral("Unable to send CallEndedEvent (connection not found)") + lines;
        return;
    }
    connection->sendToClient(CallEndedEvent(callId, reason));
    qDebug().noquote() << QStringLiteral("Call ended event sent") + lines;
}

void CallManager::sendCallEndedEventToUser(qint64 userId, const QByteArray& callId, const CallEndReason& reason,
                                           const QByteArray& exceptUserSessionId)
{
    const QList<UserSession*> sessions = m_server->userSessionPool()->allByUserId(userId);
    for (UserSession* session : sessions) {
        // The acting session is skipped, so it is not told of its own answer or decline.
        if (session->userSessionId() != exceptUserSessionId)
            sendCallEndedEvent(session->userSessionId(), callId, reason);
    }
}

void CallManager::endUnacceptedCall(Call& call, UserSession* session)
{
    // A cancel by the caller: every callee session is told Canceled, the caller's own session
    // nothing.
    if (session->userId() == call.m_caller.m_userId) {
        sendCallEndedEventToUser(call.m_callee.m_userId, call.m_callId, CallEndReason::Canceled);
    } else {
        // A decline: the callee's other sessions hear DeclinedElsewhere, the caller's session
        // Declined, the declining session nothing.
        sendCallEndedEventToUser(session->userId(), call.m_callId, CallEndReason::DeclinedElsewhere,
                                 session->userSessionId());
        sendCallEndedEvent(call.m_caller.m_userSessionId, call.m_callId, CallEndReason::Declined);
    }
    call.m_state = CallState::Ended;
}

void CallManager::endUnansweredCalls()
{
    const qint64 now = m_clocks.utcMillis();
    for (qsizetype i = 0; i < m_calls.size();) {
        // A copy, since removeAt would leave a reference dangling.
        const Call call = m_calls.at(i);
        // Strictly greater: a call started at 1000 still rings at 61000 and ends at the first tick
        // after it, up to a tick late.
        if (call.m_state == CallState::Ringing && now > call.m_startedUtcMillis + kUnansweredMillis) {
            sendCallEndedEvent(call.m_caller.m_userSessionId, call.m_callId, CallEndReason::Unanswered);
            sendCallEndedEventToUser(call.m_callee.m_userId, call.m_callId, CallEndReason::Unanswered);
            // Removed at once instead of marked Ended, so the index stays put for the next entry.
            m_calls.removeAt(i);
        } else {
            ++i;
        }
    }
}

void CallManager::removeEndedCalls()
{
    // An accepted call whose two sessions are both gone can never be ended
    // by an EndCallRequest any more.
    m_calls.removeIf([this](const Call& call) {
        // Accepted calls dropped here get no event; the removal rests only on neither recorded
        // session being in the pool.
        return call.m_state == CallState::Ended
            || (call.m_state == CallState::Accepted && !hasUserSession(call.m_caller.m_userSessionId)
                && !hasUserSession(call.m_callee.m_userSessionId));
    });
}
