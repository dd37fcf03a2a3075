// Requests whose answers are made on a thread pool, after their handling
// has returned, pipelined by one user on connections that take nothing, on
// the real server binary: what the server holds for them stays near the
// user's output bound.
#include "OutputBudgetFixture.h"
#include "PeakMemory.h"

#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace talmex_server_app_test {

namespace {

// One user's connections, each with the requests it pipelines.
struct PoolFlood {
    int m_connections;
    int m_requestsPerConnection;
};

// Alice's room of many short messages, and her connections that take
// nothing of the answers to their page requests.
class PoolFloodFixture : public OutputBudgetFixture {
protected:
    // The room's size.
    virtual int roomMessages() const = 0;

    void prepareStorage(Engine* engine) override { m_roomId = roomOfManyMessages(engine, roomMessages()); }

    // Alice's room of that many short messages of hers.
    static qint64 roomOfManyMessages(Engine* engine, int messages)
    {
        const qint64 roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(Room(roomId, RoomType::Public, QStringLiteral("Paged"), RoomProperties(), 1, 1),
                                         UserToRoomRelationSet({UserToRoomRelation(kAlice, roomId, {})}));
        for (int i = 0; i < messages; ++i) {
            engine->textMessageEngine()->createTextMessage(kAlice, roomId, 0, TextMessageType::Regular,
                                                           TextMarkupType::TextPlain,
                                                           QStringLiteral("message %1").arg(i), TextMessageProperties());
        }
        return roomId;
    }

    // Alice's connections, logged in, that take nothing while the test does
    // not read.
    std::vector<std::unique_ptr<BinaryProtocolClient>> floodConnections(const PoolFlood& flood)
    {
        std::vector<std::unique_ptr<BinaryProtocolClient>> connections;
        for (int i = 0; i < flood.m_connections; ++i)
            connections.push_back(loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), 4096));
        return connections;
    }

    // Each connection sends its page requests (a page a message) in one
    // write; their ids, by connection.
    std::vector<QList<qint32>> sendPageRequests(const std::vector<std::unique_ptr<BinaryProtocolClient>>& connections,
                                                int requestsPerConnection)
    {
        std::vector<QList<qint32>> requestIds;
        for (const auto& connection : connections) {
            std::vector<csp::TextMessagePagesRequest> requests;
            QList<const csp::NetworkMessage*> together;
            QList<qint32> ids;
            for (int k = 0; k < requestsPerConnection; ++k)
                requests.emplace_back(csp::Request::nextRequestId(), m_roomId, 1);
            for (const csp::TextMessagePagesRequest& request : requests) {
                together.append(&request);
                ids.append(request.requestId());
            }
            connection->sendTogether(together);
            requestIds.push_back(ids);
        }
        return requestIds;
    }

    // The peak's growth once it has stopped growing for a while (up to a
    // minute).
    qint64 settledPeakGrowth(const PeakMeter& meter)
    {
        constexpr int kQuietMs = 5000;
        const QDeadlineTimer deadline(60000);
        qint64 growth = meter.growth();
        QDeadlineTimer quiet(kQuietMs);
        while (!deadline.hasExpired() && !quiet.hasExpired()) {
            QThread::msleep(200);
            // Takes the server's log, lest a full pipe stop it.
            m_server.output();
            if (const qint64 now = meter.growth(); now > growth) {
                growth = now;
                quiet.setRemainingTime(kQuietMs);
            }
        }
        return growth;
    }

    // The peak's growth while Alice's connections of the shape send their
    // page requests and take nothing; how many of them the server has ended
    // once that settled.
    qint64 pagesFloodPeak(const PoolFlood& flood, int* dropped)
    {
        const std::vector<std::unique_ptr<BinaryProtocolClient>> connections = floodConnections(flood);
        const PeakMeter meter(m_server.processId());
        EXPECT_TRUE(meter.isValid());
        sendPageRequests(connections, flood.m_requestsPerConnection);
        std::vector<qintptr> descriptors;
        for (const auto& connection : connections)
            descriptors.push_back(connection->socketDescriptor());
        *dropped = settledDrops(descriptors, 60000);
        return meter.growth();
    }

    qint64 m_roomId = -1;
};

// A user bound of 4 MiB against page requests (a page a message) over a
// room of 8,000 messages, whose answers the pool makes: each holds about a
// megabyte in the making, half of it once made.
constexpr int kPagedRoomMessages = 8000;
constexpr int kPoolBoundMiB = 4;
constexpr PoolFlood kPageFlood{4, 64};
// What the pages being made may take beyond the bound: a few, with the
// maps they are made from, and the sanitizer's share. Were the answers
// counted only once made, the requests of a pass would all be under way
// before any of them counted: hundreds of megabytes.
constexpr qint64 kPoolAnswersInMakingKib = 32 * 1024;

class OutputBudgetPoolEndToEndTest : public PoolFloodFixture {
protected:
    int roomMessages() const override { return kPagedRoomMessages; }
    QStringList extraArguments() const override
    {
        return boundArguments("--max-unsent-output-per-user", kPoolBoundMiB);
    }
    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }
};

// The flood's peak growth, with the server's defaults (64 MiB per user,
// 128 MiB per address): "CONNECTIONSxREQUESTS" in POOL_FLOOD_PROBE, the
// room's size in POOL_FLOOD_PROBE_MESSAGES, the server's processors in
// POOL_FLOOD_PROBE_SERVER_CPUS and its environment ("NAME=VALUE ...") in
// POOL_FLOOD_PROBE_SERVER_ENV.
class OutputBudgetPoolProbe : public PoolFloodFixture {
protected:
    int roomMessages() const override
    {
        const int messages = qEnvironmentVariableIntValue("POOL_FLOOD_PROBE_MESSAGES");
        return messages > 0 ? messages : 50000;
    }

    QStringList serverCommandPrefix() const override
    {
        QStringList prefix{QStringLiteral("env")};
        prefix += qEnvironmentVariable("POOL_FLOOD_PROBE_SERVER_ENV").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString processors = qEnvironmentVariable("POOL_FLOOD_PROBE_SERVER_CPUS");
        if (!processors.isEmpty())
            prefix = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), processors} + prefix;
        return prefix;
    }

    static PoolFlood floodOf(const char* variable, const PoolFlood& fallback)
    {
        const QStringList parts = qEnvironmentVariable(variable).split(QLatin1Char('x'));
        if (parts.size() != 2)
            return fallback;
        return PoolFlood{parts[0].toInt(), parts[1].toInt()};
    }
};

} // namespace

// Alice's connections each pipeline page requests of her large room and
// take nothing: the answers the pool makes count from the moment their
// work starts, so the server holds little more than her bound for them
// (before, the requests of a pass all set their work going before any of
// it counted). The room held for the work is let go with it: once the
// flood is over, a new connection of hers is served.
TEST_F(OutputBudgetPoolEndToEndTest, PipelinedPageRequestsOfOneUserPinNoMoreThanTheBound)
{
    const std::vector<std::unique_ptr<BinaryProtocolClient>> connections = floodConnections(kPageFlood);
    const PeakMeter meter(m_server.processId());
    ASSERT_TRUE(meter.isValid());
    sendPageRequests(connections, kPageFlood.m_requestsPerConnection);
    const qint64 growth = settledPeakGrowth(meter);
    EXPECT_LT(growth, kPoolBoundMiB * 1024 + kPoolAnswersInMakingKib);
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
    const auto pages = alice->exchange<csp::TextMessagePagesResponse>(
        csp::TextMessagePagesRequest(csp::Request::nextRequestId(), m_roomId, 1), 60000);
    ASSERT_FALSE(pages.isNull());
    EXPECT_EQ(pages->textMessagePages().size(), kPagedRoomMessages);
}

// Alice's connections go right after sending their page requests, round
// after round: the work they set going goes on without them and holds her
// room meanwhile, and lets it go when it ends, so that she is served again.
TEST_F(OutputBudgetPoolEndToEndTest, ConnectionsThatGoMidFloodLeaveNoRoomHeld)
{
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<std::unique_ptr<BinaryProtocolClient>> connections = floodConnections(kPageFlood);
        sendPageRequests(connections, kPageFlood.m_requestsPerConnection);
    }
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
    const auto pages = alice->exchange<csp::TextMessagePagesResponse>(
        csp::TextMessagePagesRequest(csp::Request::nextRequestId(), m_roomId, 1), 60000);
    ASSERT_FALSE(pages.isNull());
    EXPECT_EQ(pages->textMessagePages().size(), kPagedRoomMessages);
}

// Prints the peak's growth; asserts nothing of it (a probe, not a test).
TEST_F(OutputBudgetPoolProbe, DISABLED_Pages)
{
    const PoolFlood flood = floodOf("POOL_FLOOD_PROBE", PoolFlood{1, 256});
    int dropped = 0;
    const qint64 growth = pagesFloodPeak(flood, &dropped);
    std::cout << "page floods " << flood.m_connections << "x" << flood.m_requestsPerConnection << ": peak +"
              << growth / 1024 << " MiB, " << dropped << " of " << flood.m_connections << " dropped" << std::endl;
    EXPECT_FALSE(newClient()->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

namespace {

// Alice's and Bob's room of 20,000 messages: a page request of 2,000
// messages a page has a small answer, but its making on the pool reads the
// whole room.
class OutputBudgetSharedAddressProbe : public OutputBudgetFixture {
protected:
    void prepareStorage(Engine* engine) override
    {
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("Shared"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, {}), UserToRoomRelation(kBob, m_roomId, {})}));
        for (int i = 0; i < 20000; ++i) {
            engine->textMessageEngine()->createTextMessage(kAlice, m_roomId, 0, TextMessageType::Regular,
                                                           TextMarkupType::TextPlain, QStringLiteral("m %1").arg(i),
                                                           TextMessageProperties());
        }
    }

    void pipelinePages(BinaryProtocolClient& client, int count)
    {
        std::vector<csp::TextMessagePagesRequest> requests;
        QList<const csp::NetworkMessage*> together;
        for (int k = 0; k < count; ++k)
            requests.emplace_back(csp::Request::nextRequestId(), m_roomId, 2000);
        for (const csp::TextMessagePagesRequest& request : requests)
            together.append(&request);
        client.sendTogether(together);
    }

    qint64 m_roomId = -1;
};

} // namespace

// Prints how long Carol's pings take while Alice and Bob, from her address
// (or from the one in SHARED_ADDRESS_PROBE_CAROL), each pipeline 600 page
// requests under the default bounds: the room their work holds fills the
// address's bound, so her pings wait for some of it to be let go. Asserts
// nothing of the times (a probe, not a test).
TEST_F(OutputBudgetSharedAddressProbe, DISABLED_AnotherUsersPingBehindTwoUsersPageFloods)
{
    const QString carolsAddress = qEnvironmentVariable("SHARED_ADDRESS_PROBE_CAROL", QStringLiteral("127.0.0.1"));
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInFrom(carolsAddress, QStringLiteral("carol"));
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("bob"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_FALSE(carol->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
    std::cout << "Carol's ping alone: " << timer.elapsed() << " ms" << std::endl;
    pipelinePages(*alice, 600);
    pipelinePages(*bob, 600);
    QThread::msleep(500);
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        EXPECT_FALSE(
            carol->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2), 120000).isNull());
        std::cout << "Carol's ping behind the floods: " << timer.elapsed() << " ms" << std::endl;
    }
}

} // namespace talmex_server_app_test
