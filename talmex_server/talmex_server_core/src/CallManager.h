#pragma once

#include "ManagerClocks.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class GreenTimer;
class TalmexServer;
class TcpConnection;
class UserSession;

namespace client_server_protocol {
class CallEndReason;
}

// The signalling state of one-to-one calls: a call is registered when the
// caller's client starts it and at least one session of the callee rings
// (by an event on a live connection, else by a push to the phone); one
// session of the callee accepts it; either side ends it, or it ends as
// unanswered after 60 s. Both sides' sessions are told what happened. Audio
// and video never pass through here. Main thread only.
class CallManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTickMillis = 1000;
    static constexpr qint64 kUnansweredMillis = 60000;

    enum class StartOutcome { Ringing, CallIdInUse, CalleeUnreachable };

    explicit CallManager(TalmexServer* server);
    ~CallManager() override;

    // Rings every session of the callee; Ringing (and the call registered)
    // when at least one of them was reached. A call id that a call still
    // held carries is refused: accepting and ending find a call by its id.
    StartOutcome startCall(UserSession* callerSession, const QByteArray& callId, qint64 roomId,
                           qint64 calleeUserId);
    // True when the call is accepted at the end (also when it already was).
    // Only a session of the callee's user may accept.
    bool acceptCall(UserSession* calleeSession, const QByteArray& callId);
    // Ends the call on behalf of the session's user: a cancel by the caller,
    // a decline by the callee, a hang-up of an accepted call by either.
    void endCall(UserSession* session, const QByteArray& callId);
    // Ends every call made in the room (it was deleted): both sides'
    // sessions that know of the call are told the remote end ended it.
    void endCallsOfRoom(qint64 roomId);

    // The clock that dates calls (UTC); for tests.
    void setClocks(const ManagerClocks& clocks) { m_clocks = clocks; }
    // The timer's work: unanswered calls end, ended calls are removed.
    void onTimerTimeout();
    // Number of calls still held (ringing, accepted, or ended and not yet
    // removed).
    int callCount() const { return int(m_calls.size()); }

private:
    enum class CallState { Ringing = 0, Accepted = 1, Ended = 2 };

    struct CallParticipant {
        qint64 m_userId = 0;
        QByteArray m_userSessionId;
    };

    struct Call {
        QByteArray m_callId;
        qint64 m_startedUtcMillis = 0;
        CallState m_state = CallState::Ringing;
        qint64 m_roomId = 0;
        CallParticipant m_caller;
        CallParticipant m_callee;
    };

    Call* findCall(const QByteArray& callId);
    TcpConnection* findTcpConnection(const QByteArray& userSessionId) const;
    bool sendIncomingCallEvent(const Call& call, UserSession* calleeSession);
    bool sendIncomingCallPushNotification(const Call& call, UserSession* calleeSession);
    bool sendCallAcceptedEvent(const Call& call);
    void sendCallEndedEvent(const QByteArray& userSessionId, const QByteArray& callId,
                            const client_server_protocol::CallEndReason& reason);
    void sendCallEndedEventToUser(qint64 userId, const QByteArray& callId,
                                  const client_server_protocol::CallEndReason& reason,
                                  const QByteArray& exceptUserSessionId = QByteArray());
    void endUnacceptedCall(Call& call, UserSession* session);
    void endUnansweredCalls();
    void removeEndedCalls();
    bool hasUserSession(const QByteArray& userSessionId) const;

    TalmexServer* m_server;
    QList<Call> m_calls;
    GreenTimer* m_timer;
    ManagerClocks m_clocks;
};
