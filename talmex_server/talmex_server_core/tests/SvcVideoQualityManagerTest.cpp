/*
 * Tests a manager that forwards scalable video frames to one receiver. It trims each frame to a
 * per-sender layer limit, numbers the resulting events, and withholds frames while too many events
 * await confirmation. The fixture replaces the manager's monotonic and UTC clocks with fields the
 * tests move by hand, so expiry, lowering and raising intervals can be stepped exactly.
 * Confirmations carry a client timestamp, and paced client times drive the delay trend that lowers
 * a sender's limit when the receiver falls behind. A second fixture checks that real user sessions
 * each own a manager with separate numbering and counts.
 */
#include "ManagerServerFixture.h"

#include "SvcVideoQualityManager.h"
#include "session/UserSession.h"

#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "prime/GreenTimerContext.h"
#include "video/SvcVideoFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using client_server_protocol::SvcVideoFrameEvent;
using client_server_protocol::SvcVideoFrameEventConfirmationCommand;

namespace {

// Two distinct 32-byte sender keys; each key selects its own stream record in the manager.
const QByteArray kSenderA = QByteArray(32, 'a');
const QByteArray kSenderB = QByteArray(32, 'b');
constexpr qint64 kSenderUserIdA = 7;
constexpr qint64 kSenderUserIdB = 8;
constexpr qint64 kVideoStartUtcMillis = 1700000000000;

// A frame whose layer i carries i + 1 bytes of data.
SvcVideoFrame videoFrameWithLayers(int layerCount, qint32 sequenceNumber = 1)
{
    QList<SvcVideoFrameLayer> layers;
    for (int i = 0; i < layerCount; ++i)
        layers.append(SvcVideoFrameLayer(QSize(160 << i, 90 << i), i, QByteArray(i + 1, char('0' + i))));
    // Layer sizes double per layer (160x90, 320x180, 640x360), and the second argument is true
    // only for sequence number 1.
    return SvcVideoFrame(sequenceNumber, sequenceNumber == 1, layers, QSize(640, 360));
}

class SvcVideoQualityManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = std::make_unique<SvcVideoQualityManager>(nullptr);
        ManagerClocks clocks;
        // The lambdas capture the fixture, so the manager reads the current field values at every
        // call and advance() moves its time.
        clocks.m_monotonicMillis = [this] { return m_monotonicMillis; };
        clocks.m_utcMillis = [this] { return m_utcMillis; };
        m_manager->setClocks(clocks);
    }

    // Sends one frame of the sender; the event (null when dropped).
    SvcVideoFrameEvent send(const QByteArray& sender, int layerCount, qint64 senderUserId = kSenderUserIdA)
    {
        // A default-constructed event stays null when the manager withholds the frame, which the
        // drop tests check with isNull().
        SvcVideoFrameEvent event;
        m_manager->sendSvcVideoFrameEvent(sender, senderUserId, videoFrameWithLayers(layerCount), &event);
        return event;
    }

    void confirm(qint64 eventId, qint64 clientUtcMillis)
    {
        m_manager->onSvcVideoFrameEventConfirmation(SvcVideoFrameEventConfirmationCommand(eventId, clientUtcMillis));
    }

    void advance(qint64 millis)
    {
        // Both server clocks move together, so monotonic and UTC spans are equal; the client clock
        // moves only through m_clientUtcMillis.
        m_monotonicMillis += millis;
        m_utcMillis += millis;
    }

    // Sends and confirms count frames of the sender, 100 ms apart on the
    // server; each confirmation's client time advances by clientStepMillis.
    void sendAndConfirm(const QByteArray& sender, int count, qint64 clientStepMillis)
    {
        // With clientStepMillis 120, each 100 ms server step costs 120 ms of client time, so the
        // client span is 20 % longer and the trend reaches 0.2.
        for (int i = 0; i < count; ++i) {
            const SvcVideoFrameEvent event = send(sender, 3);
            ASSERT_FALSE(event.isNull());
            m_clientUtcMillis += clientStepMillis;
            confirm(event.svcVideoFrameEventId(), m_clientUtcMillis);
            advance(100);
        }
    }

    // Client and server UTC start equal, so a confirmation that has not been stepped reports the
    // server's own time.
    qint64 m_monotonicMillis = 5000000;
    qint64 m_utcMillis = kVideoStartUtcMillis;
    qint64 m_clientUtcMillis = kVideoStartUtcMillis;
    std::unique_ptr<SvcVideoQualityManager> m_manager;
};

TEST_F(SvcVideoQualityManagerTest, FramesKeepAtMostTheSendersLayerLimit)
{
    struct Case {
        int layers;
        int keptLayers;
    };
    // Five layers keep only three, so a new sender starts at a limit of three, and smaller frames
    // pass whole.
    const Case cases[] = {{5, 3}, {3, 3}, {2, 2}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        // A fresh manager per case keeps the event id at 1 and the limit uninfluenced by earlier
        // cases.
        SvcVideoQualityManager manager(nullptr);
        SvcVideoFrameEvent event;
        // Sequence number 4 checks that the number is passed through rather than renumbered.
        manager.sendSvcVideoFrameEvent(kSenderA, kSenderUserIdA, videoFrameWithLayers(c.layers, 4), &event);
        ASSERT_FALSE(event.isNull());
        EXPECT_EQ(event.svcVideoFrameEventId(), 1);
        EXPECT_EQ(event.senderUserId(), kSenderUserIdA);
        const SvcVideoFrame& frame = event.svcVideoFrame();
        ASSERT_EQ(frame.layers().size(), c.keptLayers);
        for (int i = 0; i < c.keptLayers; ++i)
            EXPECT_EQ(frame.layers().at(i).encodedData(), videoFrameWithLayers(c.layers).layers().at(i).encodedData());
        EXPECT_EQ(frame.sequenceNumber(), 4);
        EXPECT_EQ(frame.originalSize(), QSize(640, 360));
        // A frame with fewer layers lowers the limit; one without layers to 1.
        EXPECT_EQ(manager.maxLayerCount(kSenderA), std::max(1, c.keptLayers));
    }
}

TEST_F(SvcVideoQualityManagerTest, EventIdsCountUpOverAllSenders)
{
    EXPECT_EQ(send(kSenderA, 3).svcVideoFrameEventId(), 1);
    EXPECT_EQ(send(kSenderB, 3, kSenderUserIdB).svcVideoFrameEventId(), 2);
    const SvcVideoFrameEvent third = send(kSenderA, 3);
    EXPECT_EQ(third.svcVideoFrameEventId(), 3);
    EXPECT_EQ(third.senderUserId(), kSenderUserIdA);
    // Two senders give two stream records, while all three events are counted in one shared
    // unconfirmed pool.
    EXPECT_EQ(m_manager->streamCount(), 2);
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 3);
}

TEST_F(SvcVideoQualityManagerTest, FortyUnconfirmedEventsHoldBackFurtherFramesUntilConfirmed)
{
    // The test asserts 39 after one confirmation and then id 41, so the limit here is 40 events.
    for (int i = 1; i <= SvcVideoQualityManager::kMaxUnconfirmedFrameEvents; ++i)
        ASSERT_EQ(send(kSenderA, 3).svcVideoFrameEventId(), i);
    EXPECT_TRUE(send(kSenderA, 3).isNull());
    EXPECT_TRUE(send(kSenderB, 3).isNull()) << "one limit for all senders together";
    // Confirming id 17 out of order frees one slot, but the id counter keeps running, so the next
    // event is 41, not 17.
    confirm(17, m_clientUtcMillis);
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 39);
    EXPECT_EQ(send(kSenderA, 3).svcVideoFrameEventId(), 41);
    EXPECT_TRUE(send(kSenderA, 3).isNull());
}

TEST_F(SvcVideoQualityManagerTest, UnconfirmedEventsExpireSoAReceiverIsNeverStarvedForGood)
{
    for (int i = 0; i < SvcVideoQualityManager::kMaxUnconfirmedFrameEvents; ++i)
        send(kSenderA, 3);
    advance(SvcVideoQualityManager::kUnconfirmedFrameEventLifetimeMillis);
    // Expiry needs an age strictly above the lifetime; one more millisecond expires all 40 events
    // at once.
    EXPECT_TRUE(send(kSenderA, 3).isNull()) << "exactly 10 s old is not expired yet";
    advance(1);
    const SvcVideoFrameEvent event = send(kSenderA, 3);
    ASSERT_FALSE(event.isNull());
    EXPECT_EQ(event.svcVideoFrameEventId(), 41);
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 1);
    // A late confirmation of an expired event finds nothing.
    confirm(1, m_clientUtcMillis);
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 1);
}

TEST_F(SvcVideoQualityManagerTest, DroppedFramesSignalCongestionAndLowerTheLimit)
{
    // Advancing one decrease interval first lets the first congestion signal lower the limit at
    // once.
    advance(SvcVideoQualityManager::kDecreaseIntervalMillis);
    for (int i = 0; i < SvcVideoQualityManager::kMaxUnconfirmedFrameEvents; ++i)
        send(kSenderA, 3);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 3);
    // A frame withheld by the full pool counts as congestion and lowers the limit from 3 to 2.
    EXPECT_TRUE(send(kSenderA, 3).isNull());
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2);
    EXPECT_TRUE(send(kSenderA, 3).isNull());
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2) << "at most one lowering every 2.5 s";
    advance(SvcVideoQualityManager::kDecreaseIntervalMillis);
    EXPECT_TRUE(send(kSenderA, 3).isNull());
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 1);
}

TEST_F(SvcVideoQualityManagerTest, TrendIsMeasuredOnlyFromTheThirtySecondConfirmation)
{
    advance(SvcVideoQualityManager::kDecreaseIntervalMillis);
    // The receiver takes 120 ms for every 100 ms of the server: 20 % behind.
    sendAndConfirm(kSenderA, SvcVideoQualityManager::kConfirmedWindowSize - 1, 120);
    EXPECT_EQ(m_manager->delayTrend(kSenderA), 0);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 3);
    sendAndConfirm(kSenderA, 1, 120);
    EXPECT_NEAR(m_manager->delayTrend(kSenderA), 0.2, 1e-9);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2) << "the 32nd confirmation signals congestion";
    // Further confirmations smooth the trend and lower again only 2.5 s later.
    sendAndConfirm(kSenderA, 24, 120);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2);
    sendAndConfirm(kSenderA, 1, 120);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 1);
    // A constant 120-to-100 pace leaves the smoothed trend at exactly 0.2.
    EXPECT_NEAR(m_manager->delayTrend(kSenderA), 0.2, 1e-9);
}

TEST_F(SvcVideoQualityManagerTest, TrendAtOrBelowTheThresholdLowersNothing)
{
    advance(SvcVideoQualityManager::kDecreaseIntervalMillis);
    // A 5 % lag (105 client ms per 100 server ms) yields trend 0.05, which the test requires to
    // leave the limit at 3.
    sendAndConfirm(kSenderA, SvcVideoQualityManager::kConfirmedWindowSize + 5, 105);
    EXPECT_NEAR(m_manager->delayTrend(kSenderA), 0.05, 1e-9);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 3);
}

TEST_F(SvcVideoQualityManagerTest, ZeroServerSpanLeavesTheTrendAsItWas)
{
    // All frames stamped in the same server millisecond: no span to divide by.
    advance(SvcVideoQualityManager::kDecreaseIntervalMillis);
    // No advance() inside the loop, so every event has the same server stamp and the server span
    // is zero.
    for (int i = 0; i < SvcVideoQualityManager::kConfirmedWindowSize + 3; ++i) {
        const SvcVideoFrameEvent event = send(kSenderA, 3);
        m_clientUtcMillis += 50;
        confirm(event.svcVideoFrameEventId(), m_clientUtcMillis);
    }
    EXPECT_EQ(m_manager->delayTrend(kSenderA), 0);
    EXPECT_TRUE(std::isfinite(m_manager->delayTrend(kSenderA)));
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 3);
    // Later steps with a server span update it again.
    advance(100);
    const SvcVideoFrameEvent event = send(kSenderA, 3);
    confirm(event.svcVideoFrameEventId(), m_clientUtcMillis + 150);
    // Expected 0.025, written as 0.05 times this step's excess of 0.5, which is 150 client ms
    // against 100 server ms.
    EXPECT_NEAR(m_manager->delayTrend(kSenderA), 0.05 * 0.5, 1e-9);
}

TEST_F(SvcVideoQualityManagerTest, HostileClientTimestampsLeaveTheTrendFinite)
{
    // The receiver's timestamps are whatever its client sends: at the ends of
    // the 64-bit range their differences do not fit in 64 bits.
    advance(SvcVideoQualityManager::kDecreaseIntervalMillis);
    // Alternating the two ends of the range makes each client difference overflow qint64; the
    // trend must stay finite and every event must still be confirmed.
    const qint64 extremes[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    for (int i = 0; i < SvcVideoQualityManager::kConfirmedWindowSize + 3; ++i) {
        const SvcVideoFrameEvent event = send(kSenderA, 3);
        ASSERT_FALSE(event.isNull());
        confirm(event.svcVideoFrameEventId(), extremes[i % 2]);
        advance(100);
    }
    EXPECT_TRUE(std::isfinite(m_manager->delayTrend(kSenderA)));
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 0);
}

TEST_F(SvcVideoQualityManagerTest, ConfirmationsOfUnknownOrRepeatedEventsChangeNothing)
{
    const SvcVideoFrameEvent event = send(kSenderA, 3);
    // Id 99 was never issued, so the pending event stays counted.
    confirm(99, m_clientUtcMillis);
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 1);
    confirm(event.svcVideoFrameEventId(), m_clientUtcMillis);
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 0);
    // A second confirmation of the same id finds nothing and changes no count.
    confirm(event.svcVideoFrameEventId(), m_clientUtcMillis);
    EXPECT_EQ(m_manager->unconfirmedFrameEventCount(), 0);
}

TEST_F(SvcVideoQualityManagerTest, OneLayerSenderStaysAtOneAfterARaise)
{
    send(kSenderA, 1);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 1);
    // 20 s without congestion: the next confirmation raises the weakest
    // active stream.
    advance(SvcVideoQualityManager::kIncreaseIntervalMillis - 100);
    const SvcVideoFrameEvent event = send(kSenderA, 1);
    confirm(event.svcVideoFrameEventId(), m_clientUtcMillis);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 1) << "not before 20 s";
    advance(100);
    const SvcVideoFrameEvent later = send(kSenderA, 1);
    confirm(later.svcVideoFrameEventId(), m_clientUtcMillis);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2);
    // The next one-layer frame pulls the limit back to its layer count, as in the first test.
    EXPECT_EQ(send(kSenderA, 1).svcVideoFrame().layers().size(), 1);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 1);
}

TEST_F(SvcVideoQualityManagerTest, RaiseGoesToTheStreamWithTheFewestLayers)
{
    // Both senders stay active over 20 s without congestion, at 2 and 1 layers.
    for (int i = 0; i < 4; ++i) {
        advance(SvcVideoQualityManager::kIncreaseIntervalMillis / 4);
        send(kSenderA, 2);
        send(kSenderB, 1, kSenderUserIdB);
    }
    // The sends are trimmed to the limits in force, and the confirmation then raises only B, the
    // stream with fewer layers, from 1 to 2.
    const SvcVideoFrameEvent event = send(kSenderA, 3);
    send(kSenderB, 3, kSenderUserIdB);
    confirm(event.svcVideoFrameEventId(), m_clientUtcMillis);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderB), 2);
    // The next raise waits another 20 s.
    const SvcVideoFrameEvent next = send(kSenderA, 3);
    confirm(next.svcVideoFrameEventId(), m_clientUtcMillis);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderB), 2);
}

TEST_F(SvcVideoQualityManagerTest, SenderPausingOverTenSecondsStartsAfresh)
{
    advance(SvcVideoQualityManager::kDecreaseIntervalMillis);
    // 130 client ms per 100 server ms gives trend 0.3, and a full window lowers the limit to 2.
    sendAndConfirm(kSenderA, SvcVideoQualityManager::kConfirmedWindowSize, 130);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 2);
    // Past the activity window the old record no longer matches, so the query returns 0 and the
    // next frame starts a new record at 3 layers with trend 0.
    advance(SvcVideoQualityManager::kStreamActivityMillis + 1);
    EXPECT_EQ(m_manager->maxLayerCount(kSenderA), 0) << "an expired record is not matched";
    EXPECT_EQ(send(kSenderA, 3).svcVideoFrame().layers().size(), 3);
    EXPECT_EQ(m_manager->delayTrend(kSenderA), 0);
    EXPECT_EQ(m_manager->streamCount(), 2) << "the expired record waits for the clean-up";
}

// Timer clock read by GreenTimerContext through the captureless lambda installed in the clean-up
// test.
qint64 g_videoTimerMillis = 0;

TEST_F(SvcVideoQualityManagerTest, CleanupRemovesExpiredRecordsAndStopsWhenNoneIsLeft)
{
    GreenTimerContext::setClockForTests([] { return g_videoTimerMillis; });
    // The deleter of a shared_ptr holding null still runs at scope exit, so the real timer clock
    // returns even when an ASSERT leaves early.
    const std::shared_ptr<void> restoreClock(nullptr, [](void*) { GreenTimerContext::setClockForTests(nullptr); });
    // Moves the timer clock and both manager clocks by the same amount, then fires the timers that
    // are due.
    const auto tick = [this](qint64 millis) {
        g_videoTimerMillis += millis;
        advance(millis);
        GreenTimerContext::instance()->onTimer();
    };
    EXPECT_FALSE(m_manager->isCleanupTimerActive());
    send(kSenderA, 3);
    EXPECT_TRUE(m_manager->isCleanupTimerActive());
    // A is then 25 s silent; with 4.9 s more the clean-up is not yet due, and the next 100 ms
    // reaches 30 s, dropping A while B, silent 5 s, stays.
    tick(25000);
    send(kSenderB, 3, kSenderUserIdB);
    tick(4900);
    EXPECT_EQ(m_manager->streamCount(), 2) << "still before the first clean-up";
    tick(100);
    EXPECT_EQ(m_manager->streamCount(), 1) << "the sender silent for 30 s is gone, the other stays";
    EXPECT_EQ(m_manager->maxLayerCount(kSenderB), 3);
    EXPECT_TRUE(m_manager->isCleanupTimerActive());
    // One more interval expires B too; with no records left the timer stops, and the next send
    // starts it again.
    tick(SvcVideoQualityManager::kCleanupIntervalMillis);
    EXPECT_EQ(m_manager->streamCount(), 0);
    EXPECT_FALSE(m_manager->isCleanupTimerActive());
    send(kSenderA, 3);
    EXPECT_TRUE(m_manager->isCleanupTimerActive());
}

} // namespace

namespace {

class SessionVideoQualityTest : public ManagerServerFixture {};

TEST_F(SessionVideoQualityTest, EachReceivingSessionCountsTheFramesSentToIt)
{
    startManagerServer();
    const qint64 senderId = createUser(QStringLiteral("sender"));
    const qint64 receiverId = createUser(QStringLiteral("receiver"));
    UserSession* sender = createSession(senderId, ClientType::Windows);
    UserSession* receiver = createSession(receiverId, ClientType::Windows);
    // The same user on a second client type gets a separate session with its own manager.
    UserSession* otherReceiver = createSession(receiverId, ClientType::MacOS);
    SvcVideoFrameEvent event;
    // This overload takes the sender's session: the event's user id comes from it, and the stream
    // is keyed by its session id.
    receiver->svcVideoQualityManager()->sendSvcVideoFrameEvent(sender, videoFrameWithLayers(3), &event);
    ASSERT_FALSE(event.isNull());
    EXPECT_EQ(event.senderUserId(), senderId);
    EXPECT_EQ(receiver->svcVideoQualityManager()->maxLayerCount(sender->userSessionId()), 3);
    EXPECT_EQ(receiver->svcVideoQualityManager()->unconfirmedFrameEventCount(), 1);
    EXPECT_EQ(otherReceiver->svcVideoQualityManager()->unconfirmedFrameEventCount(), 0);
    SvcVideoFrameEvent other;
    otherReceiver->svcVideoQualityManager()->sendSvcVideoFrameEvent(sender, videoFrameWithLayers(3), &other);
    // Each session's manager numbers its events from 1, independent of the other session.
    EXPECT_EQ(other.svcVideoFrameEventId(), 1) << "every session numbers its own events";
}

} // namespace
