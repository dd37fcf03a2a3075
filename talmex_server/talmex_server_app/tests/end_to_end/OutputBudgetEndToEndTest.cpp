// What one user's, or one address's, slow connections may hold in answers
// their clients do not take, on the real server binary: binary connections
// that take nothing of the messages posted into their room, web connections
// that take nothing of a large page.
#include "OutputBudgetFixture.h"
#include "PeakMemory.h"

#include "messages/AttachmentTransferMessages.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/TextMessagePagingMessages.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QThread>

#include <sched.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace talmex_server_app_test {

namespace csp = client_server_protocol;

namespace {

// A bound of 2 MiB against slow connections that would each hold over 1 MiB
// in the server: of six, the budget keeps at most one.
constexpr int kSlowConnections = 6;
constexpr int kBoundMiB = 2;
// Two posts of this many characters make a page of about 1.8 MB.
constexpr int kPostLength = 900000;
// The kernel takes up to 4 MiB of a binary connection's output before any
// of it waits in the server: six posts, 5.4 MB, leave more than 1 MiB there.
constexpr int kBinaryPosts = 6;
constexpr int kPagePosts = 2;

// Bob's long post number i.
QString longPost(int i)
{
    return QString(kPostLength, QLatin1Char('a' + i));
}

struct BoundCase {
    const char* m_name;
    // Which bound is set (the other is off).
    const char* m_option;
    // Where the slow connections come from, and where everybody else.
    const char* m_slowAddress;
    const char* m_otherAddress;
};

const BoundCase kBoundCases[] = {
    {"PerUser", "--max-unsent-output-per-user", "127.0.0.1", "127.0.0.1"},
    {"PerAddress", "--max-unsent-output-per-address", "127.0.0.3", "127.0.0.2"},
};

class OutputBudgetEndToEndTest : public OutputBudgetFixture, public ::testing::WithParamInterface<BoundCase> {
protected:
    QStringList extraArguments() const override { return boundArguments(GetParam().m_option, kBoundMiB); }

    QString slowAddress() const { return QLatin1String(GetParam().m_slowAddress); }
    QString otherAddress() const { return QLatin1String(GetParam().m_otherAddress); }
};

} // namespace

// Alice's slow connections take nothing of Bob's long posts: the budget
// drops the connections that hold the most until the rest hold no more than
// the bound, while Bob is served.
TEST_P(OutputBudgetEndToEndTest, SlowBinaryConnectionsHoldNoMoreThanTheBound)
{
    std::vector<std::unique_ptr<BinaryProtocolClient>> slow;
    for (int i = 0; i < kSlowConnections; ++i)
        slow.push_back(loggedInFrom(slowAddress(), QStringLiteral("alice"), kClientReadAhead));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(otherAddress(), QStringLiteral("bob"));
    ASSERT_GT(roomWithPosts(*bob, kBinaryPosts, longPost), 0);

    std::vector<qintptr> descriptors;
    for (const auto& client : slow)
        descriptors.push_back(client->socketDescriptor());
    const int dropped = settledDrops(descriptors, 120000);
    ASSERT_GT(dropped, 0) << m_server.output().right(5000).toStdString();
    EXPECT_FALSE(bob->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
    // However much the kernel took, at most one holding over 1 MiB fits
    // (two, should the kernel have taken a little more).
    EXPECT_GE(dropped, kSlowConnections - 2);
    // The kept ones are served: each takes the last post now that it reads.
    const QString lastPost(kPostLength, QLatin1Char('a' + kBinaryPosts - 1));
    for (const auto& client : slow) {
        if (isEndedByServer(client->socketDescriptor()))
            continue;
        const auto messages = client->takeUntil(
            [&](const csp::NetworkMessage& message) {
                return message.type() == csp::NetworkMessageType::TextMessageCreatedEvent
                    && static_cast<const csp::TextMessageCreatedEvent&>(message).textMessage().text() == lastPost;
            },
            60000);
        EXPECT_FALSE(messages.isEmpty());
    }
}

// Bob's web connections ask for the page of the two long posts and take
// nothing of it: the same bound holds for the answers being written.
TEST_P(OutputBudgetEndToEndTest, SlowWebConnectionsHoldNoMoreThanTheBound)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(otherAddress(), QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, kPagePosts, longPost);
    ASSERT_GT(roomId, 0);
    const QByteArray request = pageRequest(roomId);
    std::vector<std::unique_ptr<QSslSocket>> slow;
    for (int i = 0; i < kSlowConnections; ++i) {
        auto& socket = slow.emplace_back(slowWebConnection(slowAddress()));
        ASSERT_NE(socket, nullptr);
        socket->write(request);
        ASSERT_TRUE(socket->waitForBytesWritten(30000));
    }

    std::vector<qintptr> descriptors;
    for (const auto& socket : slow)
        descriptors.push_back(socket->socketDescriptor());
    // Whether the kernel takes a whole answer before the server holds it
    // depends on timing: how many go is not told, only that the kept ones
    // are served whole, now that they read.
    settledDrops(descriptors, 20000);
    int dropped = 0;
    for (const auto& socket : slow) {
        socket->setReadBufferSize(0);
        QByteArray answer = socket->readAll();
        const QDeadlineTimer deadline(60000);
        while (socket->state() == QAbstractSocket::ConnectedState && !isWholeHttpAnswer(answer)
               && !deadline.hasExpired()) {
            socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            answer += socket->readAll();
        }
        if (isWholeHttpAnswer(answer)) {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).constData();
        } else {
            ++dropped;
        }
    }
    EXPECT_LT(dropped, kSlowConnections);
    EXPECT_FALSE(bob->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Bounds, OutputBudgetEndToEndTest, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.m_name); });

namespace {

// Many slow connections of one user ask for a page at once.
constexpr int kPeakConnections = 80;
// Posts of control characters, which JSON writes six bytes each: a page of
// about 3.6 MB, within the bound, that the server makes faster than it
// would make one of plain text.
constexpr int kEscapedPosts = 4;
constexpr int kEscapedPostLength = 150000;
constexpr int kPeakBoundMiB = 4;
// What the pages being made at once may take beyond the bound: those of
// the pool's two threads and the one the main thread makes, each with the
// response it is made from and its copies (generously, the sanitizer's too).
// Were the pages of all the connections made before they count, they would
// take several times that.
constexpr qint64 kPagesInMakingKib = 48 * 1024;

class OutputBudgetPeakEndToEndTest : public OutputBudgetFixture {
protected:
    QStringList extraArguments() const override
    {
        return boundArguments("--max-unsent-output-per-user", kPeakBoundMiB);
    }

    // On two processors, as on a small machine, whatever this one has: the
    // pool that writes the pages has two threads. Freed memory goes back at
    // once, under the sanitizer as under the C library's allocator, so that
    // the resident memory tells what the server holds.
    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }
};

} // namespace

// Bob's many web connections ask for a page at once and take nothing: the
// server's memory grows by no more than the bound and the pages being made
// at that moment, however many connections ask, and all but the one or two
// that fit the bound are dropped.
TEST_F(OutputBudgetPeakEndToEndTest, SlowWebConnectionsOfOneUserPinNoMoreThanTheBoundWhilePagesAreMade)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("bob"));
    const qint64 roomId =
        roomWithPosts(*bob, kEscapedPosts, [](int) { return QString(kEscapedPostLength, QChar(1)); });
    ASSERT_GT(roomId, 0);
    std::vector<std::unique_ptr<QSslSocket>> slow;
    for (int i = 0; i < kPeakConnections; ++i) {
        slow.push_back(slowWebConnection(QStringLiteral("127.0.0.1")));
        ASSERT_NE(slow.back(), nullptr);
    }
    // The peak is measured from here.
    const qint64 before = resetServerMemoryPeak();
    ASSERT_GT(before, 0);
    const QByteArray request = pageRequest(roomId);
    for (const auto& socket : slow) {
        socket->write(request);
        ASSERT_TRUE(socket->waitForBytesWritten(30000));
    }

    std::vector<qintptr> descriptors;
    for (const auto& socket : slow)
        descriptors.push_back(socket->socketDescriptor());
    const int dropped = settledDrops(descriptors, 60000);
    const qint64 peak = serverStatusKib("VmHWM:");
    // How many the kernel took enough of to fit is its own affair; most go.
    EXPECT_GT(dropped, kPeakConnections / 2);
    EXPECT_LT(peak - before, kPeakBoundMiB * 1024 + kPagesInMakingKib)
        << before << " KiB before, " << peak << " KiB at the peak, " << dropped << " dropped";
    // Still serving (Bob's own connection may have gone silent meanwhile).
    EXPECT_FALSE(newClient()->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

namespace {

// One user's connections pipeline requests whose answers are large and take
// nothing of them, from several addresses, so that only the user's bound
// is in play.
struct PipelineShape {
    int m_connections;
    int m_requestsPerConnection;
    int m_addresses;
};

constexpr PipelineShape kChunkPipelines{20, 32, 8};
// Chunk requests of the protocol's size, for the file's first chunk.
constexpr qint64 kSharedFileSize = 1100000;
// Event streams of one user and the long posts they take nothing of.
constexpr PipelineShape kEventStreams{24, 12, 8};
constexpr int kStreamPostLength = 1000000;

// The addresses the connections come from, one after another.
QString spreadAddress(int index, int addresses, int first)
{
    return QStringLiteral("127.0.0.%1").arg(first + index % addresses);
}

class OutputBudgetPipelineEndToEndTest : public OutputBudgetPeakEndToEndTest {
protected:
    // Alice's room with a file of hers, whose first chunk every request asks
    // for; the file's id.
    qint64 sharedFile()
    {
        const std::unique_ptr<BinaryProtocolClient> alice = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
        const qint64 roomId = roomWithPosts(*alice, 1, [](int) { return QStringLiteral("a file"); });
        const auto latest = alice->exchange<csp::LatestTextMessagesInRoomResponse>(
            csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), roomId, 0, 1));
        if (roomId < 0 || latest.isNull() || latest->textMessages().isEmpty())
            return -1;
        const QByteArray file(kSharedFileSize, 'f');
        const auto created = alice->exchange<csp::CreateAttachmentResponse>(
            csp::CreateAttachmentRequest(csp::Request::nextRequestId(), roomId,
                                         latest->textMessages().at(0).textMessageId(), QStringLiteral("f.bin"), file.size()));
        if (created.isNull() || created->attachment().isNull())
            return -1;
        const qint64 attachmentId = created->attachment().attachmentId();
        alice->exchange<csp::SetAttachmentFileChecksumResponse>(csp::SetAttachmentFileChecksumRequest(
            csp::Request::nextRequestId(), attachmentId, QCryptographicHash::hash(file, QCryptographicHash::Sha1)));
        constexpr qint64 kUploadChunk = 1000000;
        for (qint64 offset = 0; offset < file.size(); offset += kUploadChunk) {
            const auto appended = alice->exchange<csp::AppendAttachmentChunkResponse>(csp::AppendAttachmentChunkRequest(
                csp::Request::nextRequestId(), attachmentId, offset, file.mid(offset, kUploadChunk)));
            if (appended.isNull() || appended->chunkError() != AppendAttachmentChunkError::Ok)
                return -1;
        }
        return attachmentId;
    }

    // The peak's growth while Alice's connections of the shape each send
    // their chunk requests in one write and take nothing; the connections,
    // and how many of them the server has ended once that settled.
    qint64 chunkPipelinePeak(const PipelineShape& shape, qint64 attachmentId,
                             std::vector<std::unique_ptr<BinaryProtocolClient>>* connections,
                             std::vector<QList<qint32>>* requestIds, int* dropped)
    {
        for (int i = 0; i < shape.m_connections; ++i) {
            connections->push_back(loggedInFrom(spreadAddress(i, shape.m_addresses, 11), QStringLiteral("alice"), 4096));
        }
        std::vector<std::vector<csp::AttachmentChunkRequest>> requests(shape.m_connections);
        for (int i = 0; i < shape.m_connections; ++i) {
            QList<qint32> ids;
            for (int k = 0; k < shape.m_requestsPerConnection; ++k) {
                requests[i].emplace_back(csp::Request::nextRequestId(), attachmentId, 0,
                                         csp::AttachmentChunkRequest::DefaultDataChunkLength);
                ids.append(requests[i].back().requestId());
            }
            requestIds->push_back(ids);
        }
        const PeakMeter meter(m_server.processId());
        EXPECT_TRUE(meter.isValid());
        for (int i = 0; i < shape.m_connections; ++i) {
            QList<const csp::NetworkMessage*> together;
            for (const csp::AttachmentChunkRequest& request : requests[i])
                together.append(&request);
            connections->at(i)->sendTogether(together);
        }
        std::vector<qintptr> descriptors;
        for (const auto& connection : *connections)
            descriptors.push_back(connection->socketDescriptor());
        *dropped = settledDrops(descriptors, 60000);
        return meter.growth();
    }

    // The peak's growth while Alice's event streams of the shape take
    // nothing of Bob's long posts in the room; how many streams the server
    // has ended once that settled.
    qint64 eventStreamPeak(const PipelineShape& shape, qint64 roomId, BinaryProtocolClient& bob, int* dropped)
    {
        const QByteArray cookie = webSessionCookie(QStringLiteral("alice"));
        std::vector<std::unique_ptr<QSslSocket>> streams;
        for (int i = 0; i < shape.m_connections; ++i) {
            streams.push_back(slowEventStream(spreadAddress(i, shape.m_addresses, 31), cookie));
            if (streams.back() == nullptr) {
                ADD_FAILURE() << "stream " << i << " not admitted";
                return -1;
            }
        }
        const PeakMeter meter(m_server.processId());
        EXPECT_TRUE(meter.isValid());
        for (int i = 0; i < shape.m_requestsPerConnection; ++i) {
            const auto posted = bob.exchange<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
                csp::Request::nextRequestId(), roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                QString(kStreamPostLength, QLatin1Char('a' + i % 26)), QByteArray()));
            EXPECT_FALSE(posted.isNull()) << i;
        }
        std::vector<qintptr> descriptors;
        for (const auto& stream : streams)
            descriptors.push_back(stream->socketDescriptor());
        *dropped = settledDrops(descriptors, 60000);
        return meter.growth();
    }
};

} // namespace

// Alice's binary connections, from several addresses, each pipeline chunk
// requests of a megabyte and take nothing: what the server makes of their
// answers stays near her bound (before, it made them all, hundreds of
// megabytes, before any counted), the connections that hold the most go,
// and one that then reads gets all its answers, in order.
TEST_F(OutputBudgetPipelineEndToEndTest, PipelinedChunkRequestsOfOneUserPinNoMoreThanTheBound)
{
    const qint64 attachmentId = sharedFile();
    ASSERT_GT(attachmentId, 0);
    std::vector<std::unique_ptr<BinaryProtocolClient>> connections;
    std::vector<QList<qint32>> requestIds;
    int dropped = 0;
    const qint64 growth = chunkPipelinePeak(kChunkPipelines, attachmentId, &connections, &requestIds, &dropped);
    EXPECT_LT(growth, kPeakBoundMiB * 1024 + kPagesInMakingKib) << dropped << " dropped";
    EXPECT_GT(dropped, kChunkPipelines.m_connections / 2) << growth << " KiB more at the peak";
    // A kept one that reads now gets every answer, in order.
    int kept = -1;
    for (int i = 0; i < kChunkPipelines.m_connections && kept < 0; ++i) {
        if (!isEndedByServer(connections[i]->socketDescriptor()))
            kept = i;
    }
    ASSERT_GE(kept, 0);
    QList<qint32> answered;
    for (int k = 0; k < kChunkPipelines.m_requestsPerConnection; ++k) {
        const QList<BinaryProtocolClient::MessagePtr> messages = connections[kept]->takeUntil(
            BinaryProtocolClient::ofType(csp::NetworkMessageType::AttachmentChunkResponse), 60000);
        ASSERT_FALSE(messages.isEmpty()) << k;
        const auto& chunk = static_cast<const csp::AttachmentChunkResponse&>(*messages.last());
        EXPECT_EQ(chunk.data().size(), csp::AttachmentChunkRequest::DefaultDataChunkLength);
        answered.append(chunk.requestId());
    }
    EXPECT_EQ(answered, requestIds[kept]);
    EXPECT_FALSE(newClient()->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

// Alice's event streams, from several addresses, take nothing of Bob's long
// posts in their room: what they hold counts for her bound like any other
// answers, and the streams that hold the most go.
TEST_F(OutputBudgetPipelineEndToEndTest, EventStreamsOfOneUserPinNoMoreThanTheBound)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, 0, [](int) { return QString(); });
    ASSERT_GT(roomId, 0);
    int dropped = 0;
    const qint64 growth = eventStreamPeak(kEventStreams, roomId, *bob, &dropped);
    EXPECT_GT(dropped, kEventStreams.m_connections / 2) << growth << " KiB more at the peak";
    EXPECT_LT(growth, kPeakBoundMiB * 1024 + kPagesInMakingKib) << dropped << " dropped";
    EXPECT_FALSE(newClient()->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

namespace {

// The shapes of bench/output_budget_probe.sh, under the server's default
// bounds: "CONNECTIONSxREQUESTSxADDRESSES" in OUTPUT_BUDGET_PROBE (chunk
// requests), or "STREAMSxPOSTSxADDRESSES" in OUTPUT_BUDGET_STREAM_PROBE;
// OUTPUT_BUDGET_PROBE_SERVER_CPUS names the processors of the server, and
// OUTPUT_BUDGET_PROBE_SERVER_ENV its environment ("NAME=VALUE ...").
class OutputBudgetProbe : public OutputBudgetPipelineEndToEndTest {
protected:
    QStringList extraArguments() const override { return {}; }

    QStringList serverCommandPrefix() const override
    {
        QStringList prefix{QStringLiteral("env")};
        prefix += qEnvironmentVariable("OUTPUT_BUDGET_PROBE_SERVER_ENV").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString processors = qEnvironmentVariable("OUTPUT_BUDGET_PROBE_SERVER_CPUS");
        if (!processors.isEmpty())
            prefix = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), processors} + prefix;
        return prefix;
    }

    static PipelineShape shapeOf(const char* variable, const PipelineShape& fallback)
    {
        const QStringList parts = qEnvironmentVariable(variable).split(QLatin1Char('x'));
        if (parts.size() != 3)
            return fallback;
        return PipelineShape{parts[0].toInt(), parts[1].toInt(), parts[2].toInt()};
    }
};

} // namespace

// Prints the peak's growth; asserts nothing of it (a probe, not a test).
TEST_F(OutputBudgetProbe, DISABLED_ChunkPipelines)
{
    const PipelineShape shape = shapeOf("OUTPUT_BUDGET_PROBE", kChunkPipelines);
    const qint64 attachmentId = sharedFile();
    ASSERT_GT(attachmentId, 0);
    std::vector<std::unique_ptr<BinaryProtocolClient>> connections;
    std::vector<QList<qint32>> requestIds;
    int dropped = 0;
    const qint64 growth = chunkPipelinePeak(shape, attachmentId, &connections, &requestIds, &dropped);
    std::cout << "chunk pipelines " << shape.m_connections << "x" << shape.m_requestsPerConnection << " over "
              << shape.m_addresses << " addresses: peak +" << growth / 1024 << " MiB, " << dropped << " of "
              << shape.m_connections << " dropped" << std::endl;
}

TEST_F(OutputBudgetProbe, DISABLED_EventStreams)
{
    const PipelineShape shape = shapeOf("OUTPUT_BUDGET_STREAM_PROBE", kEventStreams);
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(QStringLiteral("127.0.0.1"), QStringLiteral("bob"));
    const qint64 roomId = roomWithPosts(*bob, 0, [](int) { return QString(); });
    ASSERT_GT(roomId, 0);
    int dropped = 0;
    const qint64 growth = eventStreamPeak(shape, roomId, *bob, &dropped);
    std::cout << "event streams " << shape.m_connections << "x" << shape.m_requestsPerConnection << " posts over "
              << shape.m_addresses << " addresses: peak +" << growth / 1024 << " MiB, " << dropped << " of "
              << shape.m_connections << " dropped" << std::endl;
}

} // namespace talmex_server_app_test
