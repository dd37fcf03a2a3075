// What one client may do to the server and to other users' data, against
// the real server binary: sessions it can make, messages it can add files
// to, reactions it can put on a new message, passwords it can guess.
#include "EndToEndFixture.h"

#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessageProperties.h"
#include "user/User.h"

#include <gtest/gtest.h>

namespace talmex_server_app_test {

namespace {

namespace csp = client_server_protocol;

constexpr qint64 kRightsRoom = 50; // public: Alice and Bob, no moderator

class RightsEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->userEngine()->createUser(User(kDave, QStringLiteral("dave"),
                                              User::hashPassword(QStringLiteral("dave-password")), UserStatus::Active,
                                              true, UserProperties(), 1, 1));
        engine->roomEngine()->createRoom(
            Room(kRightsRoom, RoomType::Public, QStringLiteral("Rights"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kRightsRoom, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, kRightsRoom, UserToRoomRelationProperties())}));
    }

    // A client logged in as the user (name and "-password").
    std::unique_ptr<BinaryProtocolClient> loggedIn(const QString& userName)
    {
        std::unique_ptr<BinaryProtocolClient> client = newClient();
        const auto session = logIn(*client, userName, userName + QStringLiteral("-password"));
        EXPECT_FALSE(session.isNull());
        if (session) {
            EXPECT_EQ(session->status(), LoginResponseStatus::Success) << userName.toStdString();
        }
        return client;
    }

    qint32 sessionCount(BinaryProtocolClient& administrator)
    {
        const auto health =
            administrator.exchange<csp::ServerHealthResponse>(csp::ServerHealthRequest(csp::Request::nextRequestId()));
        EXPECT_FALSE(health.isNull());
        return health ? health->numberOfUserSessions() : -1;
    }

    // A new top-level message of the client in the room; its id.
    qint64 post(BinaryProtocolClient& client, const QString& text, const QByteArray& properties = QByteArray())
    {
        const auto created = client.exchange<csp::CreateTextMessageResponse>(
            csp::CreateTextMessageRequest(csp::Request::nextRequestId(), kRightsRoom, 0, TextMessageType::Regular,
                                          TextMarkupType::TextPlain, text, properties));
        EXPECT_FALSE(created.isNull());
        return created ? created->createdTextMessageId() : -1;
    }

    // The client adds a file to the message, and the file is made.
    void expectAttached(BinaryProtocolClient& client, qint64 textMessageId)
    {
        const auto created = client.exchange<csp::CreateAttachmentResponse>(csp::CreateAttachmentRequest(
            csp::Request::nextRequestId(), kRightsRoom, textMessageId, QStringLiteral("file.txt"), 10));
        ASSERT_FALSE(created.isNull());
        EXPECT_EQ(created->error(), csp::ResponseError());
        EXPECT_EQ(created->attachment().textMessageId(), textMessageId);
    }
};

} // namespace

// A connection holds one session: logging in again on it, as the same user
// or another, made a session nobody held and that never expired.
TEST_F(RightsEndToEndTest, ALoggedInConnectionGetsNoFurtherSession)
{
    const std::unique_ptr<BinaryProtocolClient> dave = loggedIn(QStringLiteral("dave"));
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedIn(QStringLiteral("bob"));
    ASSERT_EQ(sessionCount(*dave), 3);

    for (const QString& userName : {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("alice")}) {
        const auto again = logIn(*alice, userName, userName + QStringLiteral("-password"));
        ASSERT_FALSE(again.isNull());
        EXPECT_NE(again->status(), LoginResponseStatus::Success) << userName.toStdString();
        EXPECT_TRUE(again->userSessionId().isEmpty());
    }
    EXPECT_EQ(sessionCount(*dave), 3);

    // Bob's live session cannot be taken up on Alice's connection; her own
    // session's id is still hers.
    const std::unique_ptr<BinaryProtocolClient> bobLaptop = newClient();
    const auto bobSession = logIn(*bobLaptop, QStringLiteral("bob"), QStringLiteral("bob-password"));
    ASSERT_FALSE(bobSession.isNull());
    const auto foreign = alice->exchange<csp::InitConnectionResponse>(
        csp::InitConnectionRequest(csp::Request::nextRequestId(), bobSession->userSessionId()));
    ASSERT_FALSE(foreign.isNull());
    EXPECT_NE(foreign->status(), csp::InitConnectionResponse::Success);
    // Still Alice: her own message may take her files.
    const qint64 own = post(*alice, QStringLiteral("still alice"));
    expectAttached(*alice, own);
}

// Bob, a plain member, added files to Alice's message without text at any
// age, and to any message of hers in its first 15 seconds.
TEST_F(RightsEndToEndTest, OnlyTheAuthorModeratorOrAdministratorAddsFilesToAMessage)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedIn(QStringLiteral("bob"));
    const qint64 filesOnly = post(*alice, QString());
    const qint64 fresh = post(*alice, QStringLiteral("just sent"));

    for (const qint64 textMessageId : {filesOnly, fresh}) {
        SCOPED_TRACE(textMessageId);
        // The response's error slot is never sent, so the denial comes as
        // an error event.
        const qint32 requestId = csp::Request::nextRequestId();
        bob->send(csp::CreateAttachmentRequest(requestId, kRightsRoom, textMessageId, QStringLiteral("file.txt"), 10));
        const auto answers = bob->takeUntil([requestId](const csp::NetworkMessage& message) {
            return message.type() == csp::NetworkMessageType::ServerErrorEvent
                || (message.type() == csp::NetworkMessageType::CreateAttachmentResponse
                    && static_cast<const csp::CreateAttachmentResponse&>(message).requestId() == requestId);
        });
        ASSERT_FALSE(answers.isEmpty());
        ASSERT_EQ(answers.last()->type(), csp::NetworkMessageType::ServerErrorEvent)
            << answers.last()->toString().toStdString();
        EXPECT_TRUE(answers.last().staticCast<csp::ServerErrorEvent>()->explanation().startsWith(
            QStringLiteral("Permission denied")));

        expectAttached(*alice, textMessageId);
    }
}

// A new message carried reactions in other users' names, stored as sent.
TEST_F(RightsEndToEndTest, ANewMessageStartsWithoutReactions)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"));
    TextMessageProperties forged;
    forged.m_textMessageUserReactions.setUserReaction(kBob, QStringLiteral("+1"));
    forged.m_textMessageUserReactions.setUserReaction(kCarol, QStringLiteral("+1"));
    ASSERT_NE(forged.m_textMessageUserReactions, TextMessageUserReactions());
    const qint64 textMessageId = post(*alice, QStringLiteral("popular"), forged.toByteArray());

    const auto read = alice->exchange<csp::TextMessagesResponse>(
        csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>({textMessageId})));
    ASSERT_FALSE(read.isNull());
    ASSERT_EQ(read->textMessages().size(), 1);
    EXPECT_EQ(read->textMessages().at(0).properties().m_textMessageUserReactions, TextMessageUserReactions());
}

// Wrong passwords were answered as fast as they came, with no record.
TEST_F(RightsEndToEndTest, FailedLogInsAreLoggedAndThrottled)
{
    const QString guess = QStringLiteral("guess-number-%1");
    const std::unique_ptr<BinaryProtocolClient> guesser = newClient();
    for (int i = 0; i < 5; ++i) {
        const auto refused = logIn(*guesser, QStringLiteral("carol"), guess.arg(i));
        ASSERT_FALSE(refused.isNull());
        EXPECT_EQ(refused->status(), LoginResponseStatus::InvalidPasswordError);
    }
    // Locked out: even the right password is refused as invalid, from any
    // connection, for a while.
    const std::unique_ptr<BinaryProtocolClient> carol = newClient();
    const auto locked = logIn(*carol, QStringLiteral("carol"), QStringLiteral("carol-password"));
    ASSERT_FALSE(locked.isNull());
    EXPECT_EQ(locked->status(), LoginResponseStatus::InvalidPasswordError);
    EXPECT_TRUE(locked->userSessionId().isEmpty());
    // Another user from the same address is still let in.
    loggedIn(QStringLiteral("bob"));

    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Log-in failed for user name \"carol\" from 127.0.0.1")));
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Too many failed log-ins for user name \"carol\"")));
    EXPECT_FALSE(m_server.output().contains(guess.arg(0)));
}

} // namespace talmex_server_app_test
