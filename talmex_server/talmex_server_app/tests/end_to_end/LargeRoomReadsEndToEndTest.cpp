// Reads of a room of 300 large messages on the real server binary: every read
// that answers a window of messages (the newest, after and before a message,
// the comments of a message, by id, a web page) stops at
// the first row past its answer, so the server's memory grows by about one
// answer however large the room, and the rows after the answer are never
// loaded. Read times set on the messages are held to the same bound.
#include "EndToEndFixture.h"
#include "ProcessStatus.h"

#include "engine/RoomEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessageSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

namespace talmex_server_app_test {

namespace {

QList<qint64> readIdsOf(const TextMessageSet& textMessages)
{
    QList<qint64> ids;
    for (const TextMessage& textMessage : textMessages)
        ids.append(textMessage.textMessageId());
    return ids;
}

constexpr qint64 kReadsRoom = 1;
constexpr int kReadsMessages = 300;
// A room of one message with 60 large comments.
constexpr qint64 kCommentsRoom = 2;
constexpr int kComments = 60;
// Characters of each message: the room holds 60 MB of text, 120 MB once read
// into memory, an answer about 8 MB of it.
constexpr int kReadsMessageLength = 200000;
// What one answer may add at its peak: its rows read, its byte form, its
// frame, and the server's own stir meanwhile (about 30 to 45 MiB under the
// sanitizers); reading the whole room adds about 140 MiB.
constexpr qint64 kOneAnswerPeakKib = 80 * 1024;

class LargeRoomReadsEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->roomEngine()->createRoom(
            Room(kReadsRoom, RoomType::Public, QStringLiteral("Large"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kReadsRoom, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, kReadsRoom, UserToRoomRelationProperties())}));
        for (int i = 0; i < kReadsMessages; ++i) {
            m_ids.append(engine->textMessageEngine()->createTextMessage(
                kBob, kReadsRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                QString(kReadsMessageLength, QLatin1Char(char('a' + i % 26))), TextMessageProperties()));
        }
        engine->roomEngine()->createRoom(
            Room(kCommentsRoom, RoomType::Public, QStringLiteral("Commented"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kCommentsRoom, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, kCommentsRoom, UserToRoomRelationProperties())}));
        m_commentedId = engine->textMessageEngine()->createTextMessage(
            kBob, kCommentsRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("Topic"),
            TextMessageProperties());
        for (int i = 0; i < kComments; ++i) {
            m_commentIds.append(engine->textMessageEngine()->createTextMessage(
                kBob, kCommentsRoom, m_commentedId, TextMessageType::Regular, TextMarkupType::TextPlain,
                QString(kReadsMessageLength, QLatin1Char(char('a' + i % 26))), TextMessageProperties()));
        }
    }

    // Freed blocks go back to the system at once, so that the peak counts
    // what is alive together rather than what the allocator keeps.
    QStringList serverCommandPrefix() const override
    {
        return {QStringLiteral("env"), QStringLiteral("ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0"),
                QStringLiteral("MALLOC_MMAP_THRESHOLD_=131072")};
    }

    // The messages of one web page of the room, newest first (Alice's
    // Basic credentials); -1 when no whole answer came.
    int webPageMessageCount()
    {
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForEncrypted(10000))
            return -1;
        socket.write("GET /api/v1/rooms/" + QByteArray::number(kReadsRoom)
                     + "/messages?direction=backward HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
                     + QByteArray("alice:alice-password").toBase64() + "\r\n\r\n");
        QByteArray answer;
        while (!isWholeHttpAnswer(answer) && socket.waitForReadyRead(60000))
            answer += socket.readAll();
        if (!isWholeHttpAnswer(answer) || !answer.startsWith("HTTP/1.1 200"))
            return -1;
        const QJsonObject page = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        return int(page.value(QStringLiteral("messages")).toArray().size());
    }

    QList<qint64> m_ids;
    qint64 m_commentedId = 0;
    QList<qint64> m_commentIds;
};

} // namespace

// Alice reads the rooms every way, one at a time: each answer holds the
// messages that fit one frame (the newest, the oldest, those of the leading
// ids, the first comments), and
// the server's peak resident size grows by about one answer, not by the
// room's 120 MB.
TEST_F(LargeRoomReadsEndToEndTest, ReadsOfAWindowLoadNoRowPastTheAnswer)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    ASSERT_EQ(m_ids.size(), kReadsMessages);
    const auto window = [&](qint64 roomId, qint64 parentId, qint64 boundaryId,
                            csp::TextMessagesInRoomRequest::Direction direction) {
        const auto answer = alice->exchange<csp::TextMessagesInRoomResponse>(
            csp::TextMessagesInRoomRequest(csp::Request::nextRequestId(), roomId, parentId, boundaryId, 1000,
                                           direction),
            120000);
        return answer.isNull() ? QList<qint64>() : readIdsOf(answer->textMessages());
    };
    enum Expected { Newest, Oldest, FirstComments };
    const struct Read {
        const char* what;
        std::function<QList<qint64>()> answeredIds;
        Expected expected;
    } reads[] = {
        {"LatestTextMessagesInRoomRequest",
         [&] {
             const auto latest = alice->exchange<csp::LatestTextMessagesInRoomResponse>(
                 csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), kReadsRoom, 0, 1000), 120000);
             return latest.isNull() ? QList<qint64>() : readIdsOf(latest->textMessages());
         },
         Newest},
        {"TextMessagesInRoomRequest after",
         [&] { return window(kReadsRoom, 0, 0, csp::TextMessagesInRoomRequest::Next); }, Oldest},
        {"TextMessagesInRoomRequest before",
         [&] { return window(kReadsRoom, 0, m_ids.last() + 1, csp::TextMessagesInRoomRequest::Previous); }, Newest},
        {"TextMessagesInRoomRequest of comments",
         [&] { return window(kCommentsRoom, m_commentedId, 0, csp::TextMessagesInRoomRequest::Next); },
         FirstComments},
        {"TextMessagesRequest",
         [&] {
             const auto byIds = alice->exchange<csp::TextMessagesResponse>(
                 csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_ids)), 120000);
             return byIds.isNull() ? QList<qint64>() : readIdsOf(byIds->textMessages());
         },
         Oldest},
        {"a web page",
         [&] {
             // The page's messages are the newest; only their number is read.
             const int count = webPageMessageCount();
             return count < 0 ? QList<qint64>() : m_ids.mid(kReadsMessages - count);
         },
         Newest},
    };
    const qint64 pid = m_server.processId();
    for (const Read& read : reads) {
        ASSERT_TRUE(test_support::resetPeakResident(pid)) << read.what;
        const qint64 before = test_support::procStatusKib(pid, "VmRSS:");
        ASSERT_GT(before, 0) << read.what;
        const QList<qint64> ids = read.answeredIds();
        const qint64 peak = test_support::procStatusKib(pid, "VmHWM:");
        // About 8 MB of messages of 200 KB each.
        EXPECT_GT(ids.size(), 30) << read.what;
        EXPECT_LT(ids.size(), 50) << read.what;
        const QList<qint64> expected = read.expected == Newest ? m_ids.mid(kReadsMessages - ids.size())
            : read.expected == Oldest                          ? m_ids.mid(0, ids.size())
                                                               : m_commentIds.mid(0, ids.size());
        EXPECT_EQ(ids, expected) << read.what;
        EXPECT_LT(peak - before, kOneAnswerPeakKib)
            << read.what << ": " << before << " KiB before, " << peak << " KiB at the peak";
    }
    // Still serving.
    EXPECT_FALSE(alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

// Alice sets her read times of the room's messages: each stamped message is
// rewritten and announced whole, so one request may name no more messages
// than one answer holds. A request for the whole room is refused before
// anything is read past that bound, and stamps nothing; one within it stamps
// every message it names.
TEST_F(LargeRoomReadsEndToEndTest, ReadTimesOfMoreThanOneAnswerHoldsAreRefusedWhole)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    ASSERT_EQ(m_ids.size(), kReadsMessages);
    const qint64 pid = m_server.processId();
    // Whether the stored message carries a read time of Alice's.
    const auto isReadByAlice = [&](qint64 textMessageId) {
        const auto byId = alice->exchange<csp::TextMessagesResponse>(
            csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>({textMessageId})));
        return !byId.isNull() && !byId->textMessages().isEmpty()
            && byId->textMessages().at(0).properties().m_textMessageReadTimestamps.contains(kAlice);
    };

    ASSERT_TRUE(test_support::resetPeakResident(pid));
    const qint64 before = test_support::procStatusKib(pid, "VmRSS:");
    const auto refused = alice->exchange<csp::SetTextMessagesReadTimestampsResponse>(
        csp::SetTextMessagesReadTimestampsRequest(csp::Request::nextRequestId(), m_ids,
                                                  QList<qint64>(m_ids.size(), 1000)),
        120000);
    const qint64 peak = test_support::procStatusKib(pid, "VmHWM:");
    ASSERT_FALSE(refused.isNull());
    EXPECT_TRUE(refused->error().errorText().startsWith(
        QStringLiteral("SetTextMessagesReadTimestampsRequest refused: textMessageIds holds ")))
        << refused->error().errorText().toStdString();
    EXPECT_TRUE(refused->error().errorText().endsWith(QStringLiteral(" bytes of messages; at most 8323072 are allowed.")))
        << refused->error().errorText().toStdString();
    EXPECT_LT(peak - before, kOneAnswerPeakKib) << before << " KiB before, " << peak << " KiB at the peak";
    EXPECT_FALSE(isReadByAlice(m_ids.first()));
    EXPECT_FALSE(isReadByAlice(m_ids.last()));

    // Thirty of them, 6 MB: within one answer.
    const QList<qint64> some = m_ids.mid(100, 30);
    const auto stamped = alice->exchange<csp::SetTextMessagesReadTimestampsResponse>(
        csp::SetTextMessagesReadTimestampsRequest(csp::Request::nextRequestId(), some, QList<qint64>(some.size(), 1000)),
        120000);
    ASSERT_FALSE(stamped.isNull());
    EXPECT_EQ(stamped->error(), csp::ResponseError());
    EXPECT_TRUE(isReadByAlice(some.first()));
    EXPECT_TRUE(isReadByAlice(some.last()));
    EXPECT_FALSE(isReadByAlice(m_ids.first()));
}

} // namespace talmex_server_app_test
