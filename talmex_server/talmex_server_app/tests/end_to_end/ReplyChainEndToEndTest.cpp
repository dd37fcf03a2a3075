// A reply at the end of a long chain of replies, on the real server binary:
// the server walks up the chain to make sure the new message does not end up
// in its own discussion, and that walk reads each ancestor's parent only, so
// a reply under large messages costs about what the reply carries, not the
// chain's texts.
#include "EndToEndFixture.h"
#include "PeakMemory.h"

#include "engine/RoomEngine.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessage.h"

namespace talmex_server_app_test {

namespace {

constexpr qint64 kChainRoom = 1;
// Each reply answers the one before: 48 MB of text, about 100 MB once read.
constexpr int kChainLength = 48;
constexpr int kChainMessageLength = 1000000;
// The reply's own work (its parent read once, the post and its events) and
// the server's stir meanwhile under the sanitizers; reading the chain's
// texts adds 64 MiB and more.
constexpr qint64 kReplyPeakKib = 40 * 1024;

class ReplyChainEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->roomEngine()->createRoom(
            Room(kChainRoom, RoomType::Public, QStringLiteral("Chain"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kChainRoom, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, kChainRoom, UserToRoomRelationProperties())}));
        TextMessageEngine* textMessageEngine = engine->textMessageEngine();
        for (int i = 0; i < kChainLength; ++i)
            m_chainIds.append(textMessageEngine->nextTextMessageId());
        // The deepest first: each parent is not stored yet when its reply
        // is, so making the chain walks no part of it.
        for (int i = kChainLength - 1; i >= 0; --i) {
            textMessageEngine->createTextMessage(TextMessage(
                m_chainIds.at(i), kBob, kChainRoom, i == 0 ? 0 : m_chainIds.at(i - 1), TextMessageType::Regular,
                TextMarkupType::TextPlain, QString(kChainMessageLength, QLatin1Char(char('a' + i % 26))),
                TextMessageProperties(), 1, 1));
        }
    }

    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }

    QList<qint64> m_chainIds;
};

} // namespace

// Alice replies to the last message of the chain: the reply is stored under
// it, and the server's peak resident size grows by about the reply and its
// parent, not by the chain's 100 MB.
TEST_F(ReplyChainEndToEndTest, AReplyUnderALongChainReadsNoAncestorsText)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    ASSERT_EQ(m_chainIds.size(), kChainLength);
    const qint64 pid = m_server.processId();
    ASSERT_TRUE(test_support::resetPeakResident(pid));
    const qint64 before = procStatusKib(pid, "VmRSS:");
    ASSERT_GT(before, 0);
    const auto posted = alice->exchange<csp::CreateTextMessageResponse>(
        csp::CreateTextMessageRequest(csp::Request::nextRequestId(), kChainRoom, m_chainIds.last(),
                                      TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("Agreed."),
                                      QByteArray()),
        120000);
    const qint64 peak = procStatusKib(pid, "VmHWM:");
    ASSERT_FALSE(posted.isNull());
    ASSERT_EQ(posted->error(), csp::ResponseError());
    EXPECT_LT(peak - before, kReplyPeakKib) << before << " KiB before, " << peak << " KiB at the peak";

    // The reply is stored under the chain's last message.
    const auto stored = alice->exchange<csp::TextMessagesResponse>(
        csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>({posted->createdTextMessageId()})), 120000);
    ASSERT_FALSE(stored.isNull());
    ASSERT_EQ(stored->textMessages().size(), 1);
    EXPECT_EQ(stored->textMessages().at(0).parentTextMessageId(), m_chainIds.last());
    EXPECT_EQ(stored->textMessages().at(0).text(), QStringLiteral("Agreed."));
}

} // namespace talmex_server_app_test
