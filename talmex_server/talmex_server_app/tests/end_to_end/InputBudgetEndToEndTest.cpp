// What one user's, or one address's, connections may make the server hold of
// what their clients send, on the real server binary: binary frames sent all
// but their last bytes, compressed arguments that inflate to megabytes while
// their connection waits for room, an event stream's pongs its client never
// takes. However many connections, it stays near the bounds.
#include "OutputBudgetFixture.h"
#include "PeakMemory.h"

#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/TextMessagePagingMessages.h"
#include "serialization/DataFrame.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSslSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace talmex_server_app_test {

namespace csp = client_server_protocol;

namespace {

constexpr int kBoundMiB = 16;

struct InputBoundCase {
    const char* m_name;
    // Which bound is set (the other is off).
    const char* m_option;
    // Where Alice's connections come from.
    const char* m_address;
};

const InputBoundCase kInputBoundCases[] = {
    {"PerUser", "--max-unsent-output-per-user", "127.0.0.1"},
    {"PerAddress", "--max-unsent-output-per-address", "127.0.0.5"},
};

// Connections that each send all of a frame of kHeldFrameDataLength bytes
// but its last byte: before its bytes counted, the server held every one.
constexpr int kHeldFrameConnections = 32;
constexpr int kHeldFrameDataLength = 2 * 1024 * 1024;

// What the server may hold beyond the bound: what each connection holds
// that counts in steps of 64 KiB or is read in chunks of 64 KiB, its TLS
// state, and the sanitizer's own (generously). The server held over 70 MiB
// of the frames before they counted.
constexpr qint64 kBeyondBoundKib = 24 * 1024;

class InputBudgetEndToEndTest : public OutputBudgetFixture, public ::testing::WithParamInterface<InputBoundCase> {
protected:
    QStringList extraArguments() const override { return boundArguments(GetParam().m_option, kBoundMiB); }
    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }
};

// Writes what the clients have queued until none of it moves any more (the
// server reads nothing more of some); the server's log is taken meanwhile.
void sendQueued(const std::vector<std::unique_ptr<BinaryProtocolClient>>& clients, ServerProcess* server)
{
    constexpr int kStillMs = 2000;
    const QDeadlineTimer deadline(60000);
    qint64 queued = -1;
    QDeadlineTimer still(kStillMs);
    while (!deadline.hasExpired() && !still.hasExpired()) {
        qint64 now = 0;
        for (const auto& client : clients)
            now += client->writeQueued(10);
        server->output();
        if (now == 0)
            return;
        if (now != queued) {
            queued = now;
            still.setRemainingTime(kStillMs);
        }
    }
}

// Whether the server has read all that the clients sent, within timeoutMs:
// neither their sockets nor its own hold any of it any more (the kernel's
// table of TCP sockets tells).
bool isReadByServer(const std::vector<std::unique_ptr<BinaryProtocolClient>>& clients, quint16 serverPort,
                    int timeoutMs)
{
    QSet<quint16> clientPorts;
    for (const auto& client : clients) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(int(client->socketDescriptor()), reinterpret_cast<sockaddr*>(&local), &length) == 0)
            clientPorts.insert(ntohs(local.sin_port));
    }
    const auto portOf = [](const QByteArray& address) {
        return quint16(address.mid(address.lastIndexOf(':') + 1).toUInt(nullptr, 16));
    };
    return test_support::waitUntil(
        [&] {
            QFile table(QStringLiteral("/proc/net/tcp"));
            if (!table.open(QIODevice::ReadOnly))
                return false;
            const QList<QByteArray> lines = table.readAll().split('\n');
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // "sl local remote state tx_queue:rx_queue ..."
                const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
                if (fields.size() < 5)
                    continue;
                const quint16 local = portOf(fields.at(1));
                const QList<QByteArray> queues = fields.at(4).split(':');
                const bool isClients = clientPorts.contains(local) && portOf(fields.at(2)) == serverPort;
                const bool isServers = local == serverPort && clientPorts.contains(portOf(fields.at(2)));
                if ((isClients && queues.value(0).toUInt(nullptr, 16) != 0)
                    || (isServers && queues.value(1).toUInt(nullptr, 16) != 0))
                    return false;
            }
            return true;
        },
        timeoutMs);
}

} // namespace

// Alice's logged-in connections each send a frame of 2 MiB but its last
// byte, and then nothing: what the server holds of them stays near the
// bound (a frame is read on only once its bounds have room for it, and
// beyond them the connection that holds the most goes), and she is still
// served: frames that are never finished hold at most half the bound, and
// the answers have the rest (when they could fill it, a ping waited for
// them for good).
TEST_P(InputBudgetEndToEndTest, PartlySentFramesPinNoMoreThanTheBound)
{
    const QString address = QString::fromLatin1(GetParam().m_address);
    std::vector<std::unique_ptr<BinaryProtocolClient>> connections;
    for (int i = 0; i < kHeldFrameConnections; ++i)
        connections.push_back(loggedInFrom(address, QStringLiteral("alice")));
    const QByteArray frame = DataFrame(QByteArray(kHeldFrameDataLength, 'p')).toByteArray();
    const PeakMeter meter(m_server.processId());
    ASSERT_TRUE(meter.isValid());
    for (const auto& connection : connections)
        connection->sendRaw(frame.left(frame.size() - 1));
    sendQueued(connections, &m_server);
    // The reads that were under way end.
    QThread::msleep(1000);
    const qint64 growth = meter.growth();
    EXPECT_LT(growth, kBoundMiB * 1024 + kBeyondBoundKib) << m_server.output().right(3000).toStdString();
    const std::unique_ptr<BinaryProtocolClient> another = loggedInFrom(address, QStringLiteral("alice"));
    EXPECT_FALSE(another->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

namespace {

// A bound that two frames of nearly 8 MiB, read and decoded, would fill:
// each counts half of it, and one is read at a time.
constexpr int kTwoFramesBoundMiB = 48;

class InputBudgetTwoFramesEndToEndTest : public OutputBudgetFixture {
protected:
    QStringList extraArguments() const override
    {
        return boundArguments("--max-unsent-output-per-user", kTwoFramesBoundMiB);
    }
};

} // namespace

// Alice sends two posts of nearly a whole frame each on two connections
// (each counts half her bound while it is read and decoded, so the second
// waits for the first), and pings on a third meanwhile: the ping drops no
// connection that sends a post, and every one is answered once the posts
// are whole (they wait for no room their own input holds).
TEST_F(InputBudgetTwoFramesEndToEndTest, LargeFramesUnderWayAreWaitedForNotDropped)
{
    const QString address = QStringLiteral("127.0.0.1");
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(address, QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, 0, [](int) { return QString(); });
    ASSERT_GT(roomId, 0);
    std::vector<std::unique_ptr<BinaryProtocolClient>> uploads;
    std::vector<QByteArray> frames;
    std::vector<qint32> requestIds;
    for (int i = 0; i < 2; ++i) {
        uploads.push_back(loggedInFrom(address, QStringLiteral("alice")));
        const qint32 requestId = csp::Request::nextRequestId();
        QByteArray post;
        for (qsizetype length = csp::NetworkMessage::MaxFrameDataLength - 1024;
             post.isEmpty() || post.size() > csp::NetworkMessage::MaxFrameDataLength; length /= 2) {
            post = csp::CreateTextMessageRequest(requestId, roomId, 0, TextMessageType::Regular,
                                                 TextMarkupType::TextPlain, QString(length, QLatin1Char('a')),
                                                 QByteArray())
                       .toByteArray(false);
        }
        ASSERT_GT(post.size(), csp::NetworkMessage::MaxFrameDataLength / 2);
        requestIds.push_back(requestId);
        frames.push_back(DataFrame(post).toByteArray());
        uploads.back()->sendRaw(frames.back().left(frames.back().size() - 1));
    }
    sendQueued(uploads, &m_server);
    const std::unique_ptr<BinaryProtocolClient> pinging = loggedInFrom(address, QStringLiteral("alice"));
    const csp::PingRequest ping(csp::Request::nextRequestId(), 1, 2);
    pinging->send(ping);
    QThread::msleep(1000);
    for (size_t i = 0; i < uploads.size(); ++i)
        uploads[i]->sendRaw(frames[i].right(1));
    sendQueued(uploads, &m_server);
    EXPECT_FALSE(pinging->responseTo<csp::PingResponse>(ping.requestId(), 30000).isNull());
    for (size_t i = 0; i < uploads.size(); ++i) {
        const auto answer = uploads[i]->responseTo<csp::CreateTextMessageResponse>(requestIds[i], 30000);
        EXPECT_FALSE(answer.isNull()) << i << m_server.output().right(3000).toStdString();
        EXPECT_FALSE(uploads[i]->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2))
                         .isNull())
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, InputBudgetEndToEndTest, ::testing::ValuesIn(kInputBoundCases),
                         [](const ::testing::TestParamInfo<InputBoundCase>& info) {
                             return std::string(info.param.m_name);
                         });

namespace {

// Alice's connections that take nothing ask for pages of Bob's long posts,
// and then send compressed posts of kInflatedPostLength characters (each
// refused once run: at most 1,000,000 are allowed), a few kilobytes on the
// wire each. While their connections wait for room for the pages' answers,
// the posts that were decoded before wait with them.
constexpr int kInflatingConnections = 20;
constexpr int kPagesPerConnection = 3;
constexpr int kInflatedPostsPerConnection = 8;
constexpr int kInflatedPostLength = 1200000;
constexpr int kLongPostLength = 1000000;
// The bound and the pages being made at that moment (those of the pool's
// two threads and the main thread's, with their copies), generously: the
// posts decoded meanwhile took the server over 90 MiB before they counted,
// and a loaded machine has seen a little over 48 MiB since.
constexpr qint64 kInflatingPeakKib = (kBoundMiB + 48) * 1024;

// Alice's event streams ping without reading the pongs; the kernel takes up
// to 4 MiB of a stream's pongs before any of them wait in the server.
constexpr int kPingingStreams = 5;
constexpr int kPingBytesPerStream = 7 * 1024 * 1024;
constexpr int kStreamBoundMiB = 2;
// The pongs beyond the kernel's were all held before they counted, over
// 30 MiB.
constexpr qint64 kPingingPeakKib = 16 * 1024;

// A client's ping with a payload of 125 bytes, masked.
QByteArray webSocketPing()
{
    QByteArray frame("\x89\xfd\x01\x02\x03\x04", 6);
    for (int i = 0; i < 125; ++i)
        frame.append(char('p' ^ frame.at(2 + i % 4)));
    return frame;
}

class InputBudgetUserEndToEndTest : public OutputBudgetFixture {
protected:
    QStringList extraArguments() const override
    {
        return boundArguments("--max-unsent-output-per-user", boundMiB());
    }
    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }
    virtual int boundMiB() const { return kBoundMiB; }
};

class EventStreamPongsEndToEndTest : public InputBudgetUserEndToEndTest {
protected:
    int boundMiB() const override { return kStreamBoundMiB; }

    // Alice's event streams each send bytesPerStream of pings and read no
    // pong (until the server ends them); how many it ended, and the peak's
    // growth meanwhile (KiB).
    int pingWithoutReading(int streamCount, qint64 bytesPerStream, qint64* growth)
    {
        const QByteArray cookie = webSessionCookie(QStringLiteral("alice"));
        std::vector<std::unique_ptr<QSslSocket>> streams;
        for (int i = 0; i < streamCount; ++i) {
            streams.push_back(slowEventStream(QStringLiteral("127.0.0.1"), cookie));
            EXPECT_NE(streams.back(), nullptr) << i;
            if (streams.back() == nullptr)
                return 0;
        }
        QByteArray pings;
        const QByteArray ping = webSocketPing();
        while (pings.size() < 64 * 1024)
            pings += ping;
        const PeakMeter meter(m_server.processId());
        EXPECT_TRUE(meter.isValid());
        std::vector<qint64> sent(streams.size(), 0);
        const QDeadlineTimer deadline(120000);
        for (bool isSending = true; isSending && !deadline.hasExpired();) {
            isSending = false;
            for (size_t i = 0; i < streams.size(); ++i) {
                QSslSocket& stream = *streams[i];
                if (sent[i] >= bytesPerStream || stream.state() != QAbstractSocket::ConnectedState
                    || isEndedByServer(stream.socketDescriptor()))
                    continue;
                isSending = true;
                if (stream.bytesToWrite() < pings.size()) {
                    stream.write(pings);
                    sent[i] += pings.size();
                }
                stream.waitForBytesWritten(5);
            }
            m_server.output();
        }
        std::vector<qintptr> descriptors;
        for (const auto& stream : streams)
            descriptors.push_back(stream->socketDescriptor());
        const int dropped = settledDrops(descriptors, 10000);
        *growth = meter.growth();
        return dropped;
    }
};

} // namespace

// Alice's compressed posts, which inflate to megabytes, are inflated and
// decoded only once her bound has room for what that takes: the posts that
// wait with their connections for room hold the server no more than that,
// however many connections send them; Bob is still served.
TEST_F(InputBudgetUserEndToEndTest, CompressedArgumentsOfWaitingConnectionsPinNoMoreThanTheBound)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, 2, [](int i) { return QString(kLongPostLength, QLatin1Char('b' + i)); });
    ASSERT_GT(roomId, 0);
    QByteArray requests;
    for (int i = 0; i < kPagesPerConnection; ++i) {
        requests += DataFrame(csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), roomId, 0, 2)
                                  .toByteArray(false))
                        .toByteArray();
    }
    for (int i = 0; i < kInflatedPostsPerConnection; ++i) {
        const QByteArray post = csp::CreateTextMessageRequest(csp::Request::nextRequestId(), roomId, 0,
                                                              TextMessageType::Regular, TextMarkupType::TextPlain,
                                                              QString(kInflatedPostLength, QLatin1Char('a')), QByteArray())
                                    .toByteArray(true);
        ASSERT_TRUE(post.startsWith(QByteArray("\x00\x7f", 2)));
        ASSERT_LT(post.size(), 64 * 1024);
        requests += DataFrame(post).toByteArray();
    }
    std::vector<std::unique_ptr<BinaryProtocolClient>> connections;
    for (int i = 0; i < kInflatingConnections; ++i)
        connections.push_back(loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), kClientReadAhead));
    const PeakMeter meter(m_server.processId());
    ASSERT_TRUE(meter.isValid());
    for (const auto& connection : connections)
        connection->sendRaw(requests);
    sendQueued(connections, &m_server);
    QThread::msleep(2000);
    m_server.output();
    const qint64 growth = meter.growth();
    EXPECT_LT(growth, kInflatingPeakKib) << m_server.output().right(3000).toStdString();
    EXPECT_FALSE(bob->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

// Alice's event streams ping and take nothing of the pongs: the pongs count
// for her bound as they are made, like events, and the streams that hold the
// most go, long before each is 8 MiB behind.
TEST_F(EventStreamPongsEndToEndTest, PongsOfStreamsThatReadNothingPinNoMoreThanTheBound)
{
    qint64 growth = 0;
    const int dropped = pingWithoutReading(kPingingStreams, kPingBytesPerStream, &growth);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(growth, kPingingPeakKib) << dropped << " dropped";
    EXPECT_GT(dropped, kPingingStreams / 2) << growth << " KiB more at the peak";
}


namespace {

// How long a frame waits for frames others began, in seconds: shortened.
constexpr int kInputWaitSec = 2;

class StalledFrameEndToEndTest : public OutputBudgetFixture {
protected:
    QStringList extraArguments() const override
    {
        return boundArguments("--max-unsent-output-per-address", kBoundMiB)
            + QStringList{QStringLiteral("--input-wait-timeout"), QString::number(kInputWaitSec)};
    }
};

} // namespace

// Alice sends all of a frame but its last 4 KiB and then a byte of it every
// second (her connection stays alive, her frame is never finished): it
// holds the share of her address's bound that frames under way may take.
// Bob's post from the same address, which takes more than a step to read
// and decode, waits for it only so long: then her connection is reset and
// his post is read and answered (it waited for as long as she kept
// sending, and its connection with it).
TEST_F(StalledFrameEndToEndTest, AFrameNeverFinishedHoldsOthersPostsOnlySoLong)
{
    const QString address = QStringLiteral("127.0.0.5");
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(address, QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, 0, [](int) { return QString(); });
    ASSERT_GT(roomId, 0);
    std::vector<std::unique_ptr<BinaryProtocolClient>> alice;
    alice.push_back(loggedInFrom(address, QStringLiteral("alice")));
    const QByteArray frame = DataFrame(QByteArray(kHeldFrameDataLength, 'p')).toByteArray();
    qsizetype sent = frame.size() - 4096;
    alice.front()->sendRaw(frame.left(sent));
    sendQueued(alice, &m_server);
    // Her frame is under way before Bob's post comes.
    ASSERT_TRUE(isReadByServer(alice, m_port, 30000));
    const csp::CreateTextMessageRequest post(csp::Request::nextRequestId(), roomId, 0, TextMessageType::Regular,
                                             TextMarkupType::TextPlain, QString(100000, QLatin1Char('b')),
                                             QByteArray());
    bob->send(post);
    QSharedPointer<csp::CreateTextMessageResponse> answer;
    const QDeadlineTimer deadline(30000);
    while (answer.isNull() && !deadline.hasExpired()) {
        alice.front()->sendRaw(frame.mid(sent++, 1));
        answer = bob->responseTo<csp::CreateTextMessageResponse>(post.requestId(), 1000);
        m_server.output();
    }
    ASSERT_FALSE(answer.isNull()) << m_server.output().right(3000).toStdString();
    EXPECT_EQ(answer->error(), csp::ResponseError());
    EXPECT_TRUE(alice.front()->isClosedByServer(10000));
}

namespace {

// A bound whose share of input under way a few small frames fill.
constexpr int kSmallBoundMiB = 1;
// Frames of this many bytes take less than a step to read and decode: they
// count without waiting for room.
constexpr int kSmallFrameDataLength = 15000;
constexpr int kSmallFrameConnections = 8;

struct WaitingPostCase {
    const char* m_name;
    // Bob's post: its length, and whether it is sent compressed (it then
    // takes more than the whole bound to decode).
    int m_length;
    bool m_isCompressed;
};

const WaitingPostCase kWaitingPostCases[] = {
    {"Post", 30000, false},
    {"HeavyPost", 400000, true},
};

class InputWaitEndToEndTest : public OutputBudgetFixture, public ::testing::WithParamInterface<WaitingPostCase> {
protected:
    QStringList extraArguments() const override
    {
        return boundArguments("--max-unsent-output-per-address", kSmallBoundMiB)
            + QStringList{QStringLiteral("--input-wait-timeout"), QString::number(kInputWaitSec)};
    }

    // Bob's post into the room, as the case has it, framed.
    QByteArray bobsPost(qint64 roomId, qint32 requestId) const
    {
        return DataFrame(csp::CreateTextMessageRequest(requestId, roomId, 0, TextMessageType::Regular,
                                                       TextMarkupType::TextPlain,
                                                       QString(GetParam().m_length, QLatin1Char('b')), QByteArray())
                             .toByteArray(GetParam().m_isCompressed))
            .toByteArray();
    }
};

} // namespace

// Alice's connections each send all of a small frame but its last byte (each
// counts less than a step, to the byte in the share of input under way) and
// then nothing: together they fill her address's share. Bob's post waits for
// them only so long: then they are reset, however little each holds, and his
// post is read and answered.
TEST_P(InputWaitEndToEndTest, SmallFramesNeverFinishedHoldOthersPostsOnlySoLong)
{
    const QString address = QStringLiteral("127.0.0.6");
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(address, QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, 0, [](int) { return QString(); });
    ASSERT_GT(roomId, 0);
    std::vector<std::unique_ptr<BinaryProtocolClient>> alice;
    const QByteArray frame = DataFrame(QByteArray(kSmallFrameDataLength, 'p')).toByteArray();
    for (int i = 0; i < kSmallFrameConnections; ++i) {
        alice.push_back(loggedInFrom(address, QStringLiteral("alice")));
        alice.back()->sendRaw(frame.left(frame.size() - 1));
    }
    sendQueued(alice, &m_server);
    // Their frames are under way before Bob's post comes.
    ASSERT_TRUE(isReadByServer(alice, m_port, 30000));
    const qint32 requestId = csp::Request::nextRequestId();
    bob->sendRaw(bobsPost(roomId, requestId));
    const auto answer = bob->responseTo<csp::CreateTextMessageResponse>(requestId, 10000);
    ASSERT_FALSE(answer.isNull()) << m_server.output().right(3000).toStdString();
    EXPECT_EQ(answer->error(), csp::ResponseError());
    int closed = 0;
    for (const auto& connection : alice)
        closed += connection->isClosedByServer(100) ? 1 : 0;
    EXPECT_GT(closed, 0);
}

INSTANTIATE_TEST_SUITE_P(Posts, InputWaitEndToEndTest, ::testing::ValuesIn(kWaitingPostCases),
                         [](const ::testing::TestParamInfo<WaitingPostCase>& info) {
                             return std::string(info.param.m_name);
                         });

namespace {

// A post of this many characters takes the whole share of input under way
// of the small bound (half of it) to read and decode.
constexpr int kSharePostLength = 140000;
// A room nobody has: such posts are answered with their errors.
constexpr qint64 kRoomOfNobody = 987654;
// How often Alice ends her frame and begins the next, in milliseconds:
// well within the input wait's time-out.
constexpr int kFrameTurnMs = 400;

} // namespace

// Alice's connection always has a post under way that fills her address's
// share of input under way: she finishes each well before the time-out and
// begins the next in the same write (its frame is read while her last post
// is still handled, and her own input leaves her room). Bob's post, which
// has waited longer than any of hers, is read before her next one: she
// never dodges the time-out by finishing in time.
TEST_P(InputWaitEndToEndTest, FramesFinishedInTurnHoldOthersPostsOnlySoLong)
{
    const QString address = QStringLiteral("127.0.0.7");
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(address, QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, 0, [](int) { return QString(); });
    ASSERT_GT(roomId, 0);
    std::vector<std::unique_ptr<BinaryProtocolClient>> alice;
    alice.push_back(loggedInFrom(address, QStringLiteral("alice")));
    const QByteArray frame = DataFrame(csp::CreateTextMessageRequest(csp::Request::nextRequestId(), kRoomOfNobody, 0,
                                                                     TextMessageType::Regular,
                                                                     TextMarkupType::TextPlain,
                                                                     QString(kSharePostLength, QLatin1Char('a')),
                                                                     QByteArray())
                                         .toByteArray(false))
                               .toByteArray();
    alice.front()->sendRaw(frame.left(frame.size() - 1));
    sendQueued(alice, &m_server);
    ASSERT_TRUE(isReadByServer(alice, m_port, 30000));
    const qint32 requestId = csp::Request::nextRequestId();
    bob->sendRaw(bobsPost(roomId, requestId));
    QSharedPointer<csp::CreateTextMessageResponse> answer;
    const QDeadlineTimer deadline(10000);
    while (answer.isNull() && !deadline.hasExpired()) {
        answer = bob->responseTo<csp::CreateTextMessageResponse>(requestId, kFrameTurnMs);
        alice.front()->sendRaw(frame.right(1) + frame.left(frame.size() - 1));
        sendQueued(alice, &m_server);
        m_server.output();
    }
    ASSERT_FALSE(answer.isNull()) << m_server.output().right(3000).toStdString();
    EXPECT_EQ(answer->error(), csp::ResponseError());
}

namespace {

// The shapes of the memory probes, under the server's default bounds:
// INPUT_BUDGET_PROBE_FRAMES "CONNECTIONSxMIB" (Alice's connections, each
// sending a frame of that many MiB, at most 8, but its last byte),
// INPUT_BUDGET_PROBE_STREAMS "STREAMSxMIB" (her event streams, each pinging
// that many MiB and reading no pong); INPUT_BUDGET_PROBE_SERVER_CPUS names
// the processors of the server.
class InputBudgetProbe : public EventStreamPongsEndToEndTest {
protected:
    QStringList extraArguments() const override { return {}; }
    QStringList serverCommandPrefix() const override
    {
        const QString processors = qEnvironmentVariable("INPUT_BUDGET_PROBE_SERVER_CPUS");
        if (processors.isEmpty())
            return {};
        return {QStringLiteral("taskset"), QStringLiteral("-c"), processors};
    }
    static QList<int> shapeOf(const char* variable, QList<int> fallback)
    {
        const QStringList parts = qEnvironmentVariable(variable).split(QLatin1Char('x'));
        return parts.size() == 2 ? QList<int>{parts[0].toInt(), parts[1].toInt()} : fallback;
    }
};

} // namespace

// Prints the peak's growth; asserts nothing of it (a probe, not a test).
TEST_F(InputBudgetProbe, DISABLED_HeldFrames)
{
    const QList<int> shape = shapeOf("INPUT_BUDGET_PROBE_FRAMES", {100, 8});
    std::vector<std::unique_ptr<BinaryProtocolClient>> connections;
    for (int i = 0; i < shape[0]; ++i)
        connections.push_back(loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice")));
    const qsizetype length = std::min<qsizetype>(qsizetype(shape[1]) * 1024 * 1024, csp::NetworkMessage::MaxFrameDataLength);
    const QByteArray frame = DataFrame(QByteArray(length, 'p')).toByteArray();
    const QByteArray held = frame.left(frame.size() - 1);
    const PeakMeter meter(m_server.processId());
    ASSERT_TRUE(meter.isValid());
    for (const auto& connection : connections)
        connection->sendRaw(held);
    sendQueued(connections, &m_server);
    // The server's log is taken meanwhile: a full pipe would stop it.
    test_support::waitUntil([this] { m_server.output(); return false; }, 15000);
    int dropped = 0;
    for (const auto& connection : connections)
        dropped += connection->isClosedByServer(0) ? 1 : 0;
    const qint64 held15s = test_support::procStatusKib(m_server.processId(), "VmRSS:");
    const std::unique_ptr<BinaryProtocolClient> another = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
    const bool isAnswered = !another->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull();
    std::cout << "held frames " << shape[0] << "x" << length << " bytes but one: peak +" << meter.growth() / 1024
              << " MiB, VmRSS 15 s later " << held15s / 1024 << " MiB, " << dropped << " of " << shape[0]
              << " dropped, a new connection's ping " << (isAnswered ? "answered" : "NOT answered") << std::endl;
}

TEST_F(InputBudgetProbe, DISABLED_PingingStreams)
{
    const QList<int> shape = shapeOf("INPUT_BUDGET_PROBE_STREAMS", {40, 10});
    qint64 growth = 0;
    const int dropped = pingWithoutReading(shape[0], qint64(shape[1]) * 1024 * 1024, &growth);
    std::cout << "pinging streams " << shape[0] << "x" << shape[1] << " MiB: peak +" << growth / 1024 << " MiB, "
              << dropped << " of " << shape[0] << " dropped" << std::endl;
}

} // namespace talmex_server_app_test
