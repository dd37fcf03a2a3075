#include "ConnectionTestSupport.h"

#include "TestUtil.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "serialization/ArgList.h"
#include "serialization/DataFrame.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_connection_impl/OutgoingMessage.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using client_server_protocol::PingResponse;
using connection_test::ConnectionServer;
using connection_test::TestClient;
using tcp_connection_impl::OutgoingMessageGate;

namespace {

PingResponse gateResponse(qint32 requestId)
{
    return PingResponse(requestId, 1, 2);
}

QList<qint32> requestIdsOf(const TestClient& client)
{
    QList<qint32> ids;
    for (const auto& message : client.messages())
        ids.append(static_cast<const PingResponse&>(*message).requestId());
    return ids;
}

void pumpABit()
{
    test_support::waitUntil([] { return false; }, 200);
}

// A ping response whose encoding is counted and takes a while (long enough,
// when asked, for the threads waiting on it to go to sleep), and may fail
// the first time: it widens the moment in which the socket-worker threads
// meet a frame still being made.
class SlowCountedResponse final : public client_server_protocol::Response {
public:
    SlowCountedResponse(std::atomic<int>* encodings, std::chrono::microseconds duration, bool failsFirst)
        : Response(PingResponse::kType, 3, client_server_protocol::ResponseError())
        , m_encodings(encodings)
        , m_duration(duration)
        , m_failsFirst(failsFirst)
    {
    }
    ArgList toArgs() const override
    {
        const int encoding = m_encodings->fetch_add(1);
        std::this_thread::sleep_for(m_duration);
        if (m_failsFirst && encoding == 0)
            throw std::runtime_error("encoding failed");
        return gateResponse(3).toArgs();
    }
    QString toString() const override { return QStringLiteral("SlowCountedResponse"); }

private:
    std::atomic<int>* m_encodings;
    std::chrono::microseconds m_duration;
    bool m_failsFirst;
};

constexpr int kFrameAskingThreads = 8;

// Starts the threads together, each with its own index, and joins them.
void runTogether(const std::function<void(int)>& body)
{
    std::latch start(kFrameAskingThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kFrameAskingThreads; ++i) {
        threads.emplace_back([&start, &body, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

// The pool's gate told by a flag, as the engine would tell it, whether the
// current pass has writes waiting for their commit.
class OutgoingMessageGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_gate = m_server.pool()->outgoingMessageGate();
        m_gate->setUncommittedWritesProbe([this] { return m_hasUncommittedWrites; });
        m_clientA = m_server.connectClient(&m_connectionA);
        m_clientB = m_server.connectClient(&m_connectionB);
    }

    ConnectionServer m_server;
    OutgoingMessageGate* m_gate = nullptr;
    bool m_hasUncommittedWrites = false;
    TcpConnection* m_connectionA = nullptr;
    TcpConnection* m_connectionB = nullptr;
    std::unique_ptr<TestClient> m_clientA;
    std::unique_ptr<TestClient> m_clientB;
};

} // namespace

TEST_F(OutgoingMessageGateTest, MessagesOfAWritingPassWaitForTheCommitAndKeepTheirOrder)
{
    m_hasUncommittedWrites = true;
    m_connectionA->sendToClient(gateResponse(1));
    m_connectionA->sendToClient(gateResponse(2));
    pumpABit();
    EXPECT_TRUE(m_clientA->frames().isEmpty());
    EXPECT_EQ(m_gate->heldMessageCount(), 2);

    // A later pass without writes: B (nothing held) gets its message at once,
    // A's must not overtake A's held ones.
    m_hasUncommittedWrites = false;
    m_connectionA->sendToClient(gateResponse(3));
    m_connectionB->sendToClient(gateResponse(4));
    ASSERT_TRUE(m_clientB->waitForFrames(1));
    pumpABit();
    EXPECT_TRUE(m_clientA->frames().isEmpty());

    m_gate->onWritesCommitted();
    ASSERT_TRUE(m_clientA->waitForFrames(3));
    EXPECT_EQ(requestIdsOf(*m_clientA), QList<qint32>({1, 2, 3}));
    EXPECT_EQ(m_gate->heldMessageCount(), 0);

    // Once committed, nothing waits.
    m_connectionA->sendToClient(gateResponse(5));
    ASSERT_TRUE(m_clientA->waitForFrames(4));
}

TEST_F(OutgoingMessageGateTest, FailedCommitDropsTheHeldMessagesAndClosesTheirConnections)
{
    m_hasUncommittedWrites = true;
    m_connectionA->sendToClient(gateResponse(1));
    pumpABit();
    m_hasUncommittedWrites = false;
    test_support::LogCapture log;
    m_gate->onWritesCommitFailed();
    EXPECT_TRUE(m_clientA->waitForDisconnected());
    EXPECT_TRUE(m_clientA->frames().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("were not committed")));
    // B had nothing waiting and stays.
    m_connectionB->sendToClient(gateResponse(2));
    ASSERT_TRUE(m_clientB->waitForFrames(1));
    EXPECT_TRUE(m_clientB->isConnected());
}

// The pass's commit may run before the gate's end-of-pass step (the commit
// timer and the gate's posted call are both due on the next pass): the
// messages of that pass are then still pending, not held, and a failed commit
// must not let them through either.
TEST_F(OutgoingMessageGateTest, FailedCommitBeforeThePassEndsDropsThePendingMessagesToo)
{
    m_hasUncommittedWrites = true;
    m_connectionA->sendToClient(gateResponse(1));
    m_hasUncommittedWrites = false;
    test_support::LogCapture log;
    m_gate->onWritesCommitFailed();
    EXPECT_TRUE(m_clientA->waitForDisconnected());
    pumpABit();
    EXPECT_TRUE(m_clientA->frames().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("were not committed")));
    // A successful commit before the pass ends lets them go.
    m_hasUncommittedWrites = true;
    m_connectionB->sendToClient(gateResponse(2));
    m_hasUncommittedWrites = false;
    m_gate->onWritesCommitted();
    ASSERT_TRUE(m_clientB->waitForFrames(1));
    EXPECT_EQ(requestIdsOf(*m_clientB), QList<qint32>({2}));
    EXPECT_TRUE(m_clientB->isConnected());
}

// A failed pass that had no uncommitted writes at its end (another process's
// lock refused it before it wrote): its messages still pending leave at the
// end of the pass, as they would have had the commit come after it; held
// ones are dropped all the same.
TEST_F(OutgoingMessageGateTest, FailedCommitOfAPassWithoutWritesKeepsItsPendingMessages)
{
    bool isFailureWithoutWrites = false;
    m_gate->setWriteFreeFailureProbe([&isFailureWithoutWrites] { return isFailureWithoutWrites; });
    m_hasUncommittedWrites = true;
    m_connectionA->sendToClient(gateResponse(1));
    pumpABit();
    m_hasUncommittedWrites = false;
    m_connectionB->sendToClient(gateResponse(2));
    isFailureWithoutWrites = true;
    m_gate->onWritesCommitFailed();
    isFailureWithoutWrites = false;
    EXPECT_TRUE(m_clientA->waitForDisconnected());
    ASSERT_TRUE(m_clientB->waitForFrames(1));
    EXPECT_EQ(requestIdsOf(*m_clientB), QList<qint32>({2}));
    EXPECT_TRUE(m_clientB->isConnected());
    EXPECT_TRUE(m_clientA->frames().isEmpty());
}

TEST_F(OutgoingMessageGateTest, HeldMessagesOfADeletedConnectionStillLeaveAfterTheCommit)
{
    m_hasUncommittedWrites = true;
    // The response and the events of a request that ends its session.
    TcpConnectionList({m_connectionA, m_connectionB}).sendToClients(gateResponse(1));
    m_connectionA->setClientProtocolVersion(21);
    m_connectionB->setClientProtocolVersion(21);
    TcpConnectionList({m_connectionA, m_connectionB}).sendToClients(gateResponse(2));
    m_connectionA->sendToClient(gateResponse(3));
    pumpABit();
    delete m_connectionA;
    pumpABit();
    EXPECT_TRUE(m_clientA->frames().isEmpty());
    m_gate->onWritesCommitted();
    ASSERT_TRUE(m_clientA->waitForFrames(2));
    EXPECT_EQ(requestIdsOf(*m_clientA), QList<qint32>({2, 3}));
    EXPECT_TRUE(m_clientA->waitForDisconnected());
    ASSERT_TRUE(m_clientB->waitForFrames(1));
    EXPECT_EQ(requestIdsOf(*m_clientB), QList<qint32>({2}));
}

TEST(OutgoingMessageTest, FrameBytesAreMadeOncePerCompressionChoiceAndShared)
{
    const tcp_connection_impl::OutgoingMessage message(new PingResponse(gateResponse(3)));
    const char* seen[4] = {};
    std::thread first([&] {
        seen[0] = message.frameBytes(false).constData();
        seen[1] = message.frameBytes(true).constData();
    });
    std::thread second([&] {
        seen[2] = message.frameBytes(false).constData();
        seen[3] = message.frameBytes(true).constData();
    });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[1], seen[3]);
    EXPECT_EQ(message.frameBytes(false), DataFrame(gateResponse(3).toByteArray(false)).toByteArray());
}

// Many threads ask for the frames of one message at once, as the socket
// workers of a fan-out do: each compression choice is encoded once, and every
// thread gets the same bytes, whether it waits a moment for the thread making
// them or long enough to sleep, and whether it first makes what nobody has
// started (as a worker with several messages does).
TEST(OutgoingMessageTest, ThreadsAskingTogetherShareOneEncodingPerCompressionChoice)
{
    using std::chrono::microseconds;
    const struct {
        const char* name;
        microseconds duration;
        bool makesFirst;
    } cases[] = {
        {"instant", microseconds(0), false},
        {"short", microseconds(20), false},
        {"beyond the spin", microseconds(5000), false},
        {"made unless started first", microseconds(5000), true},
    };
    const QByteArray expected = DataFrame(gateResponse(3).toByteArray(false)).toByteArray();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> encodings{0};
        const tcp_connection_impl::OutgoingMessage message(new SlowCountedResponse(&encodings, c.duration, false));
        const char* seen[kFrameAskingThreads][2] = {};
        runTogether([&](int thread) {
            // Half the threads start with the other choice.
            for (int k = 0; k < 2; ++k) {
                const bool isCompressionAllowed = (thread + k) % 2 == 1;
                if (c.makesFirst)
                    message.makeFrameUnlessStarted(isCompressionAllowed);
                seen[thread][isCompressionAllowed] = message.frameBytes(isCompressionAllowed).constData();
            }
        });
        EXPECT_EQ(encodings.load(), 2);
        for (int thread = 1; thread < kFrameAskingThreads; ++thread) {
            EXPECT_EQ(seen[thread][0], seen[0][0]);
            EXPECT_EQ(seen[thread][1], seen[0][1]);
        }
        EXPECT_EQ(message.frameBytes(false), expected);
        // Below the compression threshold: both choices give the same bytes.
        EXPECT_EQ(message.frameBytes(true), expected);
    }
}

// The encoding fails on the thread that started it (its exception goes up
// that thread): the threads waiting for it, asleep by then, make the frame
// themselves, once.
TEST(OutgoingMessageTest, AFailedEncodingIsMadeAgainByAWaitingThread)
{
    std::atomic<int> encodings{0};
    const tcp_connection_impl::OutgoingMessage message(
        new SlowCountedResponse(&encodings, std::chrono::microseconds(5000), true));
    std::atomic<int> failures{0};
    const char* seen[kFrameAskingThreads] = {};
    runTogether([&](int thread) {
        try {
            seen[thread] = message.frameBytes(false).constData();
        } catch (const std::runtime_error&) {
            failures.fetch_add(1);
        }
    });
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(encodings.load(), 2);
    const char* made = message.frameBytes(false).constData();
    int served = 0;
    for (const char* bytes : seen) {
        if (bytes != nullptr) {
            EXPECT_EQ(bytes, made);
            ++served;
        }
    }
    EXPECT_EQ(served, kFrameAskingThreads - 1);
    EXPECT_EQ(message.frameBytes(false), DataFrame(gateResponse(3).toByteArray(false)).toByteArray());
}
