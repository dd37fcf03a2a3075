// Accounts whose status or credentials change under live sessions, and
// accounts that must change their password, as binary clients of the real
// server binary see them.
#include "EndToEndFixture.h"

#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SelfRegistrationMessages.h"
#include "messages/ServerOptionMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "options/UserSelfRegistrationOptions.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessage.h"

namespace talmex_server_app_test {

namespace {

const QString kSessionEnded = QStringLiteral("Your session has ended: log in again.");
const QString kMustChangePassword = QStringLiteral("You must change your password first.");

// Carol administers the server. Dave does too but, like a default account,
// must change his password. Alice, Bob and Dave share a room.
class AccountsEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        const User carol = engine->userEngine()->getUserByUserId(kCarol);
        engine->userEngine()->updateUser(User(kCarol, carol.userName(), carol.passwordHash(), carol.status(), true,
                                              carol.properties(), 1, 2));
        UserProperties mustChange;
        mustChange.m_isUserForcedToChangeItsPassword = true;
        // Drawn from the engine, so that a user created later gets an id of
        // its own.
        EXPECT_EQ(engine->userEngine()->nextUserId(), kDave);
        engine->userEngine()->createUser(User(kDave, QStringLiteral("dave"),
                                              User::hashPassword(QStringLiteral("dave-password")), UserStatus::Active,
                                              true, mustChange, 1, 1));
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("General"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, m_roomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kDave, m_roomId, UserToRoomRelationProperties())}));
    }

    // The error text of the server's answer to the request: the error of its
    // response or the server error event that stands for it; "closed" when
    // the connection went first.
    static QString answerOf(BinaryProtocolClient& client, const csp::Request& request)
    {
        client.send(request);
        const auto messages = client.takeUntil([&](const csp::NetworkMessage& message) {
            return message.type() == csp::NetworkMessageType::ServerErrorEvent
                || (message.isResponse()
                    && static_cast<const csp::Response&>(message).requestId() == request.requestId());
        });
        if (messages.isEmpty())
            return QStringLiteral("closed");
        const csp::NetworkMessage& last = *messages.last();
        if (last.type() == csp::NetworkMessageType::ServerErrorEvent)
            return static_cast<const csp::ServerErrorEvent&>(last).explanation();
        return static_cast<const csp::Response&>(last).error().errorText();
    }

    csp::CreateTextMessageRequest post(const QString& text) const
    {
        return csp::CreateTextMessageRequest(csp::Request::nextRequestId(), m_roomId, 0, TextMessageType::Regular,
                                             TextMarkupType::TextPlain, text, QByteArray());
    }

    // Whether Bob's text reached the database, read once the server is gone.
    bool isBobsMessageStored()
    {
        EXPECT_EQ(stopServer(), 0);
        engine_impl::EngineImpl engine(new storage_impl::StorageImpl(databasePath()), nullptr);
        return !engine.textMessageEngine()->getLastTextMessageByUserIdAndRoomId(kBob, m_roomId).isNull();
    }

    qint64 m_roomId = 0;
};

} // namespace

// From the answer to the administrator's change on, the changed user's open
// connection is refused everything, though it stays open for a moment.
TEST_F(AccountsEndToEndTest, ASuspendedOrResetUserIsRefusedAtOnce)
{
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    // Each change, and the request that lets Bob log in again after it.
    struct Change {
        const char* m_name;
        std::function<csp::Request*()> m_make;
        std::function<csp::Request*()> m_undo;
    };
    const QList<Change> changes = {
        {"suspension",
         [] { return new csp::SetUserStatusRequest(csp::Request::nextRequestId(), kBob, UserStatus::Suspended); },
         [] { return new csp::SetUserStatusRequest(csp::Request::nextRequestId(), kBob, UserStatus::Active); }},
        {"password reset",
         [] { return new csp::ForceUserToChangeItsPasswordRequest(csp::Request::nextRequestId(), kBob); }, nullptr},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.m_name);
        const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
        const std::unique_ptr<csp::Request> request(change.m_make());
        ASSERT_EQ(answerOf(*carol, *request), QString());
        const QString answer = answerOf(*bob, post(QStringLiteral("after the change")));
        // On a slow machine the delayed close may come first; either way
        // nothing is stored.
        EXPECT_TRUE(answer == kSessionEnded || answer == QStringLiteral("closed")) << answer.toStdString();
        EXPECT_TRUE(bob->waitForDisconnected());
        if (change.m_undo) {
            const std::unique_ptr<csp::Request> undo(change.m_undo());
            ASSERT_EQ(answerOf(*carol, *undo), QString());
        }
    }
    EXPECT_FALSE(isBobsMessageStored());
}

// A user who must change his password logs in, reads his own record and
// changes the password, and nothing else: not even an administrator reads
// the options or another user, or creates a user, before the change.
TEST_F(AccountsEndToEndTest, AUserWhoMustChangeItsPasswordDoesNothingElse)
{
    const std::unique_ptr<BinaryProtocolClient> dave = newClient();
    const auto session = logIn(*dave, QStringLiteral("dave"), QStringLiteral("dave-password"));
    ASSERT_FALSE(session.isNull());
    ASSERT_EQ(session->status(), LoginResponseStatus::Success);

    const auto createUser = [] {
        return csp::CreateUserRequest(csp::Request::nextRequestId(), QStringLiteral("mallory"),
                                      QStringLiteral("Mallory-1st!pass"), UserProperties());
    };
    EXPECT_EQ(answerOf(*dave, createUser()), kMustChangePassword);
    EXPECT_EQ(answerOf(*dave, csp::SmtpServerOptionsRequest(csp::Request::nextRequestId())), kMustChangePassword);
    EXPECT_EQ(answerOf(*dave, csp::UsersByUserIdsRequest(csp::Request::nextRequestId(), {kAlice})),
              kMustChangePassword);
    EXPECT_EQ(answerOf(*dave, csp::SetUserPasswordRequest(csp::Request::nextRequestId(), kAlice,
                                                           QString(), QStringLiteral("Taken-over!1"))),
              kMustChangePassword);
    EXPECT_EQ(answerOf(*dave, csp::UsersByUserIdsRequest(csp::Request::nextRequestId(), {kDave})), QString());

    // Nor does he hear of Alice's post in his room: his ping's answer comes
    // after anything her post would have sent him.
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    ASSERT_EQ(answerOf(*alice, post(QStringLiteral("for the room"))), QString());
    dave->send(csp::PingRequest(csp::Request::nextRequestId(), 1, 0));
    const auto heard = dave->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::PingResponse));
    ASSERT_FALSE(heard.isEmpty());
    for (const auto& message : heard)
        EXPECT_NE(message->type(), csp::NetworkMessageType::TextMessageCreatedEvent);

    EXPECT_EQ(answerOf(*dave, csp::SetUserPasswordRequest(csp::Request::nextRequestId(), kDave,
                                                           QStringLiteral("dave-password"),
                                                           QStringLiteral("Dave-new!pass"))),
              QString());
    EXPECT_TRUE(dave->waitForDisconnected());

    const std::unique_ptr<BinaryProtocolClient> changed = newClient();
    ASSERT_EQ(logIn(*changed, QStringLiteral("dave"), QStringLiteral("Dave-new!pass"))->status(),
              LoginResponseStatus::Success);
    EXPECT_EQ(answerOf(*changed, createUser()), QString());
}

} // namespace talmex_server_app_test

namespace talmex_server_app_test {

// A forced change is made by a new password only: the temporary password an
// administrator saw is refused as the new one. Meanwhile the user reads only
// its own session list, administrator or not.
TEST_F(AccountsEndToEndTest, AForcedChangeTakesOnlyANewPasswordAndShowsOnlyTheOwnSessions)
{
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    const auto reset = carol->exchange<csp::ForceUserToChangeItsPasswordResponse>(
        csp::ForceUserToChangeItsPasswordRequest(csp::Request::nextRequestId(), kBob));
    ASSERT_FALSE(reset.isNull());
    const QString temporary = reset->newTemporaryPassword();
    ASSERT_FALSE(temporary.isEmpty());

    const std::unique_ptr<BinaryProtocolClient> bob = newClient();
    ASSERT_EQ(logIn(*bob, QStringLiteral("bob"), temporary)->status(), LoginResponseStatus::Success);
    EXPECT_EQ(answerOf(*bob, csp::SetUserPasswordRequest(csp::Request::nextRequestId(), kBob, temporary, temporary)),
              QStringLiteral("The new password must differ from the current one."));
    // Still held to the change.
    EXPECT_EQ(answerOf(*bob, post(QStringLiteral("not yet"))), kMustChangePassword);

    const std::unique_ptr<BinaryProtocolClient> dave = newClient();
    ASSERT_EQ(logIn(*dave, QStringLiteral("dave"), QStringLiteral("dave-password"))->status(),
              LoginResponseStatus::Success);
    EXPECT_EQ(answerOf(*dave, csp::UserSessionInfosRequest(csp::Request::nextRequestId(), kCarol)), kMustChangePassword);
    EXPECT_EQ(answerOf(*dave, csp::UserSessionInfosRequest(csp::Request::nextRequestId(), kDave)), QString());

    EXPECT_EQ(answerOf(*bob, csp::SetUserPasswordRequest(csp::Request::nextRequestId(), kBob, temporary,
                                                          QStringLiteral("Bob-new!pass1"))),
              QString());
    const std::unique_ptr<BinaryProtocolClient> changed = newClient();
    EXPECT_EQ(logIn(*changed, QStringLiteral("bob"), QStringLiteral("Bob-new!pass1"))->status(),
              LoginResponseStatus::Success);
}

} // namespace talmex_server_app_test

namespace talmex_server_app_test {

namespace {

// Self-registration open without mail: names are unique as spelt, so anyone
// may take "ALICE" beside "alice".
class OpenRegistrationEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->serverPropertyEngine()->setUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, false));
    }

    LoginResponseStatus logInStatus(const QString& userName, const QString& password)
    {
        const std::unique_ptr<BinaryProtocolClient> client = newClient();
        const auto response = logIn(*client, userName, password);
        EXPECT_TRUE(response);
        return response ? response->status() : LoginResponseStatus::UnknownError;
    }
};

} // namespace

// Guesses at alice's password are counted under her name in every letter
// case, but a log-in of the registered "ALICE" is another account's success
// and wipes none of them: the fifth wrong guess from the address locks
// alice's name there, however often ALICE logs in between.
TEST_F(OpenRegistrationEndToEndTest, ALogInOfARegisteredCaseVariantWipesNoGuessesAtTheName)
{
    const std::unique_ptr<BinaryProtocolClient> registrant = newClient();
    const auto registered = registrant->exchange<csp::UserSelfRegistrationResponse>(csp::UserSelfRegistrationRequest(
        csp::Request::nextRequestId(), QStringLiteral("ALICE"), QStringLiteral("Fresh!pass-99"), QString(), QString()));
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->userSelfRegistrationError(), csp::UserSelfRegistrationError::NoError);

    for (int guess = 1; guess <= 5; ++guess) {
        SCOPED_TRACE(guess);
        EXPECT_EQ(logInStatus(QStringLiteral("alice"), QStringLiteral("guess-%1").arg(guess)),
                  LoginResponseStatus::InvalidPasswordError);
        if (guess % 2 == 0) {
            EXPECT_EQ(logInStatus(QStringLiteral("ALICE"), QStringLiteral("Fresh!pass-99")), LoginResponseStatus::Success);
        }
    }
    // Locked out there: even the right password is refused as a wrong one.
    EXPECT_EQ(logInStatus(QStringLiteral("alice"), QStringLiteral("alice-password")),
              LoginResponseStatus::InvalidPasswordError);
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Too many failed log-ins for user name \"alice\" from 127.0.0.1")));
}

} // namespace talmex_server_app_test
