// The text of a post's pushes, end to end against the real server binary:
// it is made once per post, from no more of the post than a push shows, so a
// long post in HTML or Markdown holds the server no longer than a plain one,
// and a Markdown table whose rows pad to all its columns takes no memory in
// proportion to the HTML it would make.
#include "EndToEndFixture.h"

#include "engine/RoomEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include <QElapsedTimer>

namespace talmex_server_app_test {

namespace {

// The longest another user's ping may wait while a post is made, beyond the
// longest it waits while a plain post of the same length is: generous, for a
// loaded machine and the sanitizer. Made over the whole of such a post, the
// push text of each held the server for many seconds.
constexpr qint64 kPingAllowanceMillis = 2500;
// The server's peak memory while a post is made, beyond the plain post's.
// The HTML of the table below alone would take hundreds of MiB.
constexpr qint64 kMemoryAllowanceKib = 64 * 1024;

// Alice and Bob share a room; Bob's phone has a mobile session with a device
// token, so each of Alice's posts makes a push for it. Carol, in no room,
// pings.
class PushTextEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("Pushes"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, m_roomId, UserToRoomRelationProperties())}));
    }

    // Freed memory goes back at once, under the sanitizer as under the C
    // library's allocator, so that the resident memory tells what the server
    // holds.
    QStringList serverCommandPrefix() const override
    {
        return {QStringLiteral("env"), QStringLiteral("ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0"),
                QStringLiteral("MALLOC_MMAP_THRESHOLD_=131072")};
    }

    void SetUp() override
    {
        MessengerEndToEndTest::SetUp();
        m_alice = loggedInClient(QStringLiteral("alice"));
        m_carol = loggedInClient(QStringLiteral("carol"));
        m_bobsPhone = newClient();
        const auto session = m_bobsPhone->exchange<csp::LoginResponse>(
            csp::LoginRequest(csp::Request::nextRequestId(), QStringLiteral("bob"), QStringLiteral("bob-password"),
                              ClientType::Android, QStringLiteral("bobs-device-token"), false));
        ASSERT_FALSE(session.isNull());
        ASSERT_EQ(session->status(), LoginResponseStatus::Success);
    }

    struct PostCost {
        qint64 worstPingMillis = -1;
        qint64 peakGrowthKib = -1;
    };

    // Alice posts the text while Carol pings, one ping after the other: the
    // longest Carol waited, and how far the server's memory rose above what
    // it held before the post, until the post was answered.
    PostCost post(TextMarkupType markup, const QString& text)
    {
        PostCost cost;
        const qint64 before = resetServerMemoryPeak();
        const qint32 postId = csp::Request::nextRequestId();
        m_alice->send(csp::CreateTextMessageRequest(postId, m_roomId, 0, TextMessageType::Regular, markup, text,
                                                    QByteArray()));
        const QDeadlineTimer deadline(240000);
        bool isAnswered = false;
        while (!isAnswered && !deadline.hasExpired()) {
            QElapsedTimer ping;
            ping.start();
            const auto pong = m_carol->exchange<csp::PingResponse>(
                csp::PingRequest(csp::Request::nextRequestId(), 1, 0), 240000);
            EXPECT_FALSE(pong.isNull());
            if (pong.isNull())
                return cost;
            cost.worstPingMillis = std::max(cost.worstPingMillis, ping.elapsed());
            const auto answered = m_alice->takeUntil(
                [&](const csp::NetworkMessage& message) {
                    return message.type() == csp::NetworkMessageType::CreateTextMessageResponse
                        && static_cast<const csp::CreateTextMessageResponse&>(message).requestId() == postId;
                },
                1);
            if (!answered.isEmpty()) {
                isAnswered = true;
                EXPECT_EQ(answered.last().staticCast<csp::CreateTextMessageResponse>()->error(),
                          csp::ResponseError());
            }
        }
        EXPECT_TRUE(isAnswered);
        cost.peakGrowthKib = serverStatusKib("VmHWM:") - before;
        // The events of the post are not read: they would only fill the
        // test's memory.
        return cost;
    }

    qint64 m_roomId = 0;
    std::unique_ptr<BinaryProtocolClient> m_alice;
    std::unique_ptr<BinaryProtocolClient> m_carol;
    std::unique_ptr<BinaryProtocolClient> m_bobsPhone;
};

} // namespace

TEST_F(PushTextEndToEndTest, LongPostsOfEveryMarkupHoldTheServerNoLongerThanAPlainOne)
{
    constexpr qsizetype kLength = 300000;
    const PostCost plain = post(TextMarkupType::TextPlain, QString(kLength, u'a'));
    ASSERT_GE(plain.worstPingMillis, 0);
    const struct {
        const char* what;
        TextMarkupType markup;
        QString text;
    } posts[] = {
        {"HTML of empty tags between letters", TextMarkupType::TextHtml, QStringLiteral("a<>").repeated(kLength / 3)},
        {"the same as Markdown", TextMarkupType::TextMarkdown, QStringLiteral("a<>").repeated(kLength / 3)},
        {"a Markdown table of 64 columns", TextMarkupType::TextMarkdown, test_support::markdownTableOfOneCharacterRows(64, kLength)},
        {"a Markdown table of 128 columns", TextMarkupType::TextMarkdown, test_support::markdownTableOfOneCharacterRows(128, kLength)},
        // Each use writes the address out whole: 200 MB of HTML.
        {"Markdown images of one long link reference", TextMarkupType::TextMarkdown,
         QStringLiteral("[r]: /") + QString(100000, u'a') + QStringLiteral("\n\n") + QStringLiteral("![][r]").repeated(2000)},
        // Web addresses without brackets, each of which might go on to the
        // paragraph's end: looked for, they held the server for seconds.
        {"Markdown of www addresses", TextMarkupType::TextMarkdown, test_support::repeatedTo(QStringLiteral("www.a.b["), kLength)},
        {"Markdown of http addresses", TextMarkupType::TextMarkdown, test_support::repeatedTo(QStringLiteral("http://a.b("), kLength)},
        // Links begun on every line of one paragraph, which md4c's parse
        // follows to the paragraph's end each time.
        {"Markdown of links begun over many lines", TextMarkupType::TextMarkdown, test_support::repeatedTo(QStringLiteral("[\n]("), kLength)},
    };
    for (const auto& row : posts) {
        SCOPED_TRACE(row.what);
        const PostCost cost = post(row.markup, row.text);
        EXPECT_LT(cost.worstPingMillis, plain.worstPingMillis + kPingAllowanceMillis)
            << "plain post: " << plain.worstPingMillis << " ms";
        EXPECT_LT(cost.peakGrowthKib, std::max<qint64>(plain.peakGrowthKib, 0) + kMemoryAllowanceKib)
            << "plain post: +" << plain.peakGrowthKib << " KiB";
    }
}

} // namespace talmex_server_app_test
