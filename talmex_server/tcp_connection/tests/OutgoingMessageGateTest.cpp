#include "ConnectionTestSupport.h"

#include "TestUtil.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "serialization/DataFrame.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_connection_impl/OutgoingMessage.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"

#include <gtest/gtest.h>

#include <thread>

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
