/*
 * Drives the server's call manager through real client connections and checks which call
 * signalling events each client receives. The fixture gives a caller, a callee with two desktop
 * sessions and an uninvolved user one connected test client each. The manager's clock is replaced
 * by m_utcMillis, so call ages move only when a test changes that field, while advanceTimerClock
 * and onTimerTimeout drive its ticks. An ended call stays counted until the next tick, which is
 * why many tests tick before checking callCount. endReasons turns each client's call messages into
 * one integer, always in the order caller, callee 1, callee 2, stranger.
 */
#include "ManagerServerFixture.h"

#include "CallManager.h"
#include "TalmexServer.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "messages/CallAndEntityEventMessages.h"
#include "options/PushNotificationOptions.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"

using client_server_protocol::CallAcceptedEvent;
using client_server_protocol::CallEndedEvent;
using client_server_protocol::CallEndReason;
using client_server_protocol::IncomingCallEvent;

namespace {

// An opaque call id that every start, accept and end in these tests shares; nothing reads its
// bytes.
const QByteArray kCallId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
// Room id given to startCall; in DeletingARoomEndsItsCalls it carries the call that must outlive
// the deletion of another room.
constexpr qint64 kCallRoomId = 42;
// Start value of the fake UTC clock; tests add CallManager::kUnansweredMillis and single
// milliseconds to it to step across the unanswered limit.
constexpr qint64 kCallStartUtcMillis = 1700000000000;
// What a client got: nothing, or something other than one CallEndedEvent.
constexpr int kNoCallMessage = -1;
// Both markers sit in the same list as CallEndReason values, so each must differ from every reason
// value.
constexpr int kOtherCallMessages = -2;

// A caller with one desktop session and a callee with two, each with a
// client; a third user who takes no part in the call.
class CallManagerTest : public ManagerServerFixture {
protected:
    void SetUp() override
    {
        // The base fixture must be set up first; startManagerServer then needs it before any user
        // or session exists.
        ManagerServerFixture::SetUp();
        startManagerServer();
        m_callerId = createUser(QStringLiteral("caller"));
        m_calleeId = createUser(QStringLiteral("callee"));
        m_strangerId = createUser(QStringLiteral("stranger"));
        // Sessions need their users, and connectClient needs the session it attaches to, so the
        // order below cannot change.
        m_callerSession = createSession(m_callerId, ClientType::Windows);
        m_calleeSession1 = createSession(m_calleeId, ClientType::Windows);
        m_calleeSession2 = createSession(m_calleeId, ClientType::MacOS);
        m_strangerSession = createSession(m_strangerId, ClientType::Windows);
        m_caller = connectClient(m_callerSession);
        m_callee1 = connectClient(m_calleeSession1);
        m_callee2 = connectClient(m_calleeSession2);
        m_stranger = connectClient(m_strangerSession);
        ManagerClocks clocks;
        // The lambda reads m_utcMillis at every call, so a later change to the field is seen by
        // the manager at once.
        clocks.m_utcMillis = [this] { return m_utcMillis; };
        callManager()->setClocks(clocks);
    }

    CallManager* callManager() const { return m_server->callManager(); }

    bool startCall()
    {
        // Only Ringing counts as success; CalleeUnreachable and CallIdInUse both give false.
        return callManager()->startCall(m_callerSession, kCallId, kCallRoomId, m_calleeId)
            == CallManager::StartOutcome::Ringing;
    }

    // Starts the call and takes the incoming-call events off both callee clients.
    void startRingingCall()
    {
        // ASSERT_* in a void helper returns from the helper only; the calling test goes on after a
        // failed assertion here.
        ASSERT_TRUE(startCall());
        // Both callee sessions must ring; taking their events leaves endReasons with a clean
        // slate.
        for (SessionTestClient* callee : {m_callee1, m_callee2})
            ASSERT_FALSE(takeMessage<IncomingCallEvent>(callee).isNull());
    }

    void startAcceptedCall()
    {
        // Callee 1 accepts; the caller is told, and callee 2, the other ringing session, gets a
        // CallEndedEvent, which is taken here so it does not show up later.
        startRingingCall();
        ASSERT_TRUE(callManager()->acceptCall(m_calleeSession1, kCallId));
        ASSERT_FALSE(takeMessage<CallAcceptedEvent>(m_caller).isNull());
        ASSERT_FALSE(takeMessage<CallEndedEvent>(m_callee2).isNull());
    }

    // The call signalling messages the client was sent since the last look
    // (session lists, presence and keys go to clients too).
    QList<SessionTestClient::MessagePtr> callMessages(SessionTestClient* client)
    {
        // receivedMessages gives what arrived since the last look, so calling this consumes those
        // messages.
        QList<SessionTestClient::MessagePtr> messages = receivedMessages(client);
        // Keeps only the three call event types and drops every other message.
        messages.removeIf([](const SessionTestClient::MessagePtr& message) {
            return message->type() != IncomingCallEvent::kType && message->type() != CallAcceptedEvent::kType
                && message->type() != CallEndedEvent::kType;
        });
        return messages;
    }

    // Per client (caller, callee 1, callee 2, stranger): the reason of the
    // one CallEndedEvent it got, or kNoCallMessage / kOtherCallMessages.
    QList<int> endReasons()
    {
        QList<int> reasons;
        // The client order fixes the index meaning of the returned list; every expectation list
        // below uses the same order.
        for (SessionTestClient* client : {m_caller, m_callee1, m_callee2, m_stranger}) {
            const QList<SessionTestClient::MessagePtr> messages = callMessages(client);
            // For example, a client that got an IncomingCallEvent and then a CallEndedEvent has
            // two call messages and yields kOtherCallMessages, not the reason.
            if (messages.isEmpty()) {
                reasons.append(kNoCallMessage);
            } else if (messages.size() == 1 && messages.constFirst()->type() == CallEndedEvent::kType) {
                const auto& event = static_cast<const CallEndedEvent&>(*messages.constFirst());
                // A failed id check marks the test failed but still appends the reason.
                EXPECT_EQ(event.callId(), kCallId);
                reasons.append(event.reason().value());
            } else {
                reasons.append(kOtherCallMessages);
            }
        }
        return reasons;
    }

    // Four entries, one per client: the expectation after a step that must send nothing at all.
    static QList<int> noCallMessages() { return QList<int>(4, kNoCallMessage); }

    // Read by the clock lambda installed in SetUp; tests move time only through this field.
    qint64 m_utcMillis = kCallStartUtcMillis;
    qint64 m_callerId = 0;
    qint64 m_calleeId = 0;
    qint64 m_strangerId = 0;
    UserSession* m_callerSession = nullptr;
    UserSession* m_calleeSession1 = nullptr;
    UserSession* m_calleeSession2 = nullptr;
    UserSession* m_strangerSession = nullptr;
    SessionTestClient* m_caller = nullptr;
    SessionTestClient* m_callee1 = nullptr;
    SessionTestClient* m_callee2 = nullptr;
    SessionTestClient* m_stranger = nullptr;
};

// Each ringing session gets the same call id, room and caller, and the caller hears nothing until
// someone answers.
TEST_F(CallManagerTest, EveryCalleeSessionRingsAndTheAcceptingOneWins)
{
    ASSERT_TRUE(startCall());
    for (SessionTestClient* callee : {m_callee1, m_callee2}) {
        const IncomingCallEvent event = takeMessage<IncomingCallEvent>(callee);
        EXPECT_EQ(event.callId(), kCallId);
        EXPECT_EQ(event.roomId(), kCallRoomId);
        EXPECT_EQ(event.callerUserId(), m_callerId);
    }
    EXPECT_EQ(callMessages(m_caller).size(), 0);
    // A call counts once however many callee sessions ring.
    EXPECT_EQ(callManager()->callCount(), 1);

    // Accepting from the second session tells only the first callee session, with
    // AnsweredElsewhere; the caller gets CallAcceptedEvent instead of an end reason.
    EXPECT_TRUE(callManager()->acceptCall(m_calleeSession2, kCallId));
    EXPECT_EQ(takeMessage<CallAcceptedEvent>(m_caller).callId(), kCallId);
    EXPECT_EQ(endReasons(), QList<int>({kNoCallMessage, CallEndReason::AnsweredElsewhere, kNoCallMessage,
                                        kNoCallMessage}));

    // Accepting again, from either callee session, changes and sends nothing.
    EXPECT_TRUE(callManager()->acceptCall(m_calleeSession1, kCallId));
    EXPECT_TRUE(callManager()->acceptCall(m_calleeSession2, kCallId));
    EXPECT_EQ(endReasons(), noCallMessages());
}

// Table of who ends the call and in what state, with the end reason each client must see.
TEST_F(CallManagerTest, EndingACallTellsEachSideWhy)
{
    enum class Ender { Caller, Callee1, Callee2 };
    struct Case {
        const char* name;
        bool isAccepted;
        Ender ender;
        QList<int> reasons; // caller, callee 1, callee 2, stranger
    };
    // A ringing call ended by the caller reaches both callee sessions; once accepted, only the
    // other party hears, and the callee's session that did not accept gets nothing more.
    const Case cases[] = {
        {"caller cancels", false, Ender::Caller,
         {kNoCallMessage, CallEndReason::Canceled, CallEndReason::Canceled, kNoCallMessage}},
        {"callee declines", false, Ender::Callee1,
         {CallEndReason::Declined, kNoCallMessage, CallEndReason::DeclinedElsewhere, kNoCallMessage}},
        {"caller hangs up", true, Ender::Caller,
         {kNoCallMessage, CallEndReason::RemoteEnded, kNoCallMessage, kNoCallMessage}},
        {"callee hangs up", true, Ender::Callee1,
         {CallEndReason::RemoteEnded, kNoCallMessage, kNoCallMessage, kNoCallMessage}},
        {"callee's other session hangs up", true, Ender::Callee2,
         {CallEndReason::RemoteEnded, kNoCallMessage, kNoCallMessage, kNoCallMessage}},
    };
    // Every case reuses kCallId; the tick at the end of each pass removes the ended call so the
    // next case starts with callCount zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both helpers drain the start-up events, so endReasons sees only what endCall sends.
        if (c.isAccepted)
            startAcceptedCall();
        else
            startRingingCall();
        // Callee2 only matters in accepted cases: it is the session that did not accept, yet its
        // hang-up still reaches the caller as RemoteEnded.
        UserSession* ender = c.ender == Ender::Caller ? m_callerSession
            : c.ender == Ender::Callee1               ? m_calleeSession1
                                                      : m_calleeSession2;
        callManager()->endCall(ender, kCallId);
        EXPECT_EQ(endReasons(), c.reasons);
        // The ended call stays until the next tick; ending or accepting it
        // again does nothing.
        EXPECT_EQ(callManager()->callCount(), 1);
        // A second end and a late accept on an ended call are both ignored without any message.
        callManager()->endCall(m_callerSession, kCallId);
        EXPECT_FALSE(callManager()->acceptCall(m_calleeSession1, kCallId));
        EXPECT_EQ(endReasons(), noCallMessages());
        // Only the tick removes the ended call from the count.
        callManager()->onTimerTimeout();
        EXPECT_EQ(callManager()->callCount(), 0);
    }
}

// Neither accept nor end is honoured from a session of a user who is neither caller nor callee,
// while ringing or after acceptance.
TEST_F(CallManagerTest, OnlyTheCallsTwoUsersMayAnswerOrEndIt)
{
    startRingingCall();
    EXPECT_FALSE(callManager()->acceptCall(m_strangerSession, kCallId));
    callManager()->endCall(m_strangerSession, kCallId);
    EXPECT_EQ(endReasons(), noCallMessages());
    // Still ringing: the callee can take it.
    EXPECT_TRUE(callManager()->acceptCall(m_calleeSession1, kCallId));
    EXPECT_FALSE(takeMessage<CallAcceptedEvent>(m_caller).isNull());
    EXPECT_FALSE(takeMessage<CallEndedEvent>(m_callee2).isNull());
    callManager()->endCall(m_strangerSession, kCallId);
    EXPECT_EQ(endReasons(), noCallMessages());
    // Only the two users' own sessions end the call; the stranger's attempts above left it
    // running.
    callManager()->endCall(m_calleeSession1, kCallId);
    EXPECT_EQ(endReasons(),
              QList<int>({CallEndReason::RemoteEnded, kNoCallMessage, kNoCallMessage, kNoCallMessage}));
}

TEST_F(CallManagerTest, UnknownCallsAreNeitherAcceptedNorEnded)
{
    // The captured log shows the unknown call was looked up and not found.
    test_support::LogCapture log;
    EXPECT_FALSE(callManager()->acceptCall(m_calleeSession1, kCallId));
    callManager()->endCall(m_callerSession, kCallId);
    EXPECT_TRUE(log.contains(QStringLiteral("Call not found")));
    EXPECT_EQ(endReasons(), noCallMessages());
}

// Elapsed time must exceed kUnansweredMillis, not just reach it, before a tick ends the call.
TEST_F(CallManagerTest, RingingCallEndsAsUnansweredAtTheFirstTickAfterSixtySeconds)
{
    startRingingCall();
    // With the clock at the start value plus the limit, the elapsed time equals the limit exactly,
    // so the next tick keeps the call.
    m_utcMillis += CallManager::kUnansweredMillis;
    advanceTimerClock(CallManager::kTickMillis);
    EXPECT_EQ(callManager()->callCount(), 1) << "exactly 60 s is not yet unanswered";
    EXPECT_EQ(endReasons(), noCallMessages());
    // One millisecond more makes elapsed time greater than the limit, and the following tick ends
    // the call for all three clients of the call.
    m_utcMillis += 1;
    advanceTimerClock(CallManager::kTickMillis);
    EXPECT_EQ(callManager()->callCount(), 0);
    EXPECT_EQ(endReasons(), QList<int>({CallEndReason::Unanswered, CallEndReason::Unanswered,
                                        CallEndReason::Unanswered, kNoCallMessage}));
}

// The timeout applies only to a ringing call; acceptance at the limit stops it, and a further full
// period changes nothing.
TEST_F(CallManagerTest, CallStillRingingAtSixtySecondsCanBeAccepted)
{
    startRingingCall();
    m_utcMillis += CallManager::kUnansweredMillis;
    advanceTimerClock(CallManager::kTickMillis);
    EXPECT_TRUE(callManager()->acceptCall(m_calleeSession1, kCallId));
    m_utcMillis += CallManager::kUnansweredMillis;
    advanceTimerClock(CallManager::kTickMillis);
    EXPECT_EQ(callManager()->callCount(), 1) << "an accepted call does not time out";
}

TEST_F(CallManagerTest, AcceptAfterTheCallerLostItsConnectionEndsTheCallSilently)
{
    startRingingCall();
    // The id is read now because the session ends with its connection; afterwards the test refers
    // to it only by id.
    const QByteArray callerSessionId = m_callerSession->userSessionId();
    // The caller's client goes away; its desktop session ends with it.
    m_caller->m_connection->abort();
    // Waits until no connection of that session is left in the pool, the point at which the caller
    // side is gone.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return m_server->tcpConnectionPool()->allByUserSessionId(callerSessionId).isEmpty(); }));
    // Accepting a call whose caller is gone fails and tells nobody.
    EXPECT_FALSE(callManager()->acceptCall(m_calleeSession1, kCallId));
    for (SessionTestClient* client : {m_callee1, m_callee2, m_stranger})
        EXPECT_EQ(callMessages(client).size(), 0);
    // The failed accept above ended the call, so this accept fails too.
    EXPECT_FALSE(callManager()->acceptCall(m_calleeSession2, kCallId)) << "the call has ended";
    callManager()->onTimerTimeout();
    EXPECT_EQ(callManager()->callCount(), 0);
}

// Sessions are deleted directly; passEventLoop lets the manager notice each deletion before the
// tick that may remove the call.
TEST_F(CallManagerTest, AcceptedCallWhoseTwoSidesAreGoneIsRemoved)
{
    startAcceptedCall();
    delete m_calleeSession1;
    passEventLoop();
    callManager()->onTimerTimeout();
    EXPECT_EQ(callManager()->callCount(), 1) << "the caller's side is still there";
    delete m_callerSession;
    passEventLoop();
    callManager()->onTimerTimeout();
    EXPECT_EQ(callManager()->callCount(), 0);
}

TEST_F(CallManagerTest, CallerWithTwoConnectionsHearsOnTheLatestOnly)
{
    // A second connection on the same caller session, opened after the first, so it is the latest
    // one.
    SessionTestClient* callerSecond = connectClient(m_callerSession);
    startRingingCall();
    ASSERT_TRUE(callManager()->acceptCall(m_calleeSession1, kCallId));
    EXPECT_FALSE(takeMessage<CallAcceptedEvent>(callerSecond).isNull());
    // The older connection of the same session receives no call event.
    EXPECT_EQ(callMessages(m_caller).size(), 0);
    callManager()->endCall(m_calleeSession1, kCallId);
    EXPECT_EQ(takeMessage<CallEndedEvent>(callerSecond).reason(), CallEndReason::RemoteEnded);
    EXPECT_EQ(callMessages(m_caller).size(), 0);
}

// Each case is a session reachable only by push; whether the call rings depends on pushes being on
// and on the session having the token its platform needs.
TEST_F(CallManagerTest, CalleeReachableOnlyByPushRingsOnlyWhilePushesAreOn)
{
    // The fixture's push services are on a closed local port.
    const qint64 phoneUserId = createUser(QStringLiteral("phone"));
    struct Case {
        const char* name;
        ClientType clientType;
        QString deviceToken;
        QString voIpToken;
        bool isReachedWithPushesOn;
    };
    // No session has a connection: only a push can ring it.
    const Case cases[] = {
        {"android with a device token", ClientType::Android, QStringLiteral("fcm-token"), QString(), true},
        {"iOS with a VoIP token", ClientType::iOS, QStringLiteral("0123abcd"), QStringLiteral("89abcdef"), true},
        {"iOS without a VoIP token", ClientType::iOS, QStringLiteral("0123abcd"), QString(), false},
        {"android without a device token", ClientType::Android, QString(), QStringLiteral("89abcdef"), false},
    };
    // Each pass stores the push option first, so every case below runs under that setting.
    for (const bool arePushesOn : {true, false}) {
        m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(arePushesOn));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (arePushesOn ? ", pushes on" : ", pushes off"));
            // A fresh phone session per case; it gets no client, so only a push could reach it.
            UserSession* phone = createSession(phoneUserId, c.clientType, c.deviceToken);
            phone->setVoIpDeviceToken(c.voIpToken);
            // For example, the first case with pushes off gives false, so startCall must return
            // CalleeUnreachable even though the token is there.
            const bool isReached = arePushesOn && c.isReachedWithPushesOn;
            EXPECT_EQ(callManager()->startCall(m_callerSession, kCallId, kCallRoomId, phoneUserId),
                      isReached ? CallManager::StartOutcome::Ringing : CallManager::StartOutcome::CalleeUnreachable);
            EXPECT_EQ(callManager()->callCount(), isReached ? 1 : 0);
            // Ending, ticking and deleting the session leave no call and no phone session for the
            // next case.
            callManager()->endCall(m_callerSession, kCallId);
            callManager()->onTimerTimeout();
            delete phone;
        }
    }
}

TEST_F(CallManagerTest, CalleeWithoutSessionsIsNotReached)
{
    // A user id with no sessions at all: nobody can ring, so no call is held.
    EXPECT_EQ(callManager()->startCall(m_callerSession, kCallId, kCallRoomId, 9999),
              CallManager::StartOutcome::CalleeUnreachable);
    EXPECT_EQ(callManager()->callCount(), 0);
}

// A second caller may not take an id that a held call carries: the callee's
// acceptance of the first call must still find it.
TEST_F(CallManagerTest, ACallIdInUseIsRefusedUntilItsCallHasEnded)
{
    startRingingCall();
    // The stranger's call with the held id is refused without ringing anyone, so the first call
    // stays the only one.
    EXPECT_EQ(callManager()->startCall(m_strangerSession, kCallId, kCallRoomId, m_calleeId),
              CallManager::StartOutcome::CallIdInUse);
    EXPECT_EQ(callMessages(m_callee1).size(), 0);
    EXPECT_EQ(callMessages(m_callee2).size(), 0);
    EXPECT_EQ(callManager()->callCount(), 1);
    ASSERT_TRUE(callManager()->acceptCall(m_calleeSession1, kCallId));
    EXPECT_EQ(takeMessage<CallAcceptedEvent>(m_caller).callId(), kCallId);
    EXPECT_EQ(callMessages(m_stranger).size(), 0);

    // Once ended, the id is free again at once.
    callManager()->endCall(m_callerSession, kCallId);
    // Drains every client so the next IncomingCallEvent check sees only the new call.
    receivedMessages(QList<SessionTestClient*>{m_caller, m_callee1, m_callee2, m_stranger});
    // The id is free again straight after endCall, before any tick removes the ended call.
    EXPECT_EQ(callManager()->startCall(m_strangerSession, kCallId, kCallRoomId, m_calleeId),
              CallManager::StartOutcome::Ringing);
    EXPECT_EQ(callManager()->callCount(), 1);
    EXPECT_EQ(takeMessage<IncomingCallEvent>(m_callee1).callerUserId(), m_strangerId);
}

// Deleting a room ends its calls, ringing or accepted, on both sides; a
// call in another room goes on.
TEST_F(CallManagerTest, DeletingARoomEndsItsCalls)
{
    // A second call id, different from kCallId, for the call that must survive.
    const QByteArray otherCallId = QByteArray::fromHex("ffeeddccbbaa99887766554433221100");
    for (const bool isAccepted : {false, true}) {
        SCOPED_TRACE(isAccepted ? "accepted" : "ringing");
        // A fresh room per pass, holding the caller and callee of the first call.
        const qint64 roomId = createRoom({m_callerId, m_calleeId});
        ASSERT_EQ(callManager()->startCall(m_callerSession, kCallId, roomId, m_calleeId),
                  CallManager::StartOutcome::Ringing);
        // The stranger's call to the same callee sits in another room and must outlive the
        // deletion.
        ASSERT_EQ(callManager()->startCall(m_strangerSession, otherCallId, kCallRoomId, m_calleeId),
                  CallManager::StartOutcome::Ringing);
        if (isAccepted)
            ASSERT_TRUE(callManager()->acceptCall(m_calleeSession1, kCallId));
        // Drains all clients so endReasons below sees only what the deletion sends.
        receivedMessages(QList<SessionTestClient*>{m_caller, m_callee1, m_callee2, m_stranger});

        m_engine->roomEngine()->deleteRoom(roomId);
        // The deletion reaches the manager through the event loop, so one pass is needed before
        // checking.
        passEventLoop();
        const QList<int> reasons = endReasons();
        EXPECT_EQ(reasons.at(0), CallEndReason::RemoteEnded);
        EXPECT_EQ(reasons.at(1), CallEndReason::RemoteEnded);
        // In an accepted call callee 2 already got its end at acceptance, so the deletion sends it
        // nothing new.
        EXPECT_EQ(reasons.at(2), isAccepted ? kNoCallMessage : int(CallEndReason::RemoteEnded));
        EXPECT_FALSE(callManager()->acceptCall(m_calleeSession2, kCallId)) << "the call has ended";
        callManager()->onTimerTimeout();
        // The one call left is the stranger's, in the other room.
        EXPECT_EQ(callManager()->callCount(), 1);

        // Ending and removing the other call and draining the clients leave the next pass with no
        // calls and no pending messages.
        callManager()->endCall(m_strangerSession, otherCallId);
        callManager()->onTimerTimeout();
        receivedMessages(QList<SessionTestClient*>{m_caller, m_callee1, m_callee2, m_stranger});
    }
}

} // namespace
