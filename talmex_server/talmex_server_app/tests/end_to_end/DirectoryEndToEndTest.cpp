// Directory users of the real server binary against a real slapd: how their
// passwords are checked on each road, what a directory log-in may touch, and
// which names self-registration leaves to the directory.
#include "EndToEndFixture.h"

#include "SlapdServer.h"
#include "TestUtil.h"

#include "engine/ServerPropertyEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/SelfRegistrationMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "options/DirectoryFieldMapping.h"
#include "options/DirectoryServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>

namespace talmex_server_app_test {
namespace {

// Local accounts besides the fixture's: an administrator whose name the
// directory holds as well.
constexpr qint64 kRoot = 4;
const QString kRootLocalPassword = QStringLiteral("root-local-pw");

const QString kPeople = QStringLiteral(R"(dn: uid=dora,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: dora
cn: Dora Diaz
sn: Diaz
userPassword: dora-pw-1

dn: uid=victim,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: victim
cn: Victim
sn: Victim
userPassword: victim-pw

dn: uid=erin,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: erin
cn: Erin
sn: Erin
userPassword: erin-pw

dn: uid=root,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: root
cn: Root
sn: Root
userPassword: root-dir-pw

)");

// The status of one HTTPS call made with curl, and its JSON answer.
struct WebAnswer {
    int m_status = 0;
    QJsonObject m_json;
    QString errorText() const { return m_json.value(QStringLiteral("errorText")).toString(); }
};

class DirectoryEndToEndTest : public MessengerEndToEndTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_slapd.start(kPeople)) << m_slapd.errorText().toStdString();
        MessengerEndToEndTest::SetUp();
    }

    void prepareStorage(Engine* engine) override
    {
        EXPECT_EQ(engine->userEngine()->nextUserId(), kRoot);
        engine->userEngine()->createUser(User(kRoot, QStringLiteral("root"), User::hashPassword(kRootLocalPassword),
                                              UserStatus::Active, true, UserProperties(), 1, 1));
        engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions(
            true, HostPort(QStringLiteral("127.0.0.1"), directoryPort()), false, directoryAdminDn(),
            directoryAdminPassword(), userBaseDn(), QStringLiteral("uid"), isUserSyncEnabled(), 3600000,
            DirectoryFieldMapping::defaultMapping()));
        engine->serverPropertyEngine()->setUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, false));
    }

    virtual quint16 directoryPort() const { return m_slapd.ldapPort(); }
    // The service account the server searches with, and where it searches.
    virtual QString directoryAdminDn() const { return QString::fromLatin1(SlapdServer::kAdminDn); }
    virtual QString directoryAdminPassword() const { return QString::fromLatin1(SlapdServer::kAdminPassword); }
    virtual QString userBaseDn() const { return QStringLiteral("ou=people,dc=example,dc=org"); }
    // Whether the server synchronises the directory's users (at each start,
    // then hourly).
    virtual bool isUserSyncEnabled() const { return false; }

    WebAnswer web(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("-w"),
                                                          QStringLiteral("\n%{http_code}")}
                                                  + arguments);
        WebAnswer answer;
        if (!process.waitForFinished(60000))
            return answer;
        const QByteArray output = process.readAllStandardOutput();
        const qsizetype lastLine = output.lastIndexOf('\n');
        answer.m_status = output.mid(lastLine + 1).toInt();
        answer.m_json = QJsonDocument::fromJson(output.left(qMax<qsizetype>(lastLine, 0))).object();
        return answer;
    }

    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1/api/v1/%2").arg(m_port).arg(path); }

    WebAnswer basicGet(const QString& path, const QString& userName, const QString& password)
    {
        return web({QStringLiteral("-u"), userName + u':' + password, url(path)});
    }

    // A call with a body: its credentials are judged before the body is read.
    WebAnswer basicPost(const QString& path, const QString& userName, const QString& password)
    {
        return web({QStringLiteral("-u"), userName + u':' + password, QStringLiteral("-H"),
                    QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                    QStringLiteral("{\"content\":\"hello\"}"), url(path)});
    }

    WebAnswer jsonLogIn(const QString& userName, const QString& password)
    {
        const QJsonObject body{{QStringLiteral("userName"), userName}, {QStringLiteral("password"), password}};
        return web({QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                    QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), url(QStringLiteral("login"))});
    }

    // The status of a log-in on a new connection; *userId gets the user id
    // it answered.
    LoginResponseStatus binaryLogIn(const QString& userName, const QString& password, qint64* userId = nullptr)
    {
        const std::unique_ptr<BinaryProtocolClient> client = newClient();
        const auto response = logIn(*client, userName, password);
        EXPECT_FALSE(response.isNull());
        if (userId != nullptr)
            *userId = response ? response->userId() : -1;
        return response ? response->status() : LoginResponseStatus::UnknownError;
    }

    csp::UserSelfRegistrationError registerAs(const QString& userName)
    {
        const std::unique_ptr<BinaryProtocolClient> client = newClient();
        const auto response = client->exchange<csp::UserSelfRegistrationResponse>(csp::UserSelfRegistrationRequest(
            csp::Request::nextRequestId(), userName, QStringLiteral("Fresh!pass-99"), QString(), QString()));
        EXPECT_FALSE(response.isNull());
        return response ? response->userSelfRegistrationError() : csp::UserSelfRegistrationError::UnspecifiedError;
    }

    bool setDirectoryPassword(const QString& uid, const QString& password)
    {
        return m_slapd.modify(QStringLiteral("dn: uid=%1,ou=people,dc=example,dc=org\nchangetype: modify\n"
                                             "replace: userPassword\nuserPassword: %2\n")
                                  .arg(uid, password));
    }

    SlapdServer m_slapd;
};

} // namespace

// The directory, not the copy of a password it once took, judges a
// directory user's Basic credentials: a password changed there, and an entry
// removed there, change what opens the web API at once (a success is
// remembered for a minute, for that password only).
TEST_F(DirectoryEndToEndTest, BasicCredentialsOfADirectoryUserAreCheckedByTheDirectory)
{
    qint64 doraId = -1;
    ASSERT_EQ(binaryLogIn(QStringLiteral("dora"), QStringLiteral("dora-pw-1"), &doraId), LoginResponseStatus::Success);
    ASSERT_TRUE(setDirectoryPassword(QStringLiteral("dora"), QStringLiteral("dora-pw-2"))) << m_slapd.errorText().toStdString();

    EXPECT_EQ(binaryLogIn(QStringLiteral("dora"), QStringLiteral("dora-pw-1")),
              LoginResponseStatus::DirectoryServerInvalidCredentialsError);
    EXPECT_EQ(jsonLogIn(QStringLiteral("dora"), QStringLiteral("dora-pw-1")).m_status, 401);
    for (const QString& path : {QStringLiteral("status"), QStringLiteral("rooms")}) {
        SCOPED_TRACE(path.toStdString());
        const WebAnswer old = basicGet(path, QStringLiteral("dora"), QStringLiteral("dora-pw-1"));
        EXPECT_EQ(old.m_status, 401);
        EXPECT_EQ(old.errorText(), QStringLiteral("The username or password is invalid."));
    }
    // The new password opens the web API at once, first with a call whose
    // body waits for the directory's word: authenticated, it reaches the
    // handler, which knows no such room.
    EXPECT_EQ(basicPost(QStringLiteral("rooms/999999/messages"), QStringLiteral("dora"), QStringLiteral("dora-pw-2")).m_status,
              404);
    const WebAnswer status = basicGet(QStringLiteral("status"), QStringLiteral("dora"), QStringLiteral("dora-pw-2"));
    EXPECT_EQ(status.m_status, 200);
    EXPECT_EQ(status.m_json.value(QStringLiteral("userId")).toInteger(-1), doraId);
    EXPECT_EQ(basicGet(QStringLiteral("rooms"), QStringLiteral("dora"), QStringLiteral("dora-pw-1")).m_status, 401);

    // Changed again: the remembered password still serves for its minute,
    // until the new one has been checked.
    ASSERT_TRUE(setDirectoryPassword(QStringLiteral("dora"), QStringLiteral("dora-pw-3")));
    EXPECT_EQ(basicGet(QStringLiteral("status"), QStringLiteral("dora"), QStringLiteral("dora-pw-3")).m_status, 200);
    EXPECT_EQ(basicGet(QStringLiteral("status"), QStringLiteral("dora"), QStringLiteral("dora-pw-2")).m_status, 401);

    // An entry removed from the directory opens nothing any more.
    ASSERT_EQ(binaryLogIn(QStringLiteral("victim"), QStringLiteral("victim-pw")), LoginResponseStatus::Success);
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=victim,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    EXPECT_EQ(binaryLogIn(QStringLiteral("victim"), QStringLiteral("victim-pw")), LoginResponseStatus::NoSuchUserError);
    EXPECT_EQ(basicGet(QStringLiteral("status"), QStringLiteral("victim"), QStringLiteral("victim-pw")).m_status, 401);

    // A directory user who never logged in is known to the directory: Basic
    // credentials open the web API for him as a log-in would.
    const WebAnswer erin = basicGet(QStringLiteral("status"), QStringLiteral("erin"), QStringLiteral("erin-pw"));
    EXPECT_EQ(erin.m_status, 200);
    qint64 erinId = -1;
    EXPECT_EQ(binaryLogIn(QStringLiteral("erin"), QStringLiteral("erin-pw"), &erinId), LoginResponseStatus::Success);
    EXPECT_EQ(erin.m_json.value(QStringLiteral("userId")).toInteger(-1), erinId);
}

// No spelling of a local account's name reaches that account through the
// directory: the log-in is refused, the administrator is told, and the
// account keeps its own password.
TEST_F(DirectoryEndToEndTest, ADirectoryLogInNeverTouchesALocalAccount)
{
    const QString fullwidthRoot = QStringLiteral("\uFF52\uFF4F\uFF4F\uFF54");
    for (const QString& spelling : {QStringLiteral("ROOT"), QStringLiteral("Root"), fullwidthRoot}) {
        SCOPED_TRACE(spelling.toStdString());
        EXPECT_EQ(binaryLogIn(spelling, QStringLiteral("root-dir-pw")),
                  LoginResponseStatus::DirectoryServerUnsupportedUserNameError);
        EXPECT_EQ(jsonLogIn(spelling, QStringLiteral("root-dir-pw")).m_status, 401);
        const WebAnswer basic = basicGet(QStringLiteral("status"), spelling, QStringLiteral("root-dir-pw"));
        EXPECT_EQ(basic.m_status, 401);
        EXPECT_EQ(basic.errorText(),
                  QStringLiteral("The directory user's name is not a valid user name here, or a local account holds it"));
    }
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral(
        "Directory Server user not synchronized: the local account \"root\" is not from the Directory Server; nothing "
        "of it is changed, and log-ins through the Directory Server under that name are refused")))
        << m_server.output().right(4000).toStdString();
    EXPECT_EQ(binaryLogIn(QStringLiteral("root"), QStringLiteral("root-dir-pw")), LoginResponseStatus::InvalidPasswordError);
    qint64 rootId = -1;
    EXPECT_EQ(binaryLogIn(QStringLiteral("root"), kRootLocalPassword, &rootId), LoginResponseStatus::Success);
    EXPECT_EQ(rootId, kRoot);
    const WebAnswer local = basicGet(QStringLiteral("users"), QStringLiteral("root"), kRootLocalPassword);
    EXPECT_EQ(local.m_status, 200);

    // Nothing of the account changed: not even its profile took the entry's.
    ASSERT_EQ(stopServer(), 0);
    auto* engine = new engine_impl::EngineImpl(new storage_impl::StorageImpl(databasePath()), nullptr);
    const User root = engine->userEngine()->getUserByUserName(QStringLiteral("root"));
    EXPECT_EQ(root.userId(), kRoot);
    EXPECT_TRUE(root.isAdmin());
    EXPECT_EQ(root.passwordHash(), User::hashPassword(kRootLocalPassword));
    EXPECT_EQ(root.properties(), UserProperties());
    delete engine;
}

// A name the directory holds is the directory user's, whether or not he has
// logged in yet; while the directory cannot be asked, no name is taken.
TEST_F(DirectoryEndToEndTest, SelfRegistrationTakesNoNameTheDirectoryHolds)
{
    using Error = csp::UserSelfRegistrationError;
    EXPECT_EQ(registerAs(QStringLiteral("victim")), Error::InvalidUserName);
    EXPECT_EQ(registerAs(QStringLiteral("VICTIM")), Error::InvalidUserName);
    EXPECT_EQ(binaryLogIn(QStringLiteral("victim"), QStringLiteral("victim-pw")), LoginResponseStatus::Success);
    EXPECT_EQ(binaryLogIn(QStringLiteral("VICTIM"), QStringLiteral("victim-pw")), LoginResponseStatus::Success);

    EXPECT_EQ(registerAs(QStringLiteral("newcomer")), Error::NoError);
    EXPECT_EQ(binaryLogIn(QStringLiteral("newcomer"), QStringLiteral("Fresh!pass-99")), LoginResponseStatus::Success);

    m_slapd.stop();
    EXPECT_EQ(registerAs(QStringLiteral("latecomer")), Error::UnspecifiedError);
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Self-registration of \"latecomer\" refused: the directory server "
                                                      "could not tell whether it holds the name")));
}

namespace {

class SynchronisedDirectoryEndToEndTest : public DirectoryEndToEndTest {
protected:
    bool isUserSyncEnabled() const override { return true; }
};

} // namespace

// A user the synchronisation suspended for leaving the directory is still the
// directory's: made active again by an administrator, its last directory
// password opens nothing on any road.
TEST_F(SynchronisedDirectoryEndToEndTest, ADepartedUserMadeActiveAgainIsStillJudgedByTheDirectory)
{
    qint64 doraId = -1;
    ASSERT_EQ(binaryLogIn(QStringLiteral("dora"), QStringLiteral("dora-pw-1"), &doraId), LoginResponseStatus::Success);
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=dora,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    // A synchronisation runs at each start.
    restartServer();
    ASSERT_TRUE(m_server.waitForOutput(
        QStringLiteral("Suspending User due to not being in Directory Server, userName: dora")));
    const auto refusedOnEveryRoad = [&] {
        EXPECT_EQ(binaryLogIn(QStringLiteral("dora"), QStringLiteral("dora-pw-1")), LoginResponseStatus::NoSuchUserError);
        EXPECT_EQ(jsonLogIn(QStringLiteral("dora"), QStringLiteral("dora-pw-1")).m_status, 401);
        EXPECT_EQ(basicGet(QStringLiteral("status"), QStringLiteral("dora"), QStringLiteral("dora-pw-1")).m_status, 401);
    };
    refusedOnEveryRoad();

    const std::unique_ptr<BinaryProtocolClient> admin = newClient();
    const auto adminSession = logIn(*admin, QStringLiteral("root"), kRootLocalPassword);
    ASSERT_TRUE(adminSession && adminSession->status() == LoginResponseStatus::Success);
    const auto restored = admin->exchange<csp::SetUserStatusResponse>(
        csp::SetUserStatusRequest(csp::Request::nextRequestId(), doraId, UserStatus::Active));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->error(), csp::ResponseError());
    refusedOnEveryRoad();
}

namespace {

// A directory that is up but ends the search for a user with an error.
struct SearchErrorCase {
    const char* m_name;
    const char* m_adminDn;
    const char* m_adminPassword;
    const char* m_userBaseDn;
};

const SearchErrorCase kSearchErrorCases[] = {
    // A service account limited to indexed searches: adminLimitExceeded.
    {"AdminLimitExceeded", SlapdServer::kLimitedDn, SlapdServer::kLimitedPassword, "ou=people,dc=example,dc=org"},
    // Users under a referral object: the search is answered with a referral.
    {"Referral", SlapdServer::kAdminDn, SlapdServer::kAdminPassword, "ou=elsewhere,dc=example,dc=org"},
    // A base DN the directory does not hold: noSuchObject.
    {"NoSuchObject", SlapdServer::kAdminDn, SlapdServer::kAdminPassword, "ou=missing,dc=example,dc=org"},
};

class DirectorySearchErrorEndToEndTest : public DirectoryEndToEndTest,
                                         public ::testing::WithParamInterface<SearchErrorCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_slapd.start(kPeople + QStringLiteral("dn: ou=elsewhere,dc=example,dc=org\n"
                                                           "objectClass: referral\n"
                                                           "objectClass: extensibleObject\n"
                                                           "ou: elsewhere\n"
                                                           "ref: ldap://other.example.org/ou=people,dc=example,dc=org\n\n")))
            << m_slapd.errorText().toStdString();
        MessengerEndToEndTest::SetUp();
    }

    QString directoryAdminDn() const override { return QString::fromLatin1(GetParam().m_adminDn); }
    QString directoryAdminPassword() const override { return QString::fromLatin1(GetParam().m_adminPassword); }
    QString userBaseDn() const override { return QString::fromLatin1(GetParam().m_userBaseDn); }
};

} // namespace

// A search the directory ended with an error tells nothing about the name:
// no registrant takes a name the directory may hold, and its owner is told
// that the directory could not check the password, on every road.
TEST_P(DirectorySearchErrorEndToEndTest, ASearchEndedWithAnErrorGivesNoNameAway)
{
    using Error = csp::UserSelfRegistrationError;
    EXPECT_EQ(registerAs(QStringLiteral("victim")), Error::UnspecifiedError);
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Self-registration of \"victim\" refused: the directory server "
                                                      "could not tell whether it holds the name")));
    EXPECT_EQ(binaryLogIn(QStringLiteral("victim"), QStringLiteral("Fresh!pass-99")),
              LoginResponseStatus::DirectoryServerUserSearchError);
    EXPECT_EQ(binaryLogIn(QStringLiteral("victim"), QStringLiteral("victim-pw")),
              LoginResponseStatus::DirectoryServerUserSearchError);
    EXPECT_EQ(jsonLogIn(QStringLiteral("victim"), QStringLiteral("Fresh!pass-99")).m_status, 401);
    const WebAnswer basic = basicGet(QStringLiteral("status"), QStringLiteral("victim"), QStringLiteral("Fresh!pass-99"));
    EXPECT_EQ(basic.m_status, 401);
    EXPECT_EQ(basic.errorText(), QStringLiteral("The directory server could not check the password; try again later"));

    // No account was made for anyone.
    ASSERT_EQ(stopServer(), 0);
    auto* engine = new engine_impl::EngineImpl(new storage_impl::StorageImpl(databasePath()), nullptr);
    EXPECT_TRUE(engine->userEngine()->getUserByUserName(QStringLiteral("victim")).isNull());
    delete engine;
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectorySearchErrorEndToEndTest, ::testing::ValuesIn(kSearchErrorCases),
                         [](const ::testing::TestParamInfo<SearchErrorCase>& info) { return info.param.m_name; });

namespace {

// A directory that takes connections and never answers.
class SilentDirectoryEndToEndTest : public DirectoryEndToEndTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_silentDirectory.listen(QHostAddress::LocalHost));
        DirectoryEndToEndTest::SetUp();
    }

    quint16 directoryPort() const override { return m_silentDirectory.serverPort(); }

    QTcpServer m_silentDirectory;
};

} // namespace

// Basic calls that wait for the directory hold nobody else up: the binary
// clients are answered meanwhile, and the waiting calls end with the server.
TEST_F(SilentDirectoryEndToEndTest, CallsWaitingForTheDirectoryHoldNobodyUp)
{
    QList<QProcess*> waiting;
    for (int i = 0; i < 8; ++i) {
        auto* process = new QProcess();
        process->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("-u"),
                                                QStringLiteral("dora:pw-%1").arg(i % 2), url(QStringLiteral("rooms"))});
        waiting.append(process);
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return m_silentDirectory.hasPendingConnections(); }, 30000));
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    QElapsedTimer elapsed;
    elapsed.start();
    const auto pong = alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 0));
    EXPECT_FALSE(pong.isNull());
    EXPECT_LT(elapsed.elapsed(), 5000);
    for (QProcess* process : waiting)
        EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_EQ(stopServer(), 0);
    for (QProcess* process : waiting) {
        process->waitForFinished(30000);
        delete process;
    }
}

} // namespace talmex_server_app_test
