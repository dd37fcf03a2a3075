// Frames whose decoding takes more than a whole bound (compressed arguments
// that inflate to many times what the bounds allow), on the real server
// binary: no count can hold one, so no two are decoded at once for a user or
// for an address, however many connections or users send them.
#include "OutputBudgetFixture.h"

#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "serialization/DataFrame.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace talmex_server_app_test {

namespace csp = client_server_protocol;

namespace {

// The bounds: an address's twice its user's, as under the defaults.
constexpr int kUserBoundMiB = 4;
constexpr int kAddressBoundMiB = 8;
// A post that inflates to half the user's bound and takes three times that
// to decode, more than the bound; refused once run (at most 1,000,000
// characters), a few kilobytes on the wire.
constexpr int kHeavyPostLength = 2 * 1024 * 1024;
// A room nobody has: the posts are answered with their errors.
constexpr qint64 kNoRoom = 987654;

struct HeavyFramesCase {
    const char* m_name;
    // Who sends the heavy frames, in order; the first holds its own back.
    const char* m_users[3];
};

const HeavyFramesCase kHeavyFramesCases[] = {
    {"OneUser", {"alice", "alice", "alice"}},
    {"ThreeUsersOfOneAddress", {"alice", "bob", "carol"}},
};

QStringList boundsArguments()
{
    return {QStringLiteral("--max-unsent-output-per-user"), QString::number(kUserBoundMiB),
            QStringLiteral("--max-unsent-output-per-address"), QString::number(kAddressBoundMiB)};
}

class HeavyFramesEndToEndTest : public OutputBudgetFixture, public ::testing::WithParamInterface<HeavyFramesCase> {
protected:
    QStringList extraArguments() const override { return boundsArguments(); }
};

QByteArray heavyPost(qint32 requestId)
{
    const QByteArray post = csp::CreateTextMessageRequest(requestId, kNoRoom, 0, TextMessageType::Regular,
                                                          TextMarkupType::TextPlain,
                                                          QString(kHeavyPostLength, QLatin1Char('a')), QByteArray())
                                .toByteArray(true);
    return DataFrame(post).toByteArray();
}

} // namespace

// The first connection sends a heavy frame but its last byte, which counts
// from its head on; the others' heavy frames, sent whole, are not decoded
// while it is held, and every one is answered with its error once it is
// whole. Counted as half a bound each, two were decoded at once for a user
// and four for an address, each taking several bounds.
TEST_P(HeavyFramesEndToEndTest, NoTwoAreDecodedAtOnce)
{
    const QString address = QStringLiteral("127.0.0.3");
    std::vector<std::unique_ptr<BinaryProtocolClient>> senders;
    std::vector<qint32> requestIds;
    std::vector<QByteArray> frames;
    for (const char* user : GetParam().m_users) {
        senders.push_back(loggedInFrom(address, QString::fromLatin1(user)));
        requestIds.push_back(csp::Request::nextRequestId());
        frames.push_back(heavyPost(requestIds.back()));
        ASSERT_LT(frames.back().size(), 64 * 1024);
    }
    senders[0]->sendRaw(frames[0].left(frames[0].size() - 1));
    // Its head is read (a busy machine may take a while).
    QThread::msleep(1000);
    for (size_t i = 1; i < senders.size(); ++i)
        senders[i]->sendRaw(frames[i]);
    std::vector<QSharedPointer<csp::CreateTextMessageResponse>> answers(senders.size());
    for (size_t i = 1; i < senders.size(); ++i) {
        answers[i] = senders[i]->responseTo<csp::CreateTextMessageResponse>(requestIds[i], i == 1 ? 2000 : 100);
        EXPECT_TRUE(answers[i].isNull()) << i << " was decoded beside the held one";
    }
    senders[0]->sendRaw(frames[0].right(1));
    // Takes the server's log, lest a full pipe stop it.
    m_server.output();
    for (size_t i = 0; i < senders.size(); ++i) {
        const auto answer =
            answers[i] ? answers[i] : senders[i]->responseTo<csp::CreateTextMessageResponse>(requestIds[i], 30000);
        ASSERT_FALSE(answer.isNull()) << i;
        EXPECT_NE(answer->error(), csp::ResponseError()) << i;
    }
    // Nothing of them stays counted: a new connection's heavy frame, sent
    // whole, is decoded and answered at once.
    m_server.output();
    const std::unique_ptr<BinaryProtocolClient> another = loggedInFrom(address, QStringLiteral("alice"));
    const qint32 requestId = csp::Request::nextRequestId();
    another->sendRaw(heavyPost(requestId));
    EXPECT_FALSE(another->responseTo<csp::CreateTextMessageResponse>(requestId, 30000).isNull());
    EXPECT_FALSE(
        another->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Bounds, HeavyFramesEndToEndTest, ::testing::ValuesIn(kHeavyFramesCases),
                         [](const ::testing::TestParamInfo<HeavyFramesCase>& info) {
                             return std::string(info.param.m_name);
                         });

namespace {

// Frames never finished, of another user of the address: together less than
// half the address's bound, more than a step.
constexpr int kStalledFrames = 3;
constexpr int kStalledFrameDataLength = 150000;

class HeavyFrameWaitEndToEndTest : public HeavyFramesEndToEndTest {
protected:
    QStringList extraArguments() const override
    {
        return HeavyFramesEndToEndTest::extraArguments()
            + QStringList{QStringLiteral("--input-wait-timeout"), QStringLiteral("2")};
    }
};

} // namespace

// Carol's connections each send all of a frame but its last byte and then
// nothing; Bob's heavy frame, which is read only while no other input of
// substance is under way in his address's bound, waits for them only so
// long: then they are reset, all that stand in its way (not only as many as
// would leave room for half his own bound), and his post is answered.
TEST_F(HeavyFrameWaitEndToEndTest, AHeavyFrameWaitsForFramesNeverFinishedOnlySoLong)
{
    const QString address = QStringLiteral("127.0.0.4");
    std::vector<std::unique_ptr<BinaryProtocolClient>> carol;
    const QByteArray frame = DataFrame(QByteArray(kStalledFrameDataLength, 'p')).toByteArray();
    for (int i = 0; i < kStalledFrames; ++i) {
        carol.push_back(loggedInFrom(address, QStringLiteral("carol")));
        carol.back()->sendRaw(frame.left(frame.size() - 1));
        carol.back()->writeQueued(5000);
    }
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInFrom(address, QStringLiteral("bob"));
    // Their heads are read (a busy machine may take a while).
    QThread::msleep(1000);
    const qint32 requestId = csp::Request::nextRequestId();
    bob->sendRaw(heavyPost(requestId));
    EXPECT_FALSE(bob->responseTo<csp::CreateTextMessageResponse>(requestId, 10000).isNull())
        << m_server.output().right(3000).toStdString();
}

namespace {

// Frames that take less than a step each to read (too little for a frame to
// ask for room), two together more than a step: with one always under way on
// each connection, a frame that asks for the whole share never has room.
constexpr int kUnaskingFrameDataLength = 15000;
// How often Alice ends her small frames and begins the next, in
// milliseconds: well within the input wait's time-out.
constexpr int kUnaskingFrameTurnMs = 300;
// A post that takes more than a step to read: it asks for room.
constexpr int kPostBesideLineLength = 100000;

struct HeldLineCase {
    const char* m_name;
    // Whose post is to be read beside Alice's overdue heavy frame.
    const char* m_poster;
};

const HeldLineCase kHeldLineCases[] = {
    {"AnotherUserOfTheAddress", "bob"},
    {"TheSameUser", "alice"},
};

class HeldLineEndToEndTest : public OutputBudgetFixture, public ::testing::WithParamInterface<HeldLineCase> {
protected:
    QStringList extraArguments() const override
    {
        return boundsArguments() + QStringList{QStringLiteral("--input-wait-timeout"), QStringLiteral("2")};
    }
};

} // namespace

// Alice keeps a small frame under way on each of two connections, each
// finished in time and the next begun at once: her heavy frame, which asks
// for the whole share of input under way, never has room and its wait
// becomes overdue. Its place in line holds a later post of her address (or
// her own), which fits beside what is under way, only so long: the room it
// keeps for itself never comes, as her small frames never ask for room. Such
// posts waited until its connection timed out.
TEST_P(HeldLineEndToEndTest, AHeavyFrameThatNeverHasRoomHoldsNoLaterPost)
{
    const QString address = QStringLiteral("127.0.0.5");
    std::vector<std::unique_ptr<BinaryProtocolClient>> alice;
    for (int i = 0; i < 2; ++i)
        alice.push_back(loggedInFrom(address, QStringLiteral("alice")));
    const std::unique_ptr<BinaryProtocolClient> heavy = loggedInFrom(address, QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> poster = loggedInFrom(address, QLatin1String(GetParam().m_poster));
    const QByteArray frame = DataFrame(QByteArray(kUnaskingFrameDataLength, 'p')).toByteArray();
    const auto turnSmallFrames = [&](const QByteArray& bytes) {
        for (const auto& client : alice) {
            client->sendRaw(bytes);
            client->writeQueued(5000);
        }
    };
    turnSmallFrames(frame.left(frame.size() - 1));
    QThread::msleep(kUnaskingFrameTurnMs);
    heavy->sendRaw(heavyPost(csp::Request::nextRequestId()));
    heavy->writeQueued(5000);
    // The heavy frame's wait becomes overdue (the time-out is 2 s).
    const QDeadlineTimer overdue(3000);
    while (!overdue.hasExpired()) {
        QThread::msleep(kUnaskingFrameTurnMs);
        turnSmallFrames(frame.right(1) + frame.left(frame.size() - 1));
        m_server.output();
    }
    const qint32 requestId = csp::Request::nextRequestId();
    poster->send(csp::CreateTextMessageRequest(requestId, kNoRoom, 0, TextMessageType::Regular,
                                               TextMarkupType::TextPlain,
                                               QString(kPostBesideLineLength, QLatin1Char('a')), QByteArray()));
    QSharedPointer<csp::CreateTextMessageResponse> answer;
    const QDeadlineTimer deadline(8000);
    while (answer.isNull() && !deadline.hasExpired()) {
        answer = poster->responseTo<csp::CreateTextMessageResponse>(requestId, kUnaskingFrameTurnMs);
        turnSmallFrames(frame.right(1) + frame.left(frame.size() - 1));
        m_server.output();
    }
    EXPECT_FALSE(answer.isNull()) << m_server.output().right(3000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Posters, HeldLineEndToEndTest, ::testing::ValuesIn(kHeldLineCases),
                         [](const ::testing::TestParamInfo<HeldLineCase>& info) {
                             return std::string(info.param.m_name);
                         });

} // namespace talmex_server_app_test
