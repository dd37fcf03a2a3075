// Administrators run the messenger from a client of the real server binary:
// accounts, permission layers, a user import and the mail server options.
#include "EndToEndFixture.h"

#include "TestCertificates.h"
#include "engine/ServerPropertyEngine.h"
#include "options/ServerSslOptions.h"

#include "engine/RoomEngine.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/ChangeEventMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/ServerOptionMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "pages/UsersToRoomsChart.h"

namespace talmex_server_app_test {

namespace {

// Alice and Carol administer the server; Bob is an ordinary member of Alice's
// room.
class AdministrationEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        for (const qint64 adminId : {kAlice, kCarol}) {
            const User user = engine->userEngine()->getUserByUserId(adminId);
            engine->userEngine()->updateUser(User(user.userId(), user.userName(), user.passwordHash(), user.status(),
                                                  true, user.properties(), 1, 2));
        }
        m_roomId = engine->roomEngine()->nextRoomId();
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("General"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, moderator),
                                   UserToRoomRelation(kBob, m_roomId, UserToRoomRelationProperties())}));
    }

    // A client logged in as the user; the test stops when it cannot log in.
    std::unique_ptr<BinaryProtocolClient> loggedIn(const QString& userName, const QString& password)
    {
        std::unique_ptr<BinaryProtocolClient> client = newClient();
        const auto session = logIn(*client, userName, password);
        EXPECT_FALSE(session.isNull());
        if (session) {
            EXPECT_EQ(session->status(), LoginResponseStatus::Success) << userName.toStdString();
        }
        return client;
    }

    LoginResponseStatus logInStatus(const QString& userName, const QString& password)
    {
        const std::unique_ptr<BinaryProtocolClient> client = newClient();
        const auto session = logIn(*client, userName, password);
        return session ? session->status() : LoginResponseStatus::UnknownError;
    }

    template <typename ResponseT>
    csp::ResponseError errorOf(BinaryProtocolClient& client, const csp::Request& request)
    {
        const auto response = client.exchange<ResponseT>(request);
        EXPECT_FALSE(response.isNull()) << request.toString().toStdString();
        return response ? response->error() : csp::ResponseError(QStringLiteral("no response"));
    }

    csp::ResponseError post(BinaryProtocolClient& client, const QString& text)
    {
        return errorOf<csp::CreateTextMessageResponse>(
            client, csp::CreateTextMessageRequest(csp::Request::nextRequestId(), m_roomId, 0, TextMessageType::Regular,
                                                  TextMarkupType::TextPlain, text, QByteArray()));
    }

    qint64 m_roomId = 0;
};

} // namespace

TEST_F(AdministrationEndToEndTest, AnAdministratorRunsAnAccountThroughItsLife)
{
    const QString firstPassword = QStringLiteral("Dave-1st!pass");
    const QString secondPassword = QStringLiteral("Dave-2nd!pass");
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedIn(QStringLiteral("bob"), QStringLiteral("bob-password"));

    // An ordinary user may not create users.
    // The refusal comes as an error event.
    bob->send(csp::CreateUserRequest(csp::Request::nextRequestId(), QStringLiteral("mallory"), firstPassword,
                                     UserProperties()));
    const auto refusal = bob->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::ServerErrorEvent));
    ASSERT_FALSE(refusal.isEmpty());
    EXPECT_TRUE(refusal.last().staticCast<csp::ServerErrorEvent>()->explanation().startsWith(
        QStringLiteral("Permission denied")));

    // The administrator creates Dave; the answer carries no password hash.
    const auto created = alice->exchange<csp::CreateUserResponse>(
        csp::CreateUserRequest(csp::Request::nextRequestId(), QStringLiteral("dave"), firstPassword, UserProperties()));
    ASSERT_FALSE(created.isNull());
    ASSERT_EQ(created->error(), csp::ResponseError());
    EXPECT_TRUE(created->createdUser().passwordHash().isEmpty());
    const qint64 dave = created->createdUser().userId();

    // Dave logs in and changes his password: his sessions end, the old
    // password no longer opens one, the new one does.
    {
        const std::unique_ptr<BinaryProtocolClient> daveClient = loggedIn(QStringLiteral("dave"), firstPassword);
        EXPECT_EQ(errorOf<csp::SetUserPasswordResponse>(
                      *daveClient, csp::SetUserPasswordRequest(csp::Request::nextRequestId(), dave, firstPassword,
                                                               secondPassword)),
                  csp::ResponseError());
        EXPECT_TRUE(daveClient->waitForDisconnected());
    }
    EXPECT_EQ(logInStatus(QStringLiteral("dave"), firstPassword), LoginResponseStatus::InvalidPasswordError);

    // Made administrator, Dave may create users himself.
    EXPECT_EQ(errorOf<csp::SetUserAdminRoleResponse>(
                  *alice, csp::SetUserAdminRoleRequest(csp::Request::nextRequestId(), dave, true)),
              csp::ResponseError());
    const std::unique_ptr<BinaryProtocolClient> daveClient = loggedIn(QStringLiteral("dave"), secondPassword);
    EXPECT_EQ(errorOf<csp::CreateUserResponse>(*daveClient,
                                               csp::CreateUserRequest(csp::Request::nextRequestId(),
                                                                      QStringLiteral("erin"), firstPassword,
                                                                      UserProperties())),
              csp::ResponseError());

    // Suspended, Dave's live session ends and he cannot log in again.
    EXPECT_EQ(errorOf<csp::SetUserStatusResponse>(
                  *alice, csp::SetUserStatusRequest(csp::Request::nextRequestId(), dave, UserStatus::Suspended)),
              csp::ResponseError());
    EXPECT_TRUE(daveClient->waitForDisconnected());
    EXPECT_EQ(logInStatus(QStringLiteral("dave"), secondPassword), LoginResponseStatus::AccountIsNotActiveError);
    // Only to one who knows his password: a wrong one is just wrong.
    EXPECT_EQ(logInStatus(QStringLiteral("dave"), firstPassword), LoginResponseStatus::InvalidPasswordError);

    // Restored, he can.
    EXPECT_EQ(errorOf<csp::SetUserStatusResponse>(
                  *alice, csp::SetUserStatusRequest(csp::Request::nextRequestId(), dave, UserStatus::Active)),
              csp::ResponseError());
    EXPECT_EQ(logInStatus(QStringLiteral("dave"), secondPassword), LoginResponseStatus::Success);

    // A forced change hands the administrator a temporary password that
    // replaces Dave's.
    const auto forced = alice->exchange<csp::ForceUserToChangeItsPasswordResponse>(
        csp::ForceUserToChangeItsPasswordRequest(csp::Request::nextRequestId(), dave));
    ASSERT_FALSE(forced.isNull());
    ASSERT_EQ(forced->error(), csp::ResponseError());
    EXPECT_EQ(logInStatus(QStringLiteral("dave"), secondPassword), LoginResponseStatus::InvalidPasswordError);
    EXPECT_EQ(logInStatus(QStringLiteral("dave"), forced->newTemporaryPassword()), LoginResponseStatus::Success);
}

// A deletion answered as done is finished by the next start when the server
// stopped before running it.
TEST_F(AdministrationEndToEndTest, ADeletionAnsweredJustBeforeAStopIsFinishedByTheNextStart)
{
    qint64 bobsMessageId = -1;
    {
        const std::unique_ptr<BinaryProtocolClient> alice =
            loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
        const std::unique_ptr<BinaryProtocolClient> bob = loggedIn(QStringLiteral("bob"), QStringLiteral("bob-password"));
        const auto posted = bob->exchange<csp::CreateTextMessageResponse>(
            csp::CreateTextMessageRequest(csp::Request::nextRequestId(), m_roomId, 0, TextMessageType::Regular,
                                          TextMarkupType::TextPlain, QStringLiteral("from bob"), QByteArray()));
        ASSERT_FALSE(posted.isNull());
        ASSERT_EQ(posted->error(), csp::ResponseError());
        bobsMessageId = posted->createdTextMessageId();
        for (const UserStatus::Value status : {UserStatus::Suspended, UserStatus::DeletionInProgress}) {
            EXPECT_EQ(errorOf<csp::SetUserStatusResponse>(
                          *alice, csp::SetUserStatusRequest(csp::Request::nextRequestId(), kBob, status)),
                      csp::ResponseError());
        }
    }
    // At once, well within the second that the deletion waits.
    restartServer();

    LoginResponseStatus status = LoginResponseStatus::Success;
    EXPECT_TRUE(test_support::waitUntil(
        [&] {
            status = logInStatus(QStringLiteral("bob"), QStringLiteral("bob-password"));
            return status == LoginResponseStatus::NoSuchUserError;
        },
        60000))
        << "Bob is still there: " << status.name().toStdString();
    // His message went with him.
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const auto page = alice->exchange<csp::TextMessagesResponse>(
        csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>({bobsMessageId})));
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page->textMessages().textMessages().isEmpty());
}

TEST_F(AdministrationEndToEndTest, APermissionLayerChangeAltersADenialLive)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedIn(QStringLiteral("bob"), QStringLiteral("bob-password"));
    EXPECT_EQ(post(*bob, QStringLiteral("before")), csp::ResponseError());

    RoomPermissions silenced;
    silenced.m_canSendTextMessagesInMainThread = PermissionState::Denied;
    EXPECT_EQ(errorOf<csp::SetPersonalRoomPermissionsResponse>(
                  *alice, csp::SetPersonalRoomPermissionsRequest(csp::Request::nextRequestId(), kBob, m_roomId,
                                                                 silenced)),
              csp::ResponseError());
    const csp::ResponseError denied = post(*bob, QStringLiteral("while silenced"));
    EXPECT_EQ(denied.errorCode(), csp::ResponseErrorCode::CommonError);
    EXPECT_TRUE(denied.errorText().startsWith(QStringLiteral("Permission denied"))) << denied.errorText().toStdString();

    EXPECT_EQ(errorOf<csp::SetPersonalRoomPermissionsResponse>(
                  *alice, csp::SetPersonalRoomPermissionsRequest(csp::Request::nextRequestId(), kBob, m_roomId,
                                                                 RoomPermissions())),
              csp::ResponseError());
    EXPECT_EQ(post(*bob, QStringLiteral("after")), csp::ResponseError());
}

TEST_F(AdministrationEndToEndTest, AnImportOfAThousandUsersReachesEveryClient)
{
    constexpr int kImported = 1000;
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedIn(QStringLiteral("bob"), QStringLiteral("bob-password"));
    QList<csp::UserToImport> records;
    for (int i = 0; i < kImported; ++i) {
        records.append(csp::UserToImport(QStringLiteral("Imported%1").arg(i, 4, 10, QLatin1Char('0')),
                                         QStringLiteral("Import!pw%1").arg(i), UserStatus::Active, false,
                                         UserProperties(), FlatSet<qint64>({m_roomId}), FlatSet<qint64>()));
    }
    // Skipped with a log line only: a taken name and one the name rules refuse.
    records.append(csp::UserToImport(QStringLiteral("BOB"), QString(), UserStatus::Active, false, UserProperties(),
                                     FlatSet<qint64>({m_roomId}), FlatSet<qint64>()));
    records.append(csp::UserToImport(QStringLiteral("no spaces allowed"), QString(), UserStatus::Active, false,
                                     UserProperties(), FlatSet<qint64>(), FlatSet<qint64>()));

    const qint32 importId = csp::Request::nextRequestId();
    alice->send(csp::ImportUsersRequest(importId, csp::UsersToImport(records)));
    const auto aliceMessages = alice->takeUntil([&](const csp::NetworkMessage& message) {
        return message.type() == csp::NetworkMessageType::ImportUsersResponse
            && static_cast<const csp::ImportUsersResponse&>(message).requestId() == importId;
    });
    ASSERT_FALSE(aliceMessages.isEmpty());
    EXPECT_EQ(aliceMessages.last().staticCast<csp::ImportUsersResponse>()->error(), csp::ResponseError());
    // The requester is told to synchronise before the answer.
    EXPECT_TRUE(std::any_of(aliceMessages.begin(), aliceMessages.end() - 1, [](const auto& message) {
        return message->type() == csp::NetworkMessageType::DataSyncRequiredEvent;
    }));
    ASSERT_FALSE(bob->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::DataSyncRequiredEvent)).isEmpty());

    // Synchronising, Bob finds the new members of his room.
    const auto chart = bob->exchange<csp::UsersToRoomsChartResponse>(
        csp::UsersToRoomsChartRequest(csp::Request::nextRequestId(), QByteArray()));
    ASSERT_FALSE(chart.isNull());
    EXPECT_EQ(chart->chart().userIdToLastModifiedPairs().size(), kImported + 2);

    // An imported user logs in with the name in lower case.
    EXPECT_EQ(logInStatus(QStringLiteral("imported0042"), QStringLiteral("Import!pw42")), LoginResponseStatus::Success);
}

// An import with one record beyond the bounds of a created user is refused
// whole, naming the record's member; none of its users is created.
TEST_F(AdministrationEndToEndTest, AnImportBeyondTheBoundsIsRefusedNamingTheMember)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const csp::UserToImport good(QStringLiteral("fine"), QStringLiteral("Import!pw"), UserStatus::Active, false,
                                 UserProperties(), FlatSet<qint64>({m_roomId}), FlatSet<qint64>());
    UserProperties hugeProfile;
    hugeProfile.m_jobDescription = QString(70000, QLatin1Char('j'));
    QList<qint64> manyRoomIds;
    for (qint64 id = 1; id <= 1001; ++id)
        manyRoomIds.append(id);
    const struct {
        const char* name;
        csp::UserToImport record;
        qsizetype copies;
        const char* expected;
    } cases[] = {
        {"a huge profile",
         csp::UserToImport(QStringLiteral("huge"), QString(), UserStatus::Active, false, hugeProfile,
                           FlatSet<qint64>(), FlatSet<qint64>()),
         1, "usersToImport[1].properties holds 70000 characters"},
        {"a password longer than a created user's",
         csp::UserToImport(QStringLiteral("long"), QString(129, QLatin1Char('p')), UserStatus::Active, false,
                           UserProperties(), FlatSet<qint64>(), FlatSet<qint64>()),
         1, "usersToImport[1].password"},
        {"a huge password",
         csp::UserToImport(QStringLiteral("huge"), QString(70000, QLatin1Char('p')), UserStatus::Active, false,
                           UserProperties(), FlatSet<qint64>(), FlatSet<qint64>()),
         1, "usersToImport[1].password holds 70000 characters"},
        {"many rooms",
         csp::UserToImport(QStringLiteral("rooms"), QString(), UserStatus::Active, false, UserProperties(),
                           FlatSet<qint64>(manyRoomIds), FlatSet<qint64>()),
         1, "usersToImport[1].memberRoomIds holds 1001 entries"},
        {"too many records", good, 10000, "usersToImport holds 10001 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<csp::UserToImport> records{good};
        for (qsizetype i = 0; i < c.copies; ++i)
            records.append(c.record);
        // Refused by the client bounds, the request is answered by a server
        // error event; refused by the import, by its response's error.
        const csp::ImportUsersRequest request(csp::Request::nextRequestId(), csp::UsersToImport(records));
        alice->send(request);
        const auto answers = alice->takeUntil(
            [&](const csp::NetworkMessage& message) {
                return message.type() == csp::NetworkMessageType::ServerErrorEvent
                    || (message.type() == csp::NetworkMessageType::ImportUsersResponse
                        && static_cast<const csp::ImportUsersResponse&>(message).requestId() == request.requestId());
            },
            60000);
        ASSERT_FALSE(answers.isEmpty());
        const QString text = answers.last()->type() == csp::NetworkMessageType::ServerErrorEvent
            ? answers.last().staticCast<csp::ServerErrorEvent>()->explanation()
            : answers.last().staticCast<csp::ImportUsersResponse>()->error().errorText();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.expected))) << text.toStdString();
        EXPECT_EQ(logInStatus(QStringLiteral("fine"), QStringLiteral("Import!pw")), LoginResponseStatus::NoSuchUserError);
    }
}

TEST_F(AdministrationEndToEndTest, MailOptionsReachAnotherAdministratorWithoutThePassword)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const std::unique_ptr<BinaryProtocolClient> carol = loggedIn(QStringLiteral("carol"), QStringLiteral("carol-password"));
    const SmtpServerOptions smtp(QStringLiteral("smtp.example.org"), 587, QStringLiteral("mailer"),
                                 QStringLiteral("smtp-secret"), QStringLiteral("noreply@example.org"),
                                 QStringLiteral("Talmex"), false, false);
    EXPECT_EQ(errorOf<csp::SetSmtpServerOptionsResponse>(
                  *alice, csp::SetSmtpServerOptionsRequest(csp::Request::nextRequestId(), smtp)),
              csp::ResponseError());

    const auto events =
        carol->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::SmtpServerOptionsChangedEvent));
    ASSERT_FALSE(events.isEmpty());
    const SmtpServerOptions received = events.last().staticCast<csp::SmtpServerOptionsChangedEvent>()->smtpServerOptions();
    EXPECT_EQ(received.smtpServerHost(), QStringLiteral("smtp.example.org"));
    EXPECT_EQ(received.userName(), QStringLiteral("mailer"));
    EXPECT_TRUE(received.password().isEmpty());

    // Carol's form is filled from the stored record.
    const auto read =
        carol->exchange<csp::SmtpServerOptionsResponse>(csp::SmtpServerOptionsRequest(csp::Request::nextRequestId()));
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read->smtpServerOptions().password(), QStringLiteral("smtp-secret"));
    // The secret never reached the server's log.
    EXPECT_FALSE(m_server.output().contains(QStringLiteral("smtp-secret")));
}

TEST_F(AdministrationEndToEndTest, ARefusedCertificateLeavesTheServingOneInPlace)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const ServerSslOptions unusable(true, QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"),
                                    QStringLiteral("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
                                    QStringLiteral("key-secret"));
    const csp::ResponseError refused = errorOf<csp::SetServerSslOptionsResponse>(
        *alice, csp::SetServerSslOptionsRequest(csp::Request::nextRequestId(), unusable, true));
    EXPECT_EQ(refused.errorCode(), csp::ResponseErrorCode::CommonError);
    EXPECT_FALSE(refused.errorText().isEmpty());

    // Nothing was stored: the administrator reads the options as before, and
    // new clients still connect over the certificate the server had.
    const auto read =
        alice->exchange<csp::ServerSslOptionsResponse>(csp::ServerSslOptionsRequest(csp::Request::nextRequestId()));
    ASSERT_FALSE(read.isNull());
    EXPECT_FALSE(read->serverSslOptions().isUseCaCertificateForSsl());
    EXPECT_EQ(logInStatus(QStringLiteral("bob"), QStringLiteral("bob-password")), LoginResponseStatus::Success);
    EXPECT_FALSE(m_server.output().contains(QStringLiteral("key-secret")));
}

namespace {

// The stored certificate options hold a pair the TLS context refuses (an RSA
// key of 512 bits), as a version that checked less may have stored.
class RefusedStoredCertificateEndToEndTest : public AdministrationEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        AdministrationEndToEndTest::prepareStorage(engine);
        QString certificatePath;
        QString keyPath;
        ASSERT_TRUE(test_support::makeWeakSelfSignedCertificate(m_dir.path(), QStringLiteral("weak"),
                                                                QStringLiteral("rsa512"), &certificatePath, &keyPath));
        QFile certificate(certificatePath);
        QFile key(keyPath);
        ASSERT_TRUE(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        engine->serverPropertyEngine()->setServerSslOptions(ServerSslOptions(
            true, QString::fromUtf8(certificate.readAll()), QString::fromUtf8(key.readAll()), QString()));
    }
};

} // namespace

// A start whose stored pair cannot build a TLS context says so and serves
// with the self-signed certificate: the administrator can still connect and
// set one that works.
TEST_F(RefusedStoredCertificateEndToEndTest, AStoredPairTheTlsContextRefusesLeavesTheServerReachable)
{
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Cannot create SSL certificate from ServerSslOptions")))
        << m_server.output().toStdString();
    EXPECT_TRUE(m_server.output().contains(QStringLiteral("serving with the self-signed SSL certificate")));
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const csp::ResponseError switchedOff = errorOf<csp::SetServerSslOptionsResponse>(
        *alice, csp::SetServerSslOptionsRequest(csp::Request::nextRequestId(),
                                                ServerSslOptions(false, QString(), QString(), QString()), true));
    EXPECT_EQ(switchedOff, csp::ResponseError());
    EXPECT_EQ(logInStatus(QStringLiteral("bob"), QStringLiteral("bob-password")), LoginResponseStatus::Success);
}

// A pair the TLS context takes but no client can agree a handshake on (a DSA
// key of 2,048 bits: no TLS 1.3 signature scheme, no ECDHE suite) is refused
// when set: stored, it would have made the server unreachable.
TEST_F(AdministrationEndToEndTest, APairNoHandshakeCanBeAgreedOnIsRefusedAndTheServerStaysReachable)
{
    QString certificatePath;
    QString keyPath;
    ASSERT_TRUE(test_support::makeWeakSelfSignedCertificate(m_dir.path(), QStringLiteral("dsa"), QStringLiteral("dsa2048"),
                                                            &certificatePath, &keyPath));
    QFile certificate(certificatePath);
    QFile key(keyPath);
    ASSERT_TRUE(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    const std::unique_ptr<BinaryProtocolClient> alice = loggedIn(QStringLiteral("alice"), QStringLiteral("alice-password"));
    const csp::ResponseError refused = errorOf<csp::SetServerSslOptionsResponse>(
        *alice, csp::SetServerSslOptionsRequest(
                    csp::Request::nextRequestId(),
                    ServerSslOptions(true, QString::fromUtf8(certificate.readAll()), QString::fromUtf8(key.readAll()),
                                     QString()),
                    true));
    EXPECT_EQ(refused.errorCode(), csp::ResponseErrorCode::CommonError);
    EXPECT_TRUE(refused.errorText().contains(QStringLiteral("no TLS handshake can be agreed with it")))
        << refused.errorText().toStdString();
    const auto read =
        alice->exchange<csp::ServerSslOptionsResponse>(csp::ServerSslOptionsRequest(csp::Request::nextRequestId()));
    ASSERT_FALSE(read.isNull());
    EXPECT_FALSE(read->serverSslOptions().isUseCaCertificateForSsl());
    EXPECT_EQ(logInStatus(QStringLiteral("bob"), QStringLiteral("bob-password")), LoginResponseStatus::Success);
}

} // namespace talmex_server_app_test
