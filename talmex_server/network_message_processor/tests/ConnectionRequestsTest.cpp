// The handshake, ping, log-in, init-connection and log-out against a real
// server over TLS, and what the processor answers before log-in and to
// messages without a handler.
#include "ProcessorServerFixture.h"

#include "LoginThrottle.h"
#include "TalmexServer.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "impl/MessageRegistry.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/ServerOptionMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "options/SmtpServerOptions.h"
#include "prime/HostPort.h"
#include "session/UserSession.h"
#include "session/UserSessionExpirer.h"
#include "session/UserSessionPool.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QDateTime>

namespace {

namespace csp = client_server_protocol;
using namespace test_db;

// The start of the ServerErrorEvent explanation for a message that needs a session; the message's
// own text follows it.
const QString kLoginFirst = QStringLiteral("You need to login first to perform this action: ");

using ConnectionRequestsTest = ProcessorServerFixture;

TEST_F(ConnectionRequestsTest, HandshakeAcceptsOnlyItsOwnVersion)
{
    // connectClient fills in the server-side connection, so its state can be checked directly.
    TcpConnection* connection = nullptr;
    ProcessorTestClient* client = connectClient(&connection);
    ASSERT_TRUE(connection);
    // connectClient has already set the connection's protocol version to 21.
    EXPECT_EQ(connection->clientProtocolVersion(), 21);

    const auto accepted =
        client->ask<csp::HandshakeResponse>(csp::HandshakeRequest(5, 21, HostPort(), QList<qint16>()));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->requestId(), 5);
    EXPECT_EQ(accepted->error().errorCode(), csp::ResponseErrorCode::NoError);
    EXPECT_EQ(accepted->minProtocolVersionSupportedByServer(), 21);
    EXPECT_EQ(accepted->maxProtocolVersionSupportedByServer(), 21);
    EXPECT_TRUE(accepted->redirectHostPort().isNull());
    // The server id comes from the server property engine and must not be empty.
    EXPECT_EQ(accepted->talmexServerId(), m_db->engine()->serverPropertyEngine()->getTalmexServerId());
    EXPECT_FALSE(accepted->talmexServerId().isEmpty());
    // The server lists every message type it knows.
    EXPECT_EQ(accepted->networkMessageTypesSupportedByServer(), csp::NetworkMessageType::allValues());

    // Another version is refused, but kept, and the connection stays open.
    const auto refused =
        client->ask<csp::HandshakeResponse>(csp::HandshakeRequest(6, 20, HostPort(), QList<qint16>()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error().errorCode(), csp::ResponseErrorCode::CommonError);
    EXPECT_EQ(refused->error().errorText(),
              QStringLiteral("Unsupported protocol version provided by client: 20; while server expects protocol "
                             "version from 21 to 21"));
    EXPECT_EQ(refused->talmexServerId(), accepted->talmexServerId());
    EXPECT_EQ(connection->clientProtocolVersion(), 20);
    EXPECT_TRUE(client->ask<csp::PingResponse>(csp::PingRequest(7, 1, 0)));
}

TEST_F(ConnectionRequestsTest, ClientThatAllowsCompressionGetsLargeAnswersCompressed)
{
    // Each pass uses a fresh silent client and sends that client's handshake itself.
    for (const bool allowsCompression : {false, true}) {
        SCOPED_TRACE(allowsCompression);
        ProcessorTestClient* client = connectSilentClient();
        QList<qint16> types = {csp::NetworkMessageType::HandshakeRequest};
        // Listing the compression mark among the client's types is what allows compressed answers.
        if (allowsCompression)
            types.append(csp::NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
        client->send(csp::HandshakeRequest(1, 21, HostPort(), types));
        // Collects frames up to the handshake response, keeping each raw frame beside its parsed
        // message.
        const QList<ProcessorTestClient::Received> received = client->takeUntil(csp::NetworkMessageType::HandshakeResponse);
        ASSERT_FALSE(received.isEmpty());
        // The list of every type makes the answer long enough to compress.
        const csp::NetworkMessage& response = *received.last().message;
        // The raw frame must equal the response encoded with compression exactly when the client
        // allowed it.
        EXPECT_EQ(received.last().frameData, response.toByteArray(allowsCompression));
        // Confirms that compression really changes the bytes, so the previous check tells the two
        // cases apart.
        EXPECT_NE(response.toByteArray(true), response.toByteArray(false));
    }
}

TEST_F(ConnectionRequestsTest, PingEchoesTheClientTimeAndFeedsTheSessionsPingTimes)
{
    ProcessorTestClient* client = connectClient();
    // Taken before the ask, so the server's time must fall between this value and the time after
    // the answer.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Before log-in the ping is still answered, and 12345 must come back unchanged.
    const auto unbound = client->ask<csp::PingResponse>(csp::PingRequest(3, 12345, 40));
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->requestId(), 3);
    EXPECT_EQ(unbound->clientTimestampUtcInMillis(), 12345);
    EXPECT_GE(unbound->serverTimestampUtcInMillis(), before);
    EXPECT_LE(unbound->serverTimestampUtcInMillis(), QDateTime::currentMSecsSinceEpoch());

    // Only pings sent while a session exists reach its ping times, so the first ping's 40 is not
    // among them.
    const QByteArray sessionId = logIn(client, kMember);
    UserSession* session = m_server->userSessionPool()->findByUserSessionId(sessionId);
    ASSERT_TRUE(session);
    ASSERT_TRUE(client->ask<csp::PingResponse>(csp::PingRequest(4, 1, 40)));
    ASSERT_TRUE(client->ask<csp::PingResponse>(csp::PingRequest(5, 1, 60)));
    // The two samples come back in the order sent; each is the third argument of its ping.
    EXPECT_EQ(session->pingTimes().lastSamples(10), (QList<qint16>{40, 60}));
}

TEST_F(ConnectionRequestsTest, LogInWithThePasswordOrItsStoredHash)
{
    ProcessorTestClient* client = connectClient();
    const auto logInAs = [client](const QString& name, const QString& password) {
        return client->ask<csp::LoginResponse>(
            csp::LoginRequest(9, name, password, ClientType::Windows, QString(), false));
    };
    const QString password = QString::fromLatin1(kPassword);
    struct Refusal {
        QString userName;
        QString password;
        LoginResponseStatus status;
    };
    // The cases are an unknown name, wrong and empty passwords, and a suspended account with the
    // right and a wrong password. A wrong password on the suspended account reports
    // InvalidPasswordError, not the account's status.
    const Refusal refusals[] = {
        {userName(kMember), QStringLiteral("wrong"), LoginResponseStatus::InvalidPasswordError},
        {userName(kMember), QString(), LoginResponseStatus::InvalidPasswordError},
        {QStringLiteral("nobody"), QString(), LoginResponseStatus::NoSuchUserError},
        {userName(kSuspendedAdmin), password, LoginResponseStatus::AccountIsNotActiveError},
        {userName(kSuspendedAdmin), QStringLiteral("wrong"), LoginResponseStatus::InvalidPasswordError},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.userName.toStdString() + " " + refusal.password.toStdString());
        const auto response = logInAs(refusal.userName, refusal.password);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status(), refusal.status);
        // Every refusal carries no session id, user id -1 and cloud mode off.
        EXPECT_TRUE(response->userSessionId().isEmpty());
        EXPECT_EQ(response->userId(), -1);
        EXPECT_FALSE(response->isCloudModeEnabled());
    }
    // No refusal left a session behind.
    EXPECT_EQ(m_server->userSessionPool()->count(), 0);
    // Still unbound.
    const auto event = client->ask<csp::ServerErrorEvent>(csp::LogoutRequest(10));
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->explanation().startsWith(kLoginFirst));

    const auto withPassword = logInAs(userName(kMember), password);
    ASSERT_TRUE(withPassword);
    EXPECT_EQ(withPassword->status(), LoginResponseStatus::Success);
    EXPECT_EQ(withPassword->userId(), kMember);
    // A session id is 32 bytes long.
    EXPECT_EQ(withPassword->userSessionId().size(), 32);

    ProcessorTestClient* second = connectClient();
    // The stored hash of the password is accepted in place of the password itself.
    const auto withHash = second->ask<csp::LoginResponse>(csp::LoginRequest(
        9, userName(kMember), User::hashPassword(password), ClientType::Windows, QString(), false));
    ASSERT_TRUE(withHash);
    EXPECT_EQ(withHash->status(), LoginResponseStatus::Success);
    // A desktop client gets a session of its own each time.
    EXPECT_NE(withHash->userSessionId(), withPassword->userSessionId());
    EXPECT_EQ(m_server->userSessionPool()->count(), 2);
}

TEST_F(ConnectionRequestsTest, LockedOutUserNameGetsInWithTheRightPasswordOnceTheWaitIsOver)
{
    // The server's throttle on a clock the test moves.
    qint64 now = 0;
    // The clock lambda reads now by reference, so advancing now below moves the throttle's clock;
    // only the lock-out length is changed from the defaults.
    LoginThrottle::Limits limits;
    limits.m_lockOutMillis = 60000;
    *m_server->loginThrottle() = LoginThrottle(limits, [&now] { return now; });

    ProcessorTestClient* client = connectClient();
    const auto logInAs = [client](const QString& password) {
        const auto response = client->ask<csp::LoginResponse>(
            csp::LoginRequest(9, userName(kMember), password, ClientType::Windows, QString(), false));
        return response ? response->status() : LoginResponseStatus(LoginResponseStatus::UnknownError);
    };
    test_support::LogCapture log;
    // Exactly as many wrong passwords as the per-name-and-address limit allows, each refused as
    // invalid.
    for (int i = 0; i < limits.m_maxFailuresPerUserNameFromAddress; ++i)
        EXPECT_EQ(logInAs(QStringLiteral("wrong%1").arg(i)), LoginResponseStatus::InvalidPasswordError);
    // The failure log names the user and the address, but not the password that was tried.
    EXPECT_TRUE(log.contains(QStringLiteral("Log-in failed for user name \"user3\" from 127.0.0.1")));
    EXPECT_FALSE(log.contains(QStringLiteral("wrong0")));
    // During the lock-out even the right password gets InvalidPasswordError and creates no
    // session.
    EXPECT_EQ(logInAs(QString::fromLatin1(kPassword)), LoginResponseStatus::InvalidPasswordError);
    EXPECT_EQ(m_server->userSessionPool()->count(), 0);

    // Once the 60000 ms lock-out has passed, the right password logs in.
    now += 60000;
    EXPECT_EQ(logInAs(QString::fromLatin1(kPassword)), LoginResponseStatus::Success);
    EXPECT_EQ(m_server->userSessionPool()->count(), 1);
}

TEST_F(ConnectionRequestsTest, MobileDeviceGetsItsSessionBack)
{
    ProcessorTestClient* client = nullptr;
    // Each log-in opens a new connection and stores it in client, so later steps read from the
    // newest connection.
    const auto logInMobile = [&](const QString& deviceToken) {
        client = connectClient();
        const auto response = client->ask<csp::LoginResponse>(csp::LoginRequest(
            1, userName(kMember), QString::fromLatin1(kPassword), ClientType::Android, deviceToken, true));
        return response ? response->userSessionId() : QByteArray();
    };
    const QByteArray first = logInMobile(QStringLiteral("device-a"));
    // The session makes its UDP key on the next pass.
    passEventLoop();
    test_support::LogCapture log;
    // The same device token finds the first session again, as the log line confirms.
    EXPECT_EQ(logInMobile(QStringLiteral("device-a")), first);
    EXPECT_TRUE(log.contains(QStringLiteral("UserSession found for \"Android\" mobile device")));
    // The session's key follows the answer on the new connection.
    const auto key = client->next<csp::UdpCryptKeyChangedEvent>();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->udpCryptKey(), m_server->userSessionPool()->findByUserSessionId(first)->udpCryptKey());
    // A different device token gets a new session.
    EXPECT_NE(logInMobile(QStringLiteral("device-b")), first);
}

// A password change ends the device's session: the log-in with the new
// password right after it gets a session of its own, not the ending one.
TEST_F(ConnectionRequestsTest, MobileDeviceGetsANewSessionWhenItsOldOneIsEnding)
{
    const auto logInMobile = [&](const QString& password) {
        ProcessorTestClient* client = connectClient();
        const auto response = client->ask<csp::LoginResponse>(
            csp::LoginRequest(1, userName(kMember), password, ClientType::Android, QStringLiteral("device-a"), true));
        return response ? response->userSessionId() : QByteArray();
    };
    const QByteArray first = logInMobile(QString::fromLatin1(kPassword));
    ASSERT_FALSE(first.isEmpty());
    const User user = m_server->engine()->userEngine()->getUserByUserId(kMember);
    const QString newPassword = QStringLiteral("Changed-1!");
    // Writing a new password hash through the user engine marks the device's session as ending at
    // once.
    m_server->engine()->userEngine()->updateUser(User(user.userId(), user.userName(), User::hashPassword(newPassword),
                                                      user.status(), user.isAdmin(), user.properties(),
                                                      user.createdUtcMillis(), user.lastModifiedUtcMillis() + 1));
    UserSession* ending = m_server->userSessionPool()->findByUserSessionId(first);
    ASSERT_NE(ending, nullptr);
    EXPECT_TRUE(ending->isEnding());

    // The new password with the same device token: the ending session is not reused.
    const QByteArray second = logInMobile(newPassword);
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    UserSession* fresh = m_server->userSessionPool()->findByUserSessionId(second);
    ASSERT_NE(fresh, nullptr);
    // The fresh session is in the pool and is not ending.
    EXPECT_FALSE(fresh->isEnding());
}

// From the change of a user's status or password on, the next request of its
// session is refused, before the session's connections close.
TEST_F(ConnectionRequestsTest, AChangedUsersNextRequestIsRefusedAtOnce)
{
    // Each case changes one field of a user and sets the creation and modification times to 1 and
    // 2.
    struct Case {
        const char* m_name;
        std::function<User(const User&)> m_change;
    };
    const Case cases[] = {
        {"suspended", [](const User& u) { return User(u.userId(), u.userName(), u.passwordHash(), UserStatus::Suspended,
                                                      u.isAdmin(), u.properties(), 1, 2); }},
        {"password reset", [](const User& u) { return User(u.userId(), u.userName(), User::hashPassword("reset"),
                                                           u.status(), u.isAdmin(), u.properties(), 1, 2); }},
    };
    // Request ids rise through both cases, and each ask takes the next one.
    qint32 requestId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        // The first case uses kMember and the second kMember2, so the second case starts from a
        // user the first case did not change.
        const qint64 userId = &c == cases ? kMember : kMember2;
        ProcessorTestClient* client = connectClient();
        const auto session = client->ask<csp::LoginResponse>(csp::LoginRequest(
            ++requestId, userName(userId), QString::fromLatin1(kPassword), ClientType::Windows, QString(), false));
        ASSERT_TRUE(session);
        ASSERT_EQ(session->status(), LoginResponseStatus::Success);
        UserEngine* users = m_server->engine()->userEngine();
        users->updateUser(c.m_change(users->getUserByUserId(userId)));
        // A message creation serves as the next request, which also lets the test check that
        // nothing was written.
        const auto refused = client->ask<csp::CreateTextMessageResponse>(
            csp::CreateTextMessageRequest(++requestId, kPublicRoom, 0, TextMessageType::Regular,
                                          TextMarkupType::TextPlain, QStringLiteral("after the change"), QByteArray()));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error().errorText(), QStringLiteral("Your session has ended: log in again."));
        // The refused text was not stored as the user's last message in the room.
        EXPECT_NE(m_server->engine()->textMessageEngine()->getLastTextMessageByUserIdAndRoomId(userId, kPublicRoom).text(),
                  QStringLiteral("after the change"));
        // The session itself is still there: only its end is delayed.
        EXPECT_NE(m_server->userSessionPool()->findByUserSessionId(session->userSessionId()), nullptr);
    }
}

TEST_F(ConnectionRequestsTest, LogInOnALoggedInConnectionIsRefusedAndMakesNoSession)
{
    TcpConnection* connection = nullptr;
    ProcessorTestClient* client = connectClient(&connection);
    const QByteArray first = logIn(client, kMember);
    // The same user, another user and the same user again are each refused with UnknownError.
    for (const qint64 userId : {kMember, kMember2, kMember}) {
        SCOPED_TRACE(userId);
        const auto again = client->ask<csp::LoginResponse>(csp::LoginRequest(
            3, userName(userId), QString::fromLatin1(kPassword), ClientType::LinuxDesktop, QString(), false));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status(), LoginResponseStatus::UnknownError);
        EXPECT_TRUE(again->userSessionId().isEmpty());
        EXPECT_EQ(again->userId(), -1);
    }
    // The connection keeps its first session, and no second session was created.
    EXPECT_EQ(connection->userSessionId(), first);
    EXPECT_EQ(m_server->userSessionPool()->count(), 1);
}

TEST_F(ConnectionRequestsTest, InitConnectionOnABoundConnectionNamesOnlyItsOwnSession)
{
    TcpConnection* connection = nullptr;
    ProcessorTestClient* member = connectClient(&connection);
    const QByteArray memberSession = logIn(member, kMember);
    ProcessorTestClient* other = connectClient();
    const QByteArray otherSession = logIn(other, kMember2);

    // Naming another user's session on a bound connection gets UnknownError.
    const auto foreign = member->ask<csp::InitConnectionResponse>(csp::InitConnectionRequest(4, otherSession));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status(), csp::InitConnectionResponse::UnknownError);
    // An unknown id also gets UnknownError here, whereas on an unbound connection the same id gets
    // UserSessionNotFoundError.
    const auto unknown = member->ask<csp::InitConnectionResponse>(csp::InitConnectionRequest(5, QByteArray(32, 'x')));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status(), csp::InitConnectionResponse::UnknownError);
    const auto own = member->ask<csp::InitConnectionResponse>(csp::InitConnectionRequest(6, memberSession));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status(), csp::InitConnectionResponse::Success);
    // Naming its own session succeeds and leaves the binding as it was.
    EXPECT_EQ(connection->userSessionId(), memberSession);
}

TEST_F(ConnectionRequestsTest, InitConnectionJoinsALiveSession)
{
    ProcessorTestClient* first = connectClient();
    const QByteArray sessionId = logIn(first, kMember);

    TcpConnection* connection = nullptr;
    ProcessorTestClient* second = connectClient(&connection);
    // On an unbound connection, both an unknown and an empty session id get
    // UserSessionNotFoundError and leave the connection unbound.
    const auto unknown = second->ask<csp::InitConnectionResponse>(csp::InitConnectionRequest(3, QByteArray(32, 'x')));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status(), csp::InitConnectionResponse::UserSessionNotFoundError);
    const auto empty = second->ask<csp::InitConnectionResponse>(csp::InitConnectionRequest(3, QByteArray()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status(), csp::InitConnectionResponse::UserSessionNotFoundError);
    EXPECT_TRUE(connection->userSessionId().isEmpty());

    // With the live session's id, the second connection joins it and is answered with request id
    // 4.
    const auto joined = second->ask<csp::InitConnectionResponse>(csp::InitConnectionRequest(4, sessionId));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->requestId(), 4);
    EXPECT_EQ(joined->status(), csp::InitConnectionResponse::Success);
    EXPECT_EQ(connection->userSessionId(), sessionId);
    // The joined connection acts for the session, so its log-out is answered.
    EXPECT_TRUE(second->ask<csp::LogoutResponse>(csp::LogoutRequest(5)));
}

TEST_F(ConnectionRequestsTest, LogOutEndsTheSessionForAllItsConnections)
{
    ProcessorTestClient* client = connectClient();
    const QByteArray sessionId = logIn(client, kMember);
    const auto response = client->ask<csp::LogoutResponse>(csp::LogoutRequest(8));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->requestId(), 8);
    EXPECT_EQ(response->error().errorCode(), csp::ResponseErrorCode::NoError);
    // The session leaves the pool only after the answer, so the test polls for it.
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return m_server->userSessionPool()->findByUserSessionId(sessionId) == nullptr; }));
    // The session's end closes its connections.
    EXPECT_TRUE(test_support::waitUntil([client] { return client->isDisconnected(); }));
}

TEST_F(ConnectionRequestsTest, MessagesBeforeLogInGetAnErrorEventWithoutTheirSecrets)
{
    ProcessorTestClient* client = connectClient();
    const auto logout = client->ask<csp::ServerErrorEvent>(csp::LogoutRequest(11));
    ASSERT_TRUE(logout);
    // Before log-in, the message's full text follows the prefix.
    EXPECT_EQ(logout->explanation(), kLoginFirst + csp::LogoutRequest(11).toString());
    const auto typing = client->ask<csp::ServerErrorEvent>(csp::TypingStateBroadcast(kMember, kPublicRoom, true, 0));
    ASSERT_TRUE(typing);
    // Broadcasts get the same event, with the message's type name after the prefix.
    EXPECT_TRUE(typing->explanation().startsWith(kLoginFirst + QStringLiteral("TypingStateBroadcast")));

    // Credentials a message carries never come back in the explanation.
    const QString secret = QStringLiteral("hunter2-secret");
    // SMTP options whose password is the secret.
    SmtpServerOptions smtp(QStringLiteral("smtp.example.org"), 587, QStringLiteral("mailer"), secret,
                           QStringLiteral("a@example.org"), QStringLiteral("A"), false, false);
    // Requests that carry passwords, tokens and keys, plus a LoginResponse, a type the server
    // sends, that carries the secret as a session id.
    const std::vector<std::shared_ptr<csp::NetworkMessage>> withSecrets = {
        std::make_shared<csp::SetUserPasswordRequest>(12, kMember, secret, secret),
        std::make_shared<csp::CreateUserRequest>(13, QStringLiteral("new"), secret, UserProperties()),
        std::make_shared<csp::SetVoIPDeviceTokenRequest>(14, secret),
        std::make_shared<csp::SetPushNotificationEncryptionKeyRequest>(15, secret.toUtf8()),
        std::make_shared<csp::SetSmtpServerOptionsRequest>(16, smtp),
        std::make_shared<csp::LoginResponse>(17, LoginResponseStatus::Success, secret.toUtf8(), kMember, false),
    };
    for (const auto& message : withSecrets) {
        SCOPED_TRACE(message->type().name().toStdString());
        // Each message is sent before log-in and is answered by an error event.
        const auto event = client->ask<csp::ServerErrorEvent>(*message);
        ASSERT_TRUE(event);
        EXPECT_TRUE(event->explanation().startsWith(kLoginFirst + message->type().name()));
        EXPECT_FALSE(event->explanation().contains(secret)) << event->explanation().toStdString();
        // The secret must not appear in hex form either.
        EXPECT_FALSE(event->explanation().contains(QString::fromLatin1(secret.toUtf8().toHex())));
    }
}

TEST_F(ConnectionRequestsTest, OnlyRequestsOfTheSessionRestartItsExpiry)
{
    ProcessorTestClient* client = connectClient();
    const QByteArray sessionId = logIn(client, kMember);
    UserSession* session = m_server->userSessionPool()->findByUserSessionId(sessionId);
    ASSERT_TRUE(session);
    const auto lastActivity = [session] { return session->userSessionExpirer()->lastActivityUtcMillis(); };
    const qint64 atLogIn = lastActivity();
    // Waits about 20 ms by polling a condition that never holds, so any later activity time
    // differs from atLogIn.
    const auto waitAMoment = [] { test_support::waitUntil([] { return false; }, 20); };

    // Pre-log-in requests pass by the session.
    waitAMoment();
    ASSERT_TRUE(client->ask<csp::PingResponse>(csp::PingRequest(1, 1, 1)));
    ASSERT_TRUE(client->ask<csp::HandshakeResponse>(csp::HandshakeRequest(2, 21, HostPort(), QList<qint16>())));
    // Ping and handshake leave the activity time as it was at log-in.
    EXPECT_EQ(lastActivity(), atLogIn);

    // A refused request of the session is still its activity.
    ASSERT_TRUE(client->ask<csp::DeleteServerCrashReportsResponse>(csp::DeleteServerCrashReportsRequest(3)));
    // The member may not delete crash reports, yet the refused request still moves the activity
    // time forward.
    EXPECT_GT(lastActivity(), atLogIn);
}

TEST_F(ConnectionRequestsTest, LoggedInClientIsAnsweredByTypeRightsAndHandlers)
{
    ProcessorTestClient* client = connectClient();
    logIn(client, kMember);
    // Client broadcasts pass their check and are relayed without an answer;
    // the invitations pass the check but have no handler.
    client->send(csp::TypingStateBroadcast(kMember, kPublicRoom, true, 0));
    const auto invite = client->ask<csp::ServerErrorEvent>(csp::SendInviteRequest(1, kPublicRoom, kMember2));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->explanation(), QStringLiteral("Unhandled case: 248"));
    // The member is not in kEmptyRoom, so the same broadcast there is denied.
    const auto outsiderTyping =
        client->ask<csp::ServerErrorEvent>(csp::TypingStateBroadcast(kMember, kEmptyRoom, true, 0));
    ASSERT_TRUE(outsiderTyping);
    EXPECT_EQ(outsiderTyping->explanation(), QStringLiteral("Permission denied."));

    // A request the member may not send gets its own response with the denial.
    test_support::LogCapture log;
    const auto refused =
        client->ask<csp::DeleteServerCrashReportsResponse>(csp::DeleteServerCrashReportsRequest(2));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->requestId(), 2);
    EXPECT_EQ(refused->error().errorCode(), csp::ResponseErrorCode::CommonError);
    EXPECT_TRUE(refused->error().errorText().startsWith(QStringLiteral("Permission denied")));
    // The denial is logged with the operation and the user name.
    EXPECT_TRUE(log.contains(QStringLiteral("Permission denied, operation 'DeleteServerCrashReportsRequest', user "
                                            "'user3', denial reason: '")));

    // A message the client should not send at all.
    const csp::LoginResponse stray(4, LoginResponseStatus::Success, QByteArray(), kMember, false);
    // A response type that the server sends is refused by the permission manager when a client
    // sends it.
    const auto strayEvent = client->ask<csp::ServerErrorEvent>(stray);
    ASSERT_TRUE(strayEvent);
    EXPECT_TRUE(strayEvent->explanation().startsWith(
        QStringLiteral("Permission denied: PermissionManager: Unexpected NetworkMessage: LoginResponse")));
    // The connection stays usable.
    EXPECT_TRUE(client->ask<csp::PingResponse>(csp::PingRequest(5, 1, 1)));
}

} // namespace
