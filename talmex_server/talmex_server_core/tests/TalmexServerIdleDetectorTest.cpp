#include "TalmexServerIdleDetector.h"

#include "prime/GreenTimerContext.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

std::atomic<qint64> g_idleTestNow{0};

constexpr int kIdleTestTimeoutSec = 600;
const QString kIdleTimeoutSetText = QStringLiteral("Idle timeout is set to 600 seconds.");
const QString kIdleTimeoutCanceledText = QStringLiteral("Idle timeout canceled by incoming connection.");
const QString kQuitByIdleTimeoutText = QStringLiteral("Quit by idle timeout");

// A real connection pool fed with real loopback sockets, and the timers of
// every thread on a clock the test moves by hand. The clock moves only while
// no connection is open, so the connections' own ping time-outs never fire.
class TalmexServerIdleDetectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_idleTestNow = 5000000;
        GreenTimerContext::setClockForTests([] { return g_idleTestNow.load(); });
        m_pool = std::make_unique<TcpConnectionPool>(nullptr);
        ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0));
    }

    void TearDown() override
    {
        m_detector.reset();
        m_pool.reset();
        m_clients.clear();
        GreenTimerContext::setClockForTests(nullptr);
    }

    void createDetector()
    {
        m_detector = std::make_unique<TalmexServerIdleDetector>(kIdleTestTimeoutSec, m_pool.get(), nullptr);
    }

    // Connects a client and hands the accepted socket to the pool.
    void connectClient()
    {
        const int before = m_pool->count();
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, m_listener.serverPort());
        ASSERT_TRUE(test_support::waitUntil([this] { return m_listener.hasPendingConnections(); }));
        QTcpSocket* accepted = m_listener.nextPendingConnection();
        accepted->setParent(nullptr);
        m_pool->createConnection(accepted);
        ASSERT_EQ(m_pool->count(), before + 1);
        m_clients.push_back(std::move(client));
    }

    // The client at the index goes away; its connection ends on its own.
    void disconnectClient(size_t index)
    {
        const int before = m_pool->count();
        m_clients.at(index)->abort();
        ASSERT_TRUE(test_support::waitUntil([&] { return m_pool->count() == before - 1; }));
    }

    static void advanceAndTick(qint64 millis)
    {
        g_idleTestNow += millis;
        GreenTimerContext::instance()->onTimer();
    }

    static int countOf(const test_support::LogCapture& log, const QString& text)
    {
        return int(log.messages().count(text));
    }

    // Runs the application's event loop as the process does; gives its exit
    // code, or 99 when nothing ended it within 10 s.
    static int runEventLoop()
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        return QCoreApplication::exec();
    }

    QTcpServer m_listener;
    std::unique_ptr<TcpConnectionPool> m_pool;
    std::unique_ptr<TalmexServerIdleDetector> m_detector;
    std::vector<std::unique_ptr<QTcpSocket>> m_clients;
};

} // namespace

TEST_F(TalmexServerIdleDetectorTest, TimeoutRunsWhilePoolIsEmptyAndCountsFromTheLastDisconnection)
{
    test_support::LogCapture log;
    createDetector();
    EXPECT_EQ(countOf(log, kIdleTimeoutSetText), 1);

    // A client after 500 s stops the time-out.
    advanceAndTick(500000);
    connectClient();
    EXPECT_EQ(countOf(log, kIdleTimeoutCanceledText), 1);
    connectClient();
    EXPECT_EQ(countOf(log, kIdleTimeoutCanceledText), 1) << "only the way from none to some counts";
    disconnectClient(0);
    EXPECT_EQ(countOf(log, kIdleTimeoutSetText), 1) << "one connection is still open";
    disconnectClient(1);
    EXPECT_EQ(countOf(log, kIdleTimeoutSetText), 2);

    // A full 600 s from the last disconnection, not from the start.
    advanceAndTick(599000);
    EXPECT_FALSE(log.contains(kQuitByIdleTimeoutText));
    QTimer::singleShot(0, [] { g_idleTestNow += 1100; });
    EXPECT_EQ(runEventLoop(), 0);
    EXPECT_EQ(countOf(log, kQuitByIdleTimeoutText), 1);
}

TEST_F(TalmexServerIdleDetectorTest, ConnectionAtStartKeepsTheTimeoutOff)
{
    connectClient();
    test_support::LogCapture log;
    createDetector();
    EXPECT_EQ(countOf(log, kIdleTimeoutSetText), 0);
    EXPECT_EQ(countOf(log, kIdleTimeoutCanceledText), 0);
    disconnectClient(0);
    EXPECT_EQ(countOf(log, kIdleTimeoutSetText), 1);
}
