/*
 * Runs log-ins through a live server against a real slapd directory and checks the answers, the
 * local accounts they write, the log records and the throttle. DirectoryLoginTest starts the
 * fixture's server, loads the four people into slapd, points the server's directory options at it
 * and connects one client. Each test logs in through logInAs on m_client, and replaces m_client
 * with a new connection whenever the old one already holds a session. DirectoryPasswordChecksTest
 * builds on that fixture to call DirectoryPasswordChecks directly, with a clock the test moves,
 * covering shared checks, remembered successes and throttling.
 */
#include "ProcessorServerFixture.h"

#include "DirectoryPasswordChecks.h"

#include "SlapdServer.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "options/DirectoryFieldMapping.h"
#include "options/DirectoryServerOptions.h"
#include "LoginThrottle.h"
#include "TalmexServer.h"
#include "session/UserSessionPool.h"
#include "prime/HostPort.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace csp = client_server_protocol;

namespace {

// Three people of their own and two who share the common name "Twin".
const QString kDirectoryPeople = QStringLiteral(R"(dn: uid=dora,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: dora
cn: Dora Diaz
sn: Diaz
mail: dora@example.org
userPassword: dora-pw

dn: uid=twin1,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: twin1
cn: Twin
sn: One
userPassword: twin-pw

dn: uid=twin2,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: twin2
cn: Twin
sn: Two
userPassword: twin-pw

dn: uid=victim,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: victim
cn: Victim
sn: Victim
userPassword: victim-pw

)");

// A real server whose directory log-in goes to a real slapd.
class DirectoryLoginTest : public ProcessorServerFixture {
protected:
    // Order matters: slapd must hold the people before the options point the server at its port,
    // and the client connects only once both are in place. An ASSERT that fails here stops the
    // test before the options are set.
    void SetUp() override
    {
        ProcessorServerFixture::SetUp();
        ASSERT_TRUE(m_slapd.start(kDirectoryPeople)) << m_slapd.errorText().toStdString();
        // Uses slapd's admin DN and password, searches ou=people by uid, and takes slapd's own
        // port.
        setDirectoryOptions(true);
        m_client = connectClient();
    }

    void TearDown() override
    {
        // The server is torn down before slapd stops. Several tests have already stopped slapd
        // themselves, so stop() must also cope with a server that is no longer running.
        ProcessorServerFixture::TearDown();
        m_slapd.stop();
    }

    // A port of 0 stands for slapd's own LDAP port. Tests pass another port to reach a different
    // listener. Each call replaces the server's directory options as a whole, so any argument left
    // out falls back to its default here.
    void setDirectoryOptions(bool isEnabled, const QString& adminPassword = QString::fromLatin1(SlapdServer::kAdminPassword),
                             const QString& userNameAttribute = QStringLiteral("uid"), quint16 port = 0)
    {
        m_db->engine()->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions(
            isEnabled, HostPort(QStringLiteral("127.0.0.1"), port != 0 ? port : m_slapd.ldapPort()), false,
            QString::fromLatin1(SlapdServer::kAdminDn), adminPassword, QStringLiteral("ou=people,dc=example,dc=org"),
            userNameAttribute, false, 3600000, DirectoryFieldMapping::defaultMapping()));
    }

    // Every request carries id 7 and goes over m_client. A connection that already holds a session
    // cannot make a second log-in, so tests that log in again first assign a fresh connectClient()
    // to m_client.
    std::shared_ptr<csp::LoginResponse> logInAs(const QString& name, const QString& password)
    {
        return m_client->ask<csp::LoginResponse>(
            csp::LoginRequest(7, name, password, ClientType::LinuxDesktop, QString(), false));
    }

    // Looks up the server's local account. A null User means the directory log-in never wrote one.
    User localUser(const QString& name) { return m_db->engine()->userEngine()->getUserByUserName(name); }

    SlapdServer m_slapd;
    ProcessorTestClient* m_client = nullptr;
};

TEST_F(DirectoryLoginTest, RightPasswordLogsInAndSynchronisesTheUser)
{
    // Dora has no local account before her first directory log-in, so the account checked below
    // must have been created by that log-in.
    ASSERT_TRUE(localUser(QStringLiteral("dora")).isNull());
    const auto response = logInAs(QStringLiteral("dora"), QStringLiteral("dora-pw"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), LoginResponseStatus::Success);
    EXPECT_FALSE(response->userSessionId().isEmpty());

    // The log-in copies the entry into a local account: the sn attribute becomes the last name,
    // and the password hash is of the password the directory accepted.
    const User dora = localUser(QStringLiteral("dora"));
    ASSERT_FALSE(dora.isNull());
    EXPECT_EQ(response->userId(), dora.userId());
    EXPECT_TRUE(dora.properties().m_isUserFromDirectoryServer);
    EXPECT_EQ(dora.properties().m_lastName, QStringLiteral("Diaz"));
    EXPECT_EQ(dora.passwordHash(), User::hashPassword(QStringLiteral("dora-pw")));

    // The stored hash lets the same password in locally once the directory
    // log-in is switched off.
    setDirectoryOptions(false);
    // With slapd gone and the directory option off, only the stored hash can let the next log-in
    // in.
    m_slapd.stop();
    // A second connection is needed because the first one is bound to dora's session.
    ProcessorTestClient* second = connectClient();
    const auto local = second->ask<csp::LoginResponse>(
        csp::LoginRequest(8, QStringLiteral("dora"), QStringLiteral("dora-pw"), ClientType::Windows, QString(), false));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status(), LoginResponseStatus::Success);
}

// The directory finds dora's entry under other spellings of her name too;
// each is a log-in to her one local account, named as her entry names her.
TEST_F(DirectoryLoginTest, EverySpellingOfANameLogsInToTheEntrysOneAccount)
{
    // Counted before the loop so the final check proves that all four spellings together add
    // exactly one account.
    const qsizetype usersBefore = m_db->engine()->userEngine()->getAllUsers().size();
    qint64 doraId = -1;
    // The third spelling is given as Unicode escapes. The test expects the directory to match it
    // to dora's entry as well.
    for (const QString& spelling : {QStringLiteral("DORA"), QStringLiteral("Dora"), QStringLiteral("\uFF44\uFF4F\uFF52\uFF41"),
                                    QStringLiteral("dora")}) {
        SCOPED_TRACE(spelling.toStdString());
        // Each spelling needs its own connection, since a successful log-in binds the previous
        // one.
        m_client = connectClient();
        const auto response = logInAs(spelling, QStringLiteral("dora-pw"));
        ASSERT_TRUE(response);
        ASSERT_EQ(response->status(), LoginResponseStatus::Success);
        // The first success fixes the id, and every later spelling must land on that same account.
        if (doraId == -1)
            doraId = response->userId();
        EXPECT_EQ(response->userId(), doraId);
    }
    EXPECT_EQ(localUser(QStringLiteral("dora")).userId(), doraId);
    EXPECT_EQ(m_db->engine()->userEngine()->getAllUsers().size(), usersBefore + 1);
}

// Once guesses have locked a name out, no spelling that the directory
// matches to the same entry reaches it, the right password included.
TEST_F(DirectoryLoginTest, ALockedOutNameStaysLockedInEverySpelling)
{
    // Exactly the limit's number of wrong guesses from this address, each answered by the
    // directory. This is what locks the name.
    for (int i = 0; i < LoginThrottleLimits().m_maxFailuresPerUserNameFromAddress; ++i) {
        EXPECT_EQ(logInAs(QStringLiteral("victim"), QStringLiteral("guess")).get()->status(),
                  LoginResponseStatus::DirectoryServerInvalidCredentialsError);
    }
    // None of these spellings equals "victim" as written. The test expects each one to be refused
    // by the throttle, with its own status and not the directory's, even though the password is
    // right.
    for (const QString& spelling : {QStringLiteral("\uFF56\uFF49\uFF43\uFF54\uFF49\uFF4D"),
                                    QStringLiteral("v\u0130ctim"), QStringLiteral("VICTIM"), QStringLiteral(" victim")}) {
        SCOPED_TRACE(spelling.toStdString());
        const auto response = logInAs(spelling, QStringLiteral("victim-pw"));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status(), LoginResponseStatus::InvalidPasswordError);
    }
    // No account is written, because no log-in ever reached a successful directory answer.
    EXPECT_TRUE(localUser(QStringLiteral("victim")).isNull());
}

TEST_F(DirectoryLoginTest, RefusalsCarryTheirDirectoryStatus)
{
    struct Case {
        const char* name;
        QString userName;
        QString password;
        LoginResponseStatus status;
        const char* logRecord;
    };
    // A nullptr logRecord means the case only checks the status. The unknown-user case also checks
    // the exact search query that was logged.
    const Case cases[] = {
        {"wrong password", QStringLiteral("dora"), QStringLiteral("wrong"),
         LoginResponseStatus::DirectoryServerInvalidCredentialsError, nullptr},
        {"unknown user", QStringLiteral("nobody"), QStringLiteral("x"), LoginResponseStatus::NoSuchUserError,
         "Directory Server search empty, search query: \"uid=nobody\""},
        {"name with a filter character", QStringLiteral("*"), QStringLiteral("x"),
         LoginResponseStatus::NoSuchUserError, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so each case sees only its own log records.
        test_support::LogCapture log;
        const auto response = logInAs(c.userName, c.password);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status(), c.status);
        EXPECT_TRUE(response->userSessionId().isEmpty());
        // Every refusal comes back with no session and a user id of -1.
        EXPECT_EQ(response->userId(), -1);
        if (c.logRecord != nullptr)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logRecord))) << log.messages().join(u'\n').toStdString();
    }
    // Nothing was written for the refused directory user.
    EXPECT_TRUE(localUser(QStringLiteral("dora")).isNull());
}

TEST_F(DirectoryLoginTest, EmptyPasswordIsRefusedWithoutReachingTheDirectory)
{
    test_support::LogCapture log;
    const auto response = logInAs(QStringLiteral("dora"), QString());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), LoginResponseStatus::DirectoryServerInvalidCredentialsError);
    // No record mentions the directory at all, which shows the empty password is refused before
    // any bind.
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Directory Server")).isEmpty())
        << log.messages().join(u'\n').toStdString();
    // Not even a connection: with the directory gone the answer is the same.
    m_slapd.stop();
    const auto withoutDirectory = logInAs(QStringLiteral("dora"), QString());
    ASSERT_TRUE(withoutDirectory);
    EXPECT_EQ(withoutDirectory->status(), LoginResponseStatus::DirectoryServerInvalidCredentialsError);
}

TEST_F(DirectoryLoginTest, UserFoundTwiceIsRefused)
{
    // Searching by cn makes "Twin" match both twin1 and twin2, so the search returns two entries.
    setDirectoryOptions(true, QString::fromLatin1(SlapdServer::kAdminPassword), QStringLiteral("cn"));
    test_support::LogCapture log;
    const auto response = logInAs(QStringLiteral("Twin"), QStringLiteral("twin-pw"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), LoginResponseStatus::DirectoryServerDuplicateUsersError);
    EXPECT_TRUE(log.contains(QStringLiteral("Directory Server search found duplicates, search query: \"cn=Twin\"")));
}

TEST_F(DirectoryLoginTest, WrongAdministratorPasswordIsAMisconfiguration)
{
    // The admin bind fails before the user is searched, and that failure is reported as a
    // configuration problem rather than as the user's credentials.
    setDirectoryOptions(true, QStringLiteral("not the admin password"));
    const auto response = logInAs(QStringLiteral("dora"), QStringLiteral("dora-pw"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), LoginResponseStatus::DirectoryServerMisconfigurationError);
}

TEST_F(DirectoryLoginTest, DirectoryDownAnswersUnavailable)
{
    m_slapd.stop();
    const auto response = logInAs(QStringLiteral("dora"), QStringLiteral("dora-pw"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), LoginResponseStatus::DirectoryServerUnavailableError);
}

TEST_F(DirectoryLoginTest, SuspendedDirectoryUserIsRefusedByTheLocalCheck)
{
    // The first log-in creates dora's local account, which the update below suspends.
    ASSERT_EQ(logInAs(QStringLiteral("dora"), QStringLiteral("dora-pw"))->status(), LoginResponseStatus::Success);
    const User dora = localUser(QStringLiteral("dora"));
    // All other fields are copied unchanged and lastModifiedUtcMillis moves forward by one, so the
    // only difference is the status.
    m_db->engine()->userEngine()->updateUser(User(dora.userId(), dora.userName(), dora.passwordHash(),
                                                  UserStatus::Suspended, dora.isAdmin(), dora.properties(),
                                                  dora.createdUtcMillis(), dora.lastModifiedUtcMillis() + 1));
    // A new connection: the first one is bound to its session.
    m_client = connectClient();
    const auto response = logInAs(QStringLiteral("dora"), QStringLiteral("dora-pw"));
    ASSERT_TRUE(response);
    // The directory still accepts the password, but the local account's status refuses the log-in.
    EXPECT_EQ(response->status(), LoginResponseStatus::AccountIsNotActiveError);
}

TEST_F(DirectoryLoginTest, NewDirectoryOptionsEndALogInThatWaits)
{
    // A directory that takes the connection and never answers the bind.
    QTcpServer silentDirectory;
    // Port 0 lets the system pick a free port, and serverPort() then passes it on to the options.
    ASSERT_TRUE(silentDirectory.listen(QHostAddress::LocalHost, 0));
    setDirectoryOptions(true, QString::fromLatin1(SlapdServer::kAdminPassword), QStringLiteral("uid"),
                        silentDirectory.serverPort());
    m_client->send(csp::LoginRequest(9, QStringLiteral("dora"), QStringLiteral("dora-pw"), ClientType::LinuxDesktop,
                                     QString(), false));
    QTcpSocket* accepted = nullptr;
    // Waits until the server has both connected and written its first bytes, which shows the
    // log-in is now waiting on the silent directory's answer.
    ASSERT_TRUE(test_support::waitUntil([&] {
        if (accepted == nullptr && silentDirectory.hasPendingConnections())
            accepted = silentDirectory.nextPendingConnection();
        return accepted != nullptr && accepted->bytesAvailable() > 0;
    }));
    // For 200 ms no answer arrives, which shows the log-in is really blocked and not already
    // failed.
    EXPECT_EQ(m_client->takeUntil(csp::LoginResponse::kType, 200).size(), 0);
    // Setting new options, even ones pointing at the working slapd, ends the waiting log-in. It
    // ends as unavailable rather than being retried.
    setDirectoryOptions(true);
    const auto response = m_client->next<csp::LoginResponse>();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), LoginResponseStatus::DirectoryServerUnavailableError);
}

TEST_F(DirectoryLoginTest, LocalUserStillLogsInLocally)
{
    // The directory is not asked: it is gone, and the local password works.
    m_slapd.stop();
    // test_db::kMember is a local account with a local password. Success while slapd is down shows
    // the directory is not asked for it.
    const auto response = logInAs(userName(test_db::kMember), QString::fromLatin1(test_db::kPassword));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), LoginResponseStatus::Success);
}

// Directory log-ins wait on the directory: guesses sent together must not
// all reach it before the first failure is counted, and the right password
// sent behind them is refused once the user name is locked out.
TEST_F(DirectoryLoginTest, GuessesSentTogetherAreThrottled)
{
    constexpr int kGuesses = 12;
    // All twelve wrong guesses go out before any answer is read, so the throttle must count
    // failures while the checks are still in progress.
    for (int i = 0; i < kGuesses; ++i) {
        m_client->send(csp::LoginRequest(100 + i, QStringLiteral("dora"), QStringLiteral("guess%1").arg(i),
                                         ClientType::LinuxDesktop, QString(), false));
    }
    // The right password, sent after the guesses, must not get past the lock they cause.
    m_client->send(csp::LoginRequest(200, QStringLiteral("dora"), QStringLiteral("dora-pw"), ClientType::LinuxDesktop,
                                     QString(), false));
    int reachedDirectory = 0;
    std::shared_ptr<csp::LoginResponse> last;
    // Reads thirteen answers, one per request, and keeps the last one read.
    for (int i = 0; i <= kGuesses; ++i) {
        last = m_client->next<csp::LoginResponse>();
        ASSERT_TRUE(last) << i;
        if (last->status() == LoginResponseStatus::DirectoryServerInvalidCredentialsError)
            ++reachedDirectory;
    }
    // Only answers that came from the directory count here. The rest are refused by the throttle
    // before any bind.
    EXPECT_LE(reachedDirectory, 5);
    EXPECT_NE(last->status(), LoginResponseStatus::Success);
}

// Two log-ins sent together on one connection make at most one session: the
// connection can hold only one.
TEST_F(DirectoryLoginTest, LogInsSentTogetherMakeOneSession)
{
    // Three log-ins for the same user go out before any answer is read.
    for (int i = 0; i < 3; ++i) {
        m_client->send(csp::LoginRequest(300 + i, QStringLiteral("dora"), QStringLiteral("dora-pw"),
                                         ClientType::LinuxDesktop, QString(), false));
    }
    int successes = 0;
    for (int i = 0; i < 3; ++i) {
        const auto response = m_client->next<csp::LoginResponse>();
        ASSERT_TRUE(response) << i;
        if (response->status() == LoginResponseStatus::Success)
            ++successes;
    }
    const User dora = localUser(QStringLiteral("dora"));
    ASSERT_FALSE(dora.isNull());
    EXPECT_EQ(successes, 1);
    // Exactly one success and exactly one session in the pool for dora's id: the other two log-ins
    // are refused and create no session.
    EXPECT_EQ(m_server->userSessionPool()->allByUserId(dora.userId()).size(), 1);
}

} // namespace

namespace {

// The directory matches a user name ignoring leading and trailing spaces:
// such variants of a locked-out name are locked out with it, instead of
// reaching the directory (and telling a right password apart).
TEST_F(DirectoryLoginTest, SpacedVariantsOfALockedOutNameAreLockedOut)
{
    // Five wrong passwords from one address are enough to lock the name here. Each one must still
    // be answered by the directory.
    for (int i = 0; i < 5; ++i) {
        const auto response = logInAs(QStringLiteral("dora"), QStringLiteral("wrong%1").arg(i));
        ASSERT_TRUE(response);
        ASSERT_EQ(response->status(), LoginResponseStatus::DirectoryServerInvalidCredentialsError) << i;
    }
    // Leading or trailing spaces, tabs and newlines each give a different string that the
    // directory may still match to dora's entry.
    for (const QString& variant : {QStringLiteral("dora "), QStringLiteral(" dora"), QStringLiteral("dora\t"),
                                   QStringLiteral("\ndora")}) {
        const auto response = logInAs(variant, QStringLiteral("dora-pw"));
        ASSERT_TRUE(response);
        // The throttle refuses every variant, so none of them reveals that dora-pw is the right
        // password.
        EXPECT_EQ(response->status(), LoginResponseStatus::InvalidPasswordError) << variant.toStdString();
    }
}

} // namespace

namespace {

using Outcome = DirectoryPasswordChecks::Outcome;

// The checks of Basic credentials, on a clock of the test's own.
class DirectoryPasswordChecksTest : public DirectoryLoginTest {
protected:
    // The base SetUp runs first, so slapd, the options and the client are ready before the checks
    // are built.
    void SetUp() override
    {
        DirectoryLoginTest::SetUp();
        // The clock reads m_nowMillis, so tests move time by changing that field instead of
        // waiting.
        m_checks = new DirectoryPasswordChecks(m_server, [this] { return m_nowMillis; });
    }

    // Starts a check; its outcome goes to *outcomes.
    void check(const QString& userName, const QString& password, QList<Outcome>* outcomes,
               const QString& peerAddress = QStringLiteral("127.0.0.1"))
    {
        // m_context guards the callback: once the context is deleted, the outcome is not delivered
        // to it. The callback only appends to the caller's list, because outcomes arrive later,
        // from the event loop.
        m_checks->check(userName, password, QHostAddress(peerAddress), &m_context,
                        [outcomes](const Outcome& outcome) { outcomes->append(outcome); });
    }

    // The outcome of one check of its own, once it has come.
    Outcome checked(const QString& userName, const QString& password,
                    const QString& peerAddress = QStringLiteral("127.0.0.1"))
    {
        QList<Outcome> outcomes;
        check(userName, password, &outcomes, peerAddress);
        EXPECT_TRUE(test_support::waitUntil([&] { return !outcomes.isEmpty(); }));
        // If waitUntil times out, the result is UnknownError with id -1, so the caller's status
        // check fails instead of reading an empty list.
        return outcomes.value(0, Outcome{LoginResponseStatus::UnknownError, -1});
    }

    qint64 m_nowMillis = 1000000;
    QObject m_context;
    DirectoryPasswordChecks* m_checks = nullptr;
};

// Calls that bring the same credentials together ask the directory once, and
// all of them get its answer.
TEST_F(DirectoryPasswordChecksTest, CallsWithTheSameCredentialsWaitOnOneCheck)
{
    test_support::LogCapture log;
    QList<Outcome> outcomes;
    for (int i = 0; i < 20; ++i)
        check(QStringLiteral("dora"), QStringLiteral("dora-pw"), &outcomes, QStringLiteral("127.0.0.%1").arg(1 + i % 3));
    // Right after the calls there is one check running and no outcomes yet, which shows the
    // callbacks never run inside check().
    EXPECT_EQ(m_checks->runningCount(), 1);
    EXPECT_TRUE(outcomes.isEmpty());
    ASSERT_TRUE(test_support::waitUntil([&] { return outcomes.size() == 20; }));
    const qint64 doraId = localUser(QStringLiteral("dora")).userId();
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.m_status, LoginResponseStatus::Success);
        EXPECT_EQ(outcome.m_userId, doraId);
    }
    // One bind in the log for twenty calls confirms the directory was asked only once.
    EXPECT_EQ(log.messages().filter(QStringLiteral("Directory Server binding, DN: uid=dora")).size(), 1);
    EXPECT_EQ(m_checks->runningCount(), 0);
    // A waiter that went meanwhile hears nothing.
    auto* gone = new QObject();
    bool isCalled = false;
    m_checks->check(QStringLiteral("dora"), QStringLiteral("other-pw"), QHostAddress(QStringLiteral("127.0.0.1")), gone,
                    [&](const Outcome&) { isCalled = true; });
    delete gone;
    // Waits for the check to finish, so that not being called means it was skipped, not that it
    // was still pending.
    ASSERT_TRUE(test_support::waitUntil([&] { return m_checks->runningCount() == 0; }));
    EXPECT_FALSE(isCalled);
}

// A success serves for the memory's time, for its name and password only,
// and only while the directory has taken no other password.
TEST_F(DirectoryPasswordChecksTest, ASuccessIsRememberedForItsPasswordUntilTheDirectoryTakesAnother)
{
    const Outcome first = checked(QStringLiteral("dora"), QStringLiteral("dora-pw"));
    ASSERT_EQ(first.m_status, LoginResponseStatus::Success);
    // What is remembered is keyed by the exact name and password: another password or another case
    // of the name gets -1.
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw")), first.m_userId);
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw2")), -1);
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("DORA"), QStringLiteral("dora-pw")), -1);
    // Success was recorded at 1000000. At 1000000 + kMemoryMillis - 1 it is still remembered, and
    // one millisecond later, exactly kMemoryMillis after success, it is forgotten.
    m_nowMillis += DirectoryPasswordChecks::kMemoryMillis - 1;
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw")), first.m_userId);
    m_nowMillis += 1;
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw")), -1);

    // Checks again so the memory holds dora-pw before the directory's password changes.
    ASSERT_EQ(checked(QStringLiteral("dora"), QStringLiteral("dora-pw")).m_status, LoginResponseStatus::Success);
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=dora,ou=people,dc=example,dc=org\nchangetype: modify\n"
                                              "replace: userPassword\nuserPassword: dora-pw2\n")));
    // Until the directory's new password is known here, the old one is
    // remembered for its time; the new one is checked at once.
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw")), first.m_userId);
    // Asks the directory straight away, because dora-pw2 is not remembered.
    EXPECT_EQ(checked(QStringLiteral("dora"), QStringLiteral("dora-pw2")).m_status, LoginResponseStatus::Success);
    // Once the directory accepts the new password, the memory of the old one is dropped, and the
    // old password goes back to the directory, which refuses it.
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw")), -1);
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw2")), first.m_userId);
    EXPECT_EQ(checked(QStringLiteral("dora"), QStringLiteral("dora-pw")).m_status,
              LoginResponseStatus::DirectoryServerInvalidCredentialsError);

    // New directory options forget every success.
    setDirectoryOptions(true, QStringLiteral("another admin password"));
    setDirectoryOptions(true);
    EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw2")), -1);
    // So do a new name of the user and its leaving the directory's hands.
    const auto rewrite = [&](const QString& newName, bool isFromDirectory) {
        ASSERT_EQ(checked(QStringLiteral("dora"), QStringLiteral("dora-pw2")).m_status, LoginResponseStatus::Success);
        ASSERT_NE(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw2")), -1);
        const User dora = localUser(QStringLiteral("dora"));
        UserProperties properties = dora.properties();
        properties.m_isUserFromDirectoryServer = isFromDirectory;
        m_db->engine()->userEngine()->updateUser(User(dora.userId(), newName, dora.passwordHash(), dora.status(),
                                                      dora.isAdmin(), properties, dora.createdUtcMillis(),
                                                      dora.lastModifiedUtcMillis() + 1));
        EXPECT_EQ(m_checks->rememberedUserId(QStringLiteral("dora"), QStringLiteral("dora-pw2")), -1);
    };
    rewrite(QStringLiteral("dora2"), true);
    // Goes back to the name "dora" so the second run can log in by that name, and this time clears
    // the directory flag.
    rewrite(QStringLiteral("dora"), false);
}

// Checks count against the log-in throttle as log-ins do: guesses sent
// together are refused beyond its limit before they reach the directory, a
// locked-out name is refused for its address only, and one check's outcome
// counts once per address that waited on it.
TEST_F(DirectoryPasswordChecksTest, ChecksAreThrottledAsLogInsAre)
{
    test_support::LogCapture log;
    QList<Outcome> outcomes;
    constexpr int kGuesses = 12;
    for (int i = 0; i < kGuesses; ++i) {
        // Each guess twice: one check each.
        check(QStringLiteral("dora"), QStringLiteral("guess%1").arg(i), &outcomes);
        check(QStringLiteral("dora"), QStringLiteral("guess%1").arg(i), &outcomes);
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return outcomes.size() == 2 * kGuesses; }));
    const qsizetype reachedDirectory =
        std::count_if(outcomes.cbegin(), outcomes.cend(), [](const Outcome& outcome) {
            return outcome.m_status == LoginResponseStatus::DirectoryServerInvalidCredentialsError;
        });
    EXPECT_GT(reachedDirectory, 0);
    // Counted per outcome, so the limit is doubled. The binds in the log are counted per check, so
    // they stay within the limit itself.
    EXPECT_LE(reachedDirectory, 2 * LoginThrottleLimits().m_maxFailuresPerUserNameFromAddress);
    EXPECT_LE(log.messages().filter(QStringLiteral("Directory Server binding, DN: uid=dora")).size(),
              LoginThrottleLimits().m_maxFailuresPerUserNameFromAddress);
    // Each check that reached the directory records one failure for its one address. For example,
    // three pairs that reach the directory give reachedDirectory 6 and three failure records.
    EXPECT_EQ(log.messages().filter(QStringLiteral("Log-in failed for user name \"dora\"")).size(),
              reachedDirectory / 2);

    const Outcome locked = checked(QStringLiteral("dora"), QStringLiteral("dora-pw"));
    EXPECT_EQ(locked.m_status, LoginResponseStatus::InvalidPasswordError);
    EXPECT_EQ(checked(QStringLiteral("dora"), QStringLiteral("dora-pw"), QStringLiteral("127.0.0.2")).m_status,
              LoginResponseStatus::Success);
}

// A directory entry that names a local account is never written into it,
// whatever spelling found the entry: the log-in is refused and the
// administrator told.
TEST_F(DirectoryLoginTest, ALocalAccountOfTheEntrysNameIsNeitherLoggedIntoNorChanged)
{
    const User local = localUser(userName(test_db::kMember));
    ASSERT_FALSE(local.isNull());
    // Adds a directory entry whose uid equals the name of the local account test_db::kMember, with
    // a password of its own.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=%1,ou=people,dc=example,dc=org\nchangetype: add\n"
                                              "objectClass: inetOrgPerson\nuid: %1\ncn: Impostor\nsn: Impostor\n"
                                              "userPassword: impostor-pw\n")
                                   .arg(userName(test_db::kMember))));
    // Upper case and a trailing space both differ from the local name, yet each one reaches that
    // same entry.
    for (const QString& spelling : QStringList{userName(test_db::kMember).toUpper(), userName(test_db::kMember) + u' '}) {
        SCOPED_TRACE(spelling.toStdString());
        test_support::LogCapture log;
        // A new connection for each spelling so every log-in starts on an unbound connection.
        m_client = connectClient();
        const auto response = logInAs(spelling, QStringLiteral("impostor-pw"));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status(), LoginResponseStatus::DirectoryServerUnsupportedUserNameError);
        EXPECT_TRUE(log.contains(QStringLiteral("Directory Server user not synchronized: the local account \"")
                                 + userName(test_db::kMember) + QStringLiteral("\" is not from the Directory Server")));
    }
    const User after = localUser(userName(test_db::kMember));
    // Hash, properties and modification time are all unchanged, so nothing was written to the
    // local account.
    EXPECT_EQ(after.passwordHash(), local.passwordHash());
    EXPECT_EQ(after.properties(), local.properties());
    EXPECT_EQ(after.lastModifiedUtcMillis(), local.lastModifiedUtcMillis());
    m_client = connectClient();
    // The local password still works, so the refused directory log-ins left the account usable.
    EXPECT_EQ(logInAs(userName(test_db::kMember), QString::fromLatin1(test_db::kPassword))->status(),
              LoginResponseStatus::Success);
}

// The log-in road holds an entry to the bounds the synchronisation does.
TEST_F(DirectoryLoginTest, AnEntryPastAClientsBoundsIsCutOrRefusedWithARecord)
{
    QString ldif = QStringLiteral("dn: uid=erin,ou=people,dc=example,dc=org\nchangetype: add\n"
                                  "objectClass: inetOrgPerson\nuid: erin\ncn: Erin\nsn: Erin\nuserPassword: erin-pw\n");
    // Adds 10000 to each index, which keeps all 1500 values distinct, since a directory attribute
    // holds no duplicate values.
    for (int i = 0; i < 1500; ++i)
        ldif += QStringLiteral("telephoneNumber: +1 555 %1\n").arg(10000 + i);
    ldif += QStringLiteral("\ndn: uid=fay,ou=people,dc=example,dc=org\nchangetype: add\nobjectClass: inetOrgPerson\n"
                           "uid: fay\ncn: Fay\nsn: Fay\nuserPassword: fay-pw\ntitle: %1\n")
                .arg(QString(70000, QLatin1Char('t')));
    ASSERT_TRUE(m_slapd.modify(ldif)) << m_slapd.errorText().toStdString();
    test_support::LogCapture log;
    const auto erin = logInAs(QStringLiteral("erin"), QStringLiteral("erin-pw"));
    ASSERT_TRUE(erin);
    EXPECT_EQ(erin->status(), LoginResponseStatus::Success);
    // Erin logs in, but only the first 1000 phone numbers are kept, and the log records the cut.
    EXPECT_EQ(localUser(QStringLiteral("erin")).properties().m_phoneNumbers.size(), 1000);
    EXPECT_TRUE(log.contains(QStringLiteral("Directory attribute telephoneNumber holds 1500 values; only the first "
                                            "1000 are kept")));
    // Erin's log-in bound the old connection, so Fay needs a new one.
    m_client = connectClient();
    const auto fay = logInAs(QStringLiteral("fay"), QStringLiteral("fay-pw"));
    ASSERT_TRUE(fay);
    // A 70000-character title cannot be cut down the way the list of numbers is: the log-in is
    // refused, no account is written, and the log gives the profile's size.
    EXPECT_EQ(fay->status(), LoginResponseStatus::DirectoryServerUnsupportedUserNameError);
    EXPECT_TRUE(localUser(QStringLiteral("fay")).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("go past the bounds of a user's profile (profile holds 70003 characters")));
}

} // namespace
