// What one client may make the server do, end to end against the real server
// binary: the size of what it creates, the lists it sends, what it may send
// before log-in, and what its data may do to the log.
#include "EndToEndFixture.h"

#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "engine/UserEngine.h"
#include "user/User.h"
#include "user/UserProperties.h"
#include "room/Room.h"
#include "text_message/TextMessage.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/ArgList.h"
#include "serialization/DataFrame.h"
#include "serialization/RawBytes.h"
#include "sets/FlatSet.h"

#include <QRegularExpression>

#include <optional>

namespace talmex_server_app_test {

namespace {

// Alice's public room, with a few messages the test puts in first.
class ClientBoundsEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("Bounds"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, UserToRoomRelationProperties())}));
        for (const QString& text : prepareTexts())
            m_textMessageIds.append(engine->textMessageEngine()->createTextMessage(
                kAlice, m_roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, text, TextMessageProperties()));
    }

    virtual QStringList prepareTexts() const { return {}; }

    std::unique_ptr<BinaryProtocolClient> loggedInAlice()
    {
        std::unique_ptr<BinaryProtocolClient> alice = newClient();
        const auto session = logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password"));
        EXPECT_FALSE(session.isNull());
        if (session) {
            EXPECT_EQ(session->status(), LoginResponseStatus::Success);
        }
        return alice;
    }

    // Sends the request and gives the error text of its answer: of its
    // response, or of the error event that refuses a request without a
    // refusal form; null when neither came. Reads the server's output
    // meanwhile: a request that logs much would otherwise stall the server
    // on a full pipe.
    template <typename ResponseT>
    std::optional<QString> answerErrorText(BinaryProtocolClient& client, const csp::Request& request)
    {
        client.send(request);
        for (int attempt = 0; attempt < 150; ++attempt) {
            m_server.output();
            const auto answers = client.takeUntil(
                [&](const csp::NetworkMessage& message) {
                    return message.type() == csp::NetworkMessageType::ServerErrorEvent
                        || (message.type() == ResponseT::kType
                            && static_cast<const ResponseT&>(message).requestId() == request.requestId());
                },
                200);
            if (answers.isEmpty())
                continue;
            if (answers.last()->type() == csp::NetworkMessageType::ServerErrorEvent)
                return answers.last().template staticCast<csp::ServerErrorEvent>()->explanation();
            return answers.last().template staticCast<ResponseT>()->error().errorText();
        }
        return std::nullopt;
    }

    qint64 m_roomId = 0;
    QList<qint64> m_textMessageIds;
};

csp::CreateTextMessageRequest textMessageRequest(qint64 roomId, const QString& text)
{
    return csp::CreateTextMessageRequest(csp::Request::nextRequestId(), roomId, 0, TextMessageType::Regular,
                                         TextMarkupType::TextPlain, text, QByteArray());
}

FlatSet<qint64> idRange(qint64 count)
{
    QList<qint64> ids;
    for (qint64 id = 1; id <= count; ++id)
        ids.append(id);
    return FlatSet<qint64>(ids);
}

// The frame of a message of the type whose arguments are the list.
QByteArray frameOf(csp::NetworkMessageType type, const ArgList& args)
{
    QByteArray data;
    RawBytes::appendInt16(&data, type.value());
    data.append(args.toByteArray());
    return DataFrame(data).toByteArray();
}

} // namespace

// A text or a name beyond its bound is refused with an error naming the
// bound, so that no event carrying it can outgrow a frame; at the bound it
// is taken.
TEST_F(ClientBoundsEndToEndTest, TextsAndNamesBeyondTheirBoundsAreRefused)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInAlice();

    const auto tooLong = alice->exchange<csp::CreateTextMessageResponse>(
        textMessageRequest(m_roomId, QString(1000001, QLatin1Char('x'))));
    ASSERT_FALSE(tooLong.isNull());
    EXPECT_TRUE(tooLong->error().errorText().contains(QStringLiteral("at most 1000000")))
        << tooLong->error().toString().toStdString();

    const auto atBound = alice->exchange<csp::CreateTextMessageResponse>(
        textMessageRequest(m_roomId, QString(1000000, QLatin1Char('x'))));
    ASSERT_FALSE(atBound.isNull());
    ASSERT_EQ(atBound->error(), csp::ResponseError());

    // A creation of an attachment has no refusal form of its own: the
    // refusal is an error event.
    alice->send(csp::CreateAttachmentRequest(csp::Request::nextRequestId(), m_roomId, atBound->createdTextMessageId(),
                                             QString(1025, QLatin1Char('n')), 10));
    const auto answers = alice->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::ServerErrorEvent));
    ASSERT_FALSE(answers.isEmpty());
    const QString explanation = answers.last().staticCast<csp::ServerErrorEvent>()->explanation();
    EXPECT_TRUE(explanation.contains(QStringLiteral("fileName holds 1025 characters; at most 1024")))
        << explanation.toStdString();
}

// Every id list of a request holds at most 1,000 ids; a longer one is
// refused at once instead of keeping the server busy for seconds.
TEST_F(ClientBoundsEndToEndTest, IdListsBeyondAThousandAreRefused)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInAlice();
    const struct {
        qint64 count;
        bool isRefused;
    } cases[] = {{1000, false}, {1001, true}, {200000, true}};
    for (const auto& c : cases) {
        const auto byIds = answerErrorText<csp::TextMessagesResponse>(
            *alice, csp::TextMessagesRequest(csp::Request::nextRequestId(), idRange(c.count)));
        ASSERT_TRUE(byIds.has_value()) << c.count;
        EXPECT_EQ(byIds->contains(QStringLiteral("at most 1000")), c.isRefused) << c.count;

        if (!c.isRefused)
            continue; // a thousand unknown ids take long to look up one by one
        const QList<qint64> ids = idRange(c.count).values();
        const auto read = answerErrorText<csp::SetTextMessagesReadTimestampsResponse>(
            *alice, csp::SetTextMessagesReadTimestampsRequest(csp::Request::nextRequestId(), ids, QList<qint64>()));
        ASSERT_TRUE(read.has_value()) << c.count;
        EXPECT_TRUE(read->contains(QStringLiteral("at most 1000"))) << c.count;
    }
}

namespace {

// A message larger than any answer between two small ones (made before the
// bounds, or by an import).
class OversizedRecordEndToEndTest : public ClientBoundsEndToEndTest {
protected:
    QStringList prepareTexts() const override
    {
        return {QStringLiteral("first"), QString(8400000, QLatin1Char('x')), QStringLiteral("third")};
    }
};

} // namespace

// The record that fits no answer is left out; the others are answered.
TEST_F(OversizedRecordEndToEndTest, HistoryLeavesOutOnlyTheRecordThatFitsNoAnswer)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInAlice();
    const auto latest = alice->exchange<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), m_roomId, 0, 10));
    ASSERT_FALSE(latest.isNull());
    EXPECT_EQ(latest->textMessages().size(), 2);
    const auto window = alice->exchange<csp::TextMessagesInRoomResponse>(csp::TextMessagesInRoomRequest(
        csp::Request::nextRequestId(), m_roomId, 0, 0, 10, csp::TextMessagesInRoomRequest::Next));
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->textMessages().size(), 2);
}

namespace {

// A message of 1,000,000 characters in a room of Alice, Bob and Carol that
// others' reactions, each within the string bound, have made large: 37 of
// 65,536 CJK characters (about 7.3 MB), a few kilobytes less than one answer
// holds with the text.
class LargeReactionsEndToEndTest : public ClientBoundsEndToEndTest {
protected:
    static constexpr int kStoredReactions = 37;

    static QString reaction(int index) { return QString(65536, QChar(char16_t(0x4e00 + index))); }

    void prepareStorage(Engine* engine) override
    {
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("Reactions"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, m_roomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kCarol, m_roomId, UserToRoomRelationProperties())}));
        const qint64 textMessageId = engine->textMessageEngine()->createTextMessage(
            kAlice, m_roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
            QString(1000000, QLatin1Char('a')), TextMessageProperties());
        TextMessage textMessage = engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
        for (int i = 0; i < kStoredReactions; ++i)
            textMessage.properties().m_textMessageUserReactions.setUserReaction(1000 + i, reaction(i));
        engine->textMessageEngine()->updateTextMessage(textMessage);
        m_textMessageIds.append(textMessageId);
    }
};

} // namespace

// A reaction that still fits is taken; one that would take the message past
// what one answer holds is refused with its error, and the message stays in
// every window.
TEST_F(LargeReactionsEndToEndTest, AReactionThatWouldMakeTheMessageUnreadableIsRefused)
{
    const qint64 textMessageId = m_textMessageIds.first();
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const auto small = answerErrorText<csp::SetTextMessageUserReactionResponse>(
        *bob, csp::SetTextMessageUserReactionRequest(csp::Request::nextRequestId(), textMessageId, QStringLiteral("+1")));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(*small, QString());

    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    const auto large = answerErrorText<csp::SetTextMessageUserReactionResponse>(
        *carol, csp::SetTextMessageUserReactionRequest(csp::Request::nextRequestId(), textMessageId,
                                                       reaction(kStoredReactions)));
    ASSERT_TRUE(large.has_value());
    EXPECT_TRUE(large->startsWith(QStringLiteral("SetTextMessageUserReactionRequest refused: the message would hold ")))
        << large->toStdString();

    const std::unique_ptr<BinaryProtocolClient> alice = loggedInAlice();
    const auto latest = alice->exchange<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), m_roomId, 0, 10));
    ASSERT_FALSE(latest.isNull());
    ASSERT_EQ(latest->textMessages().size(), 1);
    EXPECT_EQ(latest->textMessages().textMessages().first().textMessageId(), textMessageId);
}

namespace {

// The same message taken past what one answer holds by the large reactions of
// Bob and Carol (as a version without the bound could store it).
class OverBoundReactionsEndToEndTest : public LargeReactionsEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        LargeReactionsEndToEndTest::prepareStorage(engine);
        TextMessage textMessage = engine->textMessageEngine()->getTextMessageByTextMessageId(m_textMessageIds.first());
        textMessage.properties().m_textMessageUserReactions.setUserReaction(kBob, reaction(200));
        textMessage.properties().m_textMessageUserReactions.setUserReaction(kCarol, reaction(201));
        engine->textMessageEngine()->updateTextMessage(textMessage);
    }
};

} // namespace

// Withdrawing a reaction from a message past the bound makes it smaller, so
// it is taken even while the message stays past it; once both are withdrawn
// the message is readable again. Refusing them would keep it out of every
// answer for good.
TEST_F(OverBoundReactionsEndToEndTest, WithdrawingAReactionFromAnOversizedMessageIsTaken)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    for (BinaryProtocolClient* member : {bob.get(), carol.get()}) {
        const auto withdrawn = member->exchange<csp::SetTextMessageUserReactionResponse>(
            csp::SetTextMessageUserReactionRequest(csp::Request::nextRequestId(), m_textMessageIds.first(), QString()));
        ASSERT_FALSE(withdrawn.isNull());
        EXPECT_EQ(withdrawn->error().errorText(), QString());
    }

    const std::unique_ptr<BinaryProtocolClient> alice = loggedInAlice();
    const auto latest = alice->exchange<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), m_roomId, 0, 10));
    ASSERT_FALSE(latest.isNull());
    EXPECT_EQ(latest->textMessages().size(), 1);
}

// Byte fields are bounded as strings are: a call id of 20 MB (a few
// kilobytes on the wire, compressed) or a push key of 50 MB is refused with
// an error naming the member and its bound, and never reaches the log whole.
TEST_F(ClientBoundsEndToEndTest, ByteFieldsBeyondTheirBoundsAreRefused)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInAlice();
    const auto refusalOf = [&](const csp::Request& request) -> QString {
        const QByteArray compressed = request.toByteArray(true);
        EXPECT_LT(compressed.size(), 200000);
        alice->sendRaw(DataFrame(compressed).toByteArray());
        const auto answers = alice->takeUntil([&](const csp::NetworkMessage& message) {
            return message.isResponse() && static_cast<const csp::Response&>(message).requestId() == request.requestId();
        });
        return answers.isEmpty() ? QStringLiteral("no answer")
                                 : answers.last().staticCast<csp::Response>()->error().errorText();
    };
    const QByteArray longId(20000000, 'i');
    EXPECT_TRUE(refusalOf(csp::EndCallRequest(csp::Request::nextRequestId(), longId))
                    .contains(QStringLiteral("callId holds 20000000 bytes; at most 256 are allowed")));
    EXPECT_TRUE(refusalOf(csp::StartCallRequest(csp::Request::nextRequestId(), QByteArray(257, 'i'), m_roomId, kBob))
                    .contains(QStringLiteral("callId holds 257 bytes; at most 256 are allowed")));
    EXPECT_TRUE(refusalOf(csp::SetPushNotificationEncryptionKeyRequest(csp::Request::nextRequestId(),
                                                                        QByteArray(50000000, 'k')))
                    .contains(QStringLiteral("encryptionKey holds 50000000 bytes; at most 4096 are allowed")));
    // A call id within the bound is taken (no such call to end).
    EXPECT_FALSE(refusalOf(csp::EndCallRequest(csp::Request::nextRequestId(), QByteArray(256, 'i')))
                     .contains(QStringLiteral("at most")));
    const QString output = m_server.output();
    EXPECT_FALSE(output.contains(QStringLiteral("69").repeated(300)));
    EXPECT_FALSE(output.contains(QStringLiteral("6b").repeated(300)));
}

namespace {

// Many users whose profiles, each within its bound, take more than a frame
// together, and an administrator who may read them whole.
class LargeProfilesEndToEndTest : public ClientBoundsEndToEndTest {
protected:
    static constexpr int kUserCount = 140;

    void prepareStorage(Engine* engine) override
    {
        ClientBoundsEndToEndTest::prepareStorage(engine);
        // Drawn from the engine, as the other users are.
        engine->userEngine()->createUser(User(engine->userEngine()->nextUserId(), QStringLiteral("dave"),
                                              User::hashPassword(QStringLiteral("dave-password")), UserStatus::Active,
                                              true, UserProperties(), 1, 1));
        for (int i = 0; i < kUserCount; ++i) {
            UserProperties properties;
            properties.m_jobDescription = QString(60000, QLatin1Char('j'));
            const qint64 userId = engine->userEngine()->nextUserId();
            m_profileUserIds.append(userId);
            engine->userEngine()->createUser(User(userId, QStringLiteral("wide%1").arg(i),
                                                  User::hashPassword(QStringLiteral("p")), UserStatus::Active, false,
                                                  properties, 1, 1));
        }
    }

    QList<qint64> m_profileUserIds;
};

} // namespace

// Users that would take more than a frame in one answer are answered as far
// as they fit; the log names those left out.
TEST_F(LargeProfilesEndToEndTest, UsersBeyondOneFrameAreLeftOutNotTheAnswer)
{
    const std::unique_ptr<BinaryProtocolClient> dave = loggedInClient(QStringLiteral("dave"));
    const auto users = dave->exchange<csp::UsersByUserIdsResponse>(
        csp::UsersByUserIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_profileUserIds)), 60000);
    ASSERT_FALSE(users.isNull());
    const qsizetype answered = users->users().users().size();
    EXPECT_GT(answered, 100);
    EXPECT_LT(answered, kUserCount);
    for (const User& user : users->users().users())
        EXPECT_EQ(user.properties().m_jobDescription.size(), 60000);
    EXPECT_TRUE(m_server.waitForOutput(
        QStringLiteral("%1 Users left out of the answer to UsersByUserIdsRequest").arg(kUserCount - answered)));
}

// Before log-in only small messages are read: arguments that inflate beyond
// 8 KiB (a few bytes on the wire) and larger frames are dropped unread; after
// log-in the same sizes pass.
TEST_F(ClientBoundsEndToEndTest, BeforeLogInOnlySmallMessagesAreRead)
{
    const std::unique_ptr<BinaryProtocolClient> client = newClient();
    const QString longName(20000, QLatin1Char('a'));
    const csp::LoginRequest inflating(csp::Request::nextRequestId(), longName, QStringLiteral("p"),
                                      ClientType::LinuxDesktop, QString(), false);
    const QByteArray compressed = inflating.toByteArray(true);
    ASSERT_LT(compressed.size(), 1000);
    client->sendRaw(DataFrame(compressed).toByteArray());
    const csp::LoginRequest large(csp::Request::nextRequestId(), longName, QStringLiteral("p"),
                                  ClientType::LinuxDesktop, QString(), false);
    client->send(large);
    EXPECT_TRUE(client->responseTo<csp::LoginResponse>(inflating.requestId(), 3000).isNull());
    EXPECT_TRUE(client->responseTo<csp::LoginResponse>(large.requestId(), 1000).isNull());
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Compressed args announce too many bytes")));

    // The connection goes on: it logs in and may then send large messages.
    const auto session = logIn(*client, QStringLiteral("alice"), QStringLiteral("alice-password"));
    ASSERT_FALSE(session.isNull());
    ASSERT_EQ(session->status(), LoginResponseStatus::Success);
    const auto posted = client->exchange<csp::CreateTextMessageResponse>(textMessageRequest(m_roomId, longName));
    ASSERT_FALSE(posted.isNull());
    EXPECT_EQ(posted->error(), csp::ResponseError());
}

// Damaged frames log their first record and then a count, not one record
// each; a long value a peer sent is cut, its length shown; and a line break
// in it stays escaped on its record's line, so it cannot forge a record.
TEST_F(ClientBoundsEndToEndTest, PeerDataNeitherFloodsNorForgesTheLog)
{
    std::unique_ptr<BinaryProtocolClient> client = newClient();
    QByteArray damaged = DataFrame(QByteArray(100, 'd')).toByteArray();
    damaged[12] = char(damaged[12] + 1);
    QByteArray flood;
    constexpr int kDamagedFrames = 2000;
    for (int i = 0; i < kDamagedFrames; ++i)
        flood += damaged;
    client->sendRaw(flood);

    const QString forged = QStringLiteral("\n12:34:56:789 CRITICAL Forged::record:1 - forged by a peer\n");
    ArgList args;
    args.append(qint32(5));
    args.append(forged + QString(3000, QLatin1Char('y')));
    args.append(QString(3000, QLatin1Char('z')));
    for (int i = 0; i < 3; ++i)
        client->sendRaw(frameOf(csp::NetworkMessageType::PingRequest, args));

    // A handshake after the flood: everything before it has been read.
    const auto handshake = client->exchange<csp::HandshakeResponse>(
        csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                              HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()));
    ASSERT_FALSE(handshake.isNull());
    client.reset();
    // The counts of both kinds of record are written as the connection ends,
    // one after the other, each line naming its kind after the count: the
    // line is waited for whole, as the pipe may hand it over in pieces.
    const auto countLineArrives = [&](int count, const QString& kind) {
        const QRegularExpression line(QStringLiteral("(^|\\s)%1 more records like this one[^\\n]*%2[^\\n]*\\n")
                                          .arg(count)
                                          .arg(QRegularExpression::escape(kind)));
        return test_support::waitUntil([&] { return line.match(m_server.output()).hasMatch(); }, 30000);
    };
    ASSERT_TRUE(countLineArrives(kDamagedFrames - 1, QStringLiteral("Wrong checksum:")));
    ASSERT_TRUE(countLineArrives(2, QStringLiteral("Wrong args:")));

    const QString output = m_server.output();
    EXPECT_EQ(output.count(QStringLiteral("Wrong checksum:")), 2) << "the first record and the count";
    EXPECT_EQ(output.count(QStringLiteral("Wrong args:")), 2) << "the first record and the count";
    EXPECT_FALSE(output.contains(QString(300, QLatin1Char('y'))));
    EXPECT_FALSE(output.contains(QString(300, QLatin1Char('z'))));
    EXPECT_TRUE(output.contains(QStringLiteral("(3000 bytes)")));
    EXPECT_FALSE(output.contains(QRegularExpression(QStringLiteral("(^|[\\r\\n])12:34:56:789 CRITICAL Forged"))));
}

// Strings inside a record a client sends (the profile fields) are bounded as
// the message's own strings are: a profile too large for any answer would
// make every answer that carries the user too large to send.
TEST_F(ClientBoundsEndToEndTest, ProfileFieldsBeyondTheirBoundsAreRefused)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInAlice();
    UserProperties fields;
    fields.m_jobDescription = QString(9000000, QLatin1Char('j'));
    const csp::SetUserProfileFieldsRequest oversized(csp::Request::nextRequestId(), kAlice, fields);
    // Compressed, as a client may send it once logged in.
    alice->sendRaw(DataFrame(oversized.toByteArray(true)).toByteArray());
    const auto refused = alice->responseTo<csp::SetUserProfileFieldsResponse>(oversized.requestId());
    ASSERT_FALSE(refused.isNull());
    EXPECT_TRUE(refused->error().errorText().contains(QStringLiteral("at most")))
        << refused->error().toString().toStdString();

    // Alice stays readable by the others.
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const auto users = bob->exchange<csp::UsersByUserIdsResponse>(
        csp::UsersByUserIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(QList<qint64>{kAlice})), 10000);
    EXPECT_FALSE(users.isNull());
}

namespace {

// Short limits for connections that have not logged in.
class AnonymousConnectionsEndToEndTest : public ClientBoundsEndToEndTest {
protected:
    QStringList extraArguments() const override
    {
        return {QStringLiteral("--login-timeout"), QStringLiteral("5"),
                QStringLiteral("--max-anonymous-connections-per-address"), QStringLiteral("2")};
    }
};

} // namespace

// One address holds only its cap of connections that have not logged in (a
// log-in makes room), and such a connection is closed at its log-in deadline
// however often it pings; a logged-in one stays.
TEST_F(AnonymousConnectionsEndToEndTest, AnonymousConnectionsAreCappedAndMustLogInInTime)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> pinging = newClient();
    const std::unique_ptr<BinaryProtocolClient> second = newClient();

    BinaryProtocolClient third(m_port);
    ASSERT_TRUE(third.connectToServer());
    third.send(csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                                     HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()));
    EXPECT_TRUE(third.waitForDisconnected());

    const auto bob = logIn(*second, QStringLiteral("bob"), QStringLiteral("bob-password"));
    ASSERT_FALSE(bob.isNull());
    EXPECT_EQ(bob->status(), LoginResponseStatus::Success);
    const std::unique_ptr<BinaryProtocolClient> fourth = newClient();

    const QDeadlineTimer ceiling(60000);
    while (!pinging->isClosedByServer(500) && !ceiling.hasExpired())
        pinging->send(csp::PingRequest(csp::Request::nextRequestId(), 1, 2));
    EXPECT_TRUE(pinging->isClosedByServer());
    EXPECT_FALSE(alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
}

} // namespace talmex_server_app_test
