/*
 * Tests that run a real TalmexServerControlExecutorImpl over a fresh engine and storage against a
 * ControlPeer acting as the control server over TLS. They check pings, answers, framing, memory
 * and send bounds, reconnection, certificate checks and administrator commands. The suite makes
 * its certificates once. Each test builds its engine in SetUp, starts an executor with
 * startExecutor, polls with waitUntil and reads the log through LogCapture or LogCollector.
 * TearDown deletes the executor before the engine it was built on.
 */
#include "ApplicationLogger.h"
#include "ControlPeer.h"
#include "TestCertificates.h"
#include "TestUtil.h"

#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "serialization/DataFrame.h"
#include "storage_impl/StorageImpl.h"
#include "talmex_server_control_executor_impl/ClientConnection.h"
#include "talmex_server_control_executor_impl/TalmexServerControlExecutorImpl.h"
#include "talmex_server_control_protocol/ControlMessages.h"
#include "user/User.h"
#include "user/UserProperties.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace control = talmex_server_control_protocol;
using talmex_server_control_executor_impl::TalmexServerControlExecutorImpl;

// Passed to every executor as its listen endpoint. The initial info test expects this host and
// port back in the response.
const HostPort kListenHostPort(QStringLiteral("0.0.0.0"), 7777);

// Every record the process logger outputs, collected with the console and
// the files off; the logger's settings come back at stop() or at the end.
class LogCollector {
public:
    // The settings are copied before being changed, so stop() can put them back as they were.
    LogCollector() : m_logger(ApplicationLogger::instance()), m_previous(m_logger->settings())
    {
        ApplicationLoggerSettings quiet = m_previous;
        quiet.m_consoleOutputEnabled = false;
        quiet.m_fileOutputEnabled = false;
        m_logger->setSettings(quiet);
        // The direct connection runs the lambda on the emitting thread as each record is written.
        // The context object is the logger, not this collector, so the connection must be dropped
        // in stop() before the collector dies.
        m_connection = QObject::connect(
            m_logger, &ApplicationLogger::logEvent, m_logger, [this](const LogEvent& e) { m_texts.append(e.text()); },
            Qt::DirectConnection);
    }
    ~LogCollector() { stop(); }
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;

    // Runs at most once, so an explicit stop followed by the destructor restores the settings a
    // single time. The collected texts stay readable after it.
    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        QObject::disconnect(m_connection);
        m_logger->setSettings(m_previous);
    }
    const QStringList& texts() const { return m_texts; }

private:
    ApplicationLogger* m_logger;
    ApplicationLoggerSettings m_previous;
    QMetaObject::Connection m_connection;
    QStringList m_texts;
    bool m_stopped = false;
};

class ControlExecutorTest : public ::testing::Test {
protected:
    // Each certificate path is made once for the whole suite inside one temporary folder: the
    // CA-issued set, two self-signed certificates for different names, and a CA-issued one for a
    // name that is not the server's. They live on the heap until TearDownTestSuite.
    static void SetUpTestSuite()
    {
        s_certificateDir = new QTemporaryDir();
        s_certificates = new test_support::TestCertificates();
        ASSERT_TRUE(test_support::makeTestCertificates(s_certificateDir->path(), s_certificates));
        s_selfSignedPath = new QString();
        s_selfSignedKeyPath = new QString();
        ASSERT_TRUE(test_support::makeSelfSignedCertificate(s_certificateDir->path(), QStringLiteral("other.name"),
                                                            s_selfSignedPath, s_selfSignedKeyPath));
        s_intruderPath = new QString();
        s_intruderKeyPath = new QString();
        ASSERT_TRUE(test_support::makeSelfSignedCertificate(s_certificateDir->path(), QStringLiteral("intruder.name"),
                                                            s_intruderPath, s_intruderKeyPath));
        // Issued by the test CA, but for a name that is not the control server's.
        const QString dir = s_certificateDir->path();
        s_wrongNamePath = new QString(QDir(dir).filePath(QStringLiteral("wrong_name.pem")));
        s_wrongNameKeyPath = new QString(QDir(dir).filePath(QStringLiteral("wrong_name.key")));
        // Makes a P-256 EC key without a passphrase and a request for CN=wrong.example.
        ASSERT_TRUE(test_support::runOpenSsl(
            dir, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                  QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                  *s_wrongNameKeyPath, QStringLiteral("-out"), QStringLiteral("wrong_name.csr"),
                  QStringLiteral("-subj"), QStringLiteral("/CN=wrong.example")}));
        // Signs that request with the test CA, so the certificate chains to the CA but names the
        // wrong host.
        ASSERT_TRUE(test_support::runOpenSsl(
            dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("wrong_name.csr"),
                  QStringLiteral("-CA"), s_certificates->caCertificatePath, QStringLiteral("-CAkey"),
                  s_certificates->caKeyPath, QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                  *s_wrongNamePath, QStringLiteral("-days"), QStringLiteral("2")}));
    }

    // The folder goes last, after every path that points into it. Deleting the QTemporaryDir
    // removes its files.
    static void TearDownTestSuite()
    {
        delete s_certificates;
        delete s_selfSignedPath;
        delete s_selfSignedKeyPath;
        delete s_intruderPath;
        delete s_intruderKeyPath;
        delete s_wrongNamePath;
        delete s_wrongNameKeyPath;
        delete s_certificateDir;
    }

    // Each test gets its own storage folder, so stored users and the control server CA file never
    // carry over from an earlier test.
    void SetUp() override
    {
        ASSERT_TRUE(m_storageDir.isValid());
        m_engine = new engine_impl::EngineImpl(
            new storage_impl::StorageImpl(m_storageDir.filePath(QStringLiteral("talmex_server_database_v9.db"))), nullptr);
    }

    // The executor was built on m_engine, so it must go first. Tests that delete it themselves set
    // it to null, which makes this delete do nothing.
    void TearDown() override
    {
        delete m_executor;
        delete m_engine;
    }

    // An executor for the peer that pings every pingIntervalMillis and waits
    // 50 to 250 ms before reconnecting.
    void startExecutor(const ControlPeer& peer, int pingIntervalMillis = 30000)
    {
        // The peer listens on loopback at its own port. Every connection the executor makes goes
        // there.
        m_executor = new TalmexServerControlExecutorImpl(m_engine, HostPort(QStringLiteral("127.0.0.1"), peer.port()),
                                                         kListenHostPort, nullptr, pingIntervalMillis);
        m_executor->connection()->setReconnectDelayUnitMillis(50);
        m_executor->start();
    }

    // QFile::copy does not overwrite, so this must run before any executor has written a file at
    // that path.
    void installCaFile()
    {
        ASSERT_TRUE(QFile::copy(s_certificates->caCertificatePath, TalmexServerControlExecutorImpl::caFilePath(m_engine)));
    }

    // For an unknown name the returned User is null, which is what the polling checks rely on.
    User storedUser(const QString& userName) { return m_engine->userEngine()->getUserByUserName(userName); }

    static QTemporaryDir* s_certificateDir;
    static test_support::TestCertificates* s_certificates;
    static QString* s_selfSignedPath;
    static QString* s_selfSignedKeyPath;
    static QString* s_intruderPath;
    static QString* s_intruderKeyPath;
    static QString* s_wrongNamePath;
    static QString* s_wrongNameKeyPath;
    QTemporaryDir m_storageDir;
    Engine* m_engine = nullptr;
    TalmexServerControlExecutorImpl* m_executor = nullptr;
};

QTemporaryDir* ControlExecutorTest::s_certificateDir = nullptr;
test_support::TestCertificates* ControlExecutorTest::s_certificates = nullptr;
QString* ControlExecutorTest::s_selfSignedPath = nullptr;
QString* ControlExecutorTest::s_selfSignedKeyPath = nullptr;
QString* ControlExecutorTest::s_intruderPath = nullptr;
QString* ControlExecutorTest::s_intruderKeyPath = nullptr;
QString* ControlExecutorTest::s_wrongNamePath = nullptr;
QString* ControlExecutorTest::s_wrongNameKeyPath = nullptr;

TEST_F(ControlExecutorTest, PingsAtConnectAndThenPeriodicallyWithASelfSignedCertificateAndAWarning)
{
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    test_support::LogCapture log;
    startExecutor(peer, 300);
    // The first ping goes out at connect, long before the 300 ms period.
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) >= 1; }));
    const auto* first = static_cast<const control::PingRequest*>(peer.last(control::NetworkMessageType::PingRequest));
    EXPECT_EQ(first->processId(), QCoreApplication::applicationPid());
    // The timestamp only needs to be within 5 s of the test's clock.
    EXPECT_NEAR(double(first->clientTimestampUtcMillis()), double(QDateTime::currentMSecsSinceEpoch()), 5000.0);
    EXPECT_TRUE(log.contains(QStringLiteral("No control server CA file")));
    EXPECT_TRUE(log.contains(QStringLiteral("Accepting the control server's certificate despite:")));
    // A peer that answers the pings keeps its one connection past three ping periods.

    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) >= 5; }));
    // Only pings arrive in this test, which makes the cast hold. Ids come from a process-wide
    // counter, so they need not start at 1, only rise by one: for example 7, 8, 9, 10, 11 passes.
    QList<qint32> ids;
    for (const auto& message : peer.received())
        ids.append(static_cast<const control::PingRequest&>(*message).requestId());
    for (qsizetype i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids.at(i), ids.at(i - 1) + 1);
    // Five pings at 300 ms span more than three periods, so an answered connection must stay the
    // same one.
    EXPECT_EQ(peer.acceptedCount(), 1);
}

TEST_F(ControlExecutorTest, AnswersTheInitialInfoRequestWithItsOwnId)
{
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) >= 1; }));
    // The executor must echo the peer's id, 4711, not make one of its own.
    peer.send(control::ServerInitialInfoRequest(4711));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return peer.receivedCount(control::NetworkMessageType::ServerInitialInfoResponse) >= 1; }));
    const auto* response = static_cast<const control::ServerInitialInfoResponse*>(
        peer.last(control::NetworkMessageType::ServerInitialInfoResponse));
    EXPECT_EQ(response->requestId(), 4711);
    EXPECT_EQ(response->processId(), QCoreApplication::applicationPid());
    // The answer reports the process's current folder at the time of the request.
    EXPECT_EQ(response->workingDirectory(), QDir::currentPath());
    EXPECT_EQ(response->host(), kListenHostPort.host());
    EXPECT_EQ(response->port(), kListenHostPort.port());

    // Messages the server never expects from its control server are logged.
    test_support::LogCapture log;
    // A ping coming from the control server is one of the unexpected types. Its number, 10, is
    // PingRequest in NetworkMessageType.
    peer.send(control::PingRequest(1, 2, 3));
    peer.send(control::ServerErrorEvent(QStringLiteral("licence expired")));
    // Waiting for the later event's record also covers the ping record, because messages are
    // handled in the order they arrive.
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("licence expired")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected NetworkMessageType: 10")));
}

TEST_F(ControlExecutorTest, FramesSharingAReadOrCutInTwoAreEachHandledInOrder)
{
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) >= 1; }));
    // Builds the exact bytes of one DataFrame carrying a ServerInitialInfoRequest with the given
    // id.
    const auto frame = [](qint32 requestId) {
        return DataFrame(control::ServerInitialInfoRequest(requestId).toByteArray()).toByteArray();
    };
    // Two whole frames in one write must both be taken out of one read.
    peer.sendRaw(frame(1) + frame(2));
    const QByteArray third = frame(3);
    // The third frame arrives as two writes 200 ms apart. The executor must keep the first 11
    // bytes until the rest comes, then answer it after frames 1 and 2.
    peer.sendRaw(third.left(11));
    // A predicate that is never true turns waitUntil into a 200 ms pause.
    test_support::waitUntil([] { return false; }, 200);
    peer.sendRaw(third.mid(11));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return peer.receivedCount(control::NetworkMessageType::ServerInitialInfoResponse) == 3; }));
    // The peer also holds the executor's pings, so only responses are collected here.
    QList<qint32> ids;
    for (const auto& message : peer.received()) {
        if (message->type() == control::NetworkMessageType::ServerInitialInfoResponse)
            ids.append(static_cast<const control::Response&>(*message).requestId());
    }
    EXPECT_EQ(ids, (QList<qint32>{1, 2, 3}));
}

// Damaged frames from the control server write their first record and, when
// the connection goes, one count of the rest, not a record each.
TEST_F(ControlExecutorTest, DamagedFramesWriteTheirFirstRecordAndThenACount)
{
    // Created before the peer and the executor, so it also catches the records written when the
    // executor is destroyed.
    LogCollector log;

    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) >= 1; }));
    // A frame of 100 bytes with one byte changed afterwards, which the executor reports as a wrong
    // checksum.
    QByteArray damaged = DataFrame(QByteArray(100, 'd')).toByteArray();
    damaged[12] = char(damaged[12] + 1);
    // 500 damaged frames followed by one good request. The answer to request 5 shows the reader
    // finds the good frame after all the damage.
    peer.sendRaw(damaged.repeated(500) + DataFrame(control::ServerInitialInfoRequest(5).toByteArray()).toByteArray());
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return peer.receivedCount(control::NetworkMessageType::ServerInitialInfoResponse) == 1; }));
    // Only the first of the 500 checksum records is written.
    EXPECT_EQ(log.texts().filter(QStringLiteral("Wrong checksum:")).size(), 1);
    // Deleting the executor closes the connection, which writes the count of the rest: 500 − 1 =
    // 499.
    delete m_executor;
    m_executor = nullptr;
    // Stopped only after the delete, so the count record is in texts().
    log.stop();
    EXPECT_EQ(log.texts().filter(QStringLiteral("499 more records like this one about the control server")).size(), 1)
        << log.texts().join('\n').right(2000).toStdString();
}

TEST_F(ControlExecutorTest, BytesWithoutAFrameSignatureAreNotHeldInMemory)
{
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) >= 1; }));
    test_support::LogCapture log;
    // Each write is 64 KiB of bytes that hold no frame signature. The 64 writes total 4 MiB.
    const QByteArray noise(64 * 1024, 'Z');
    qsizetype mostHeld = 0;
    for (int i = 0; i < 64; ++i) {
        peer.sendRaw(noise);
        test_support::waitUntil([] { return false; }, 5);
        // Sampled after each short pause, so this is the largest size seen, not an exact peak.
        mostHeld = qMax(mostHeld, m_executor->connection()->bufferedInputSize());
    }
    // Staying under 1 MiB after 4 MiB of noise shows that bytes without a signature are dropped,
    // not buffered.
    EXPECT_LT(mostHeld, 1024 * 1024);
    // A frame after the noise, its signature cut by the read, still counts.
    const QByteArray frame = DataFrame(control::ServerInitialInfoRequest(5).toByteArray()).toByteArray();
    // The frame's first 5 bytes ride on the end of the noise, so the signature is split across two
    // reads.
    peer.sendRaw(noise + frame.left(5));
    test_support::waitUntil([] { return false; }, 50);
    peer.sendRaw(frame.mid(5));
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return peer.receivedCount(control::NetworkMessageType::ServerInitialInfoResponse) == 1; }));
}

TEST_F(ControlExecutorTest, RequestsOfAControlServerThatTakesNoAnswersWaitUnreadPastTheAnswersBound)
{
    using talmex_server_control_executor_impl::ClientConnection;
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) >= 1; }));
    test_support::LogCapture log;
    // A smaller bound than the 8 MiB shipped, and answers of some 6 KB each
    // (they name the working folder), so that a few thousand show it.
    ClientConnection* connection = m_executor->connection();
    // Lowering the bound to 512 KiB makes it reachable with a few thousand answers.
    connection->setMaxUnsentBytes(512 * 1024);
    QTemporaryDir longFolder;
    // Appends twelve components of '/' plus 250 characters each, 12 × 251 = 3012 characters. Every
    // answer carries this folder name, which is what makes the answers large.
    QString longPath = longFolder.path();
    for (int i = 0; i < 12; ++i)
        longPath += QLatin1Char('/') + QString(250, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(longPath));
    const QString workingFolder = QDir::currentPath();
    // The executor reads the current folder when it answers, so changing it here changes every
    // answer below.
    ASSERT_TRUE(QDir::setCurrent(longPath));
    // The guard restores the folder even if a later ASSERT returns early, so later tests see the
    // usual working folder.
    const auto restoreWorkingFolder = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    // With the peer not reading, answers pile up in the executor's unsent bytes.
    peer.setReading(false);
    // Far more answers than the bound and what the network buffers hold
    // (some 12 MB of answers).
    constexpr int kRequests = 2000;
    // All 2000 requests go out in one write, far more than the bound lets the executor answer at
    // once.
    QByteArray requests;
    for (int i = 1; i <= kRequests; ++i)
        requests += DataFrame(control::ServerInitialInfoRequest(i).toByteArray()).toByteArray();
    peer.sendRaw(requests);
    qint64 mostUnsent = 0;
    // Always returns false, so waitUntil keeps calling it. It only records the largest unsent size
    // seen.
    const auto watchUnsent = [&] {
        mostUnsent = qMax(mostUnsent, connection->unsentBytes());
        return false;
    };
    // Stops at the executor's record that it pauses reading, or after 30 s.
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return watchUnsent() || log.contains(QStringLiteral("reading no further requests until they drain")); },
        30000));
    // Keeps watching 300 ms longer in case unsent bytes still grow after that record.
    test_support::waitUntil(watchUnsent, 300);
    // One answer past the bound at most.
    EXPECT_LE(mostUnsent, connection->maxUnsentBytes() + 64 * 1024);
    // More than half the bound, 262144 bytes here, shows the answers really piled up. Without
    // this, a small unsent peak would pass the check above without testing the bound.
    EXPECT_GT(mostUnsent, connection->maxUnsentBytes() / 2);
    // Once the answers are taken the requests are read again, and every one
    // is answered.
    peer.setReading(true);
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return peer.receivedCount(control::NetworkMessageType::ServerInitialInfoResponse) == kRequests; },
        60000));
    EXPECT_TRUE(log.contains(QStringLiteral("reading its requests again")));
}

TEST_F(ControlExecutorTest, PingsWithoutAConnectionAreDroppedAndAnInvalidEndpointIsNeverTried)
{
    test_support::LogCapture log;
    // Nothing listens on port 1 of the loopback address.
    m_executor = new TalmexServerControlExecutorImpl(m_engine, HostPort(QStringLiteral("127.0.0.1"), 1), kListenHostPort,
                                                     nullptr, 100);
    m_executor->connection()->setReconnectDelayUnitMillis(50);
    m_executor->start();
    // Waits for both a ping dropped for lack of a connection and a retry being scheduled.
    EXPECT_TRUE(test_support::waitUntil([&] {
        return log.contains(QStringLiteral("m_socket is not connected"))
               && log.contains(QStringLiteral("Next connection attempt will occur in ~"));
    }));
    // Deleted here but not set to null, because it is replaced below and TearDown deletes the
    // second executor.
    delete m_executor;

    // Clearing the capture keeps the first executor's records out of the checks below.
    log.clear();
    // A host of one space is an invalid endpoint. The executor never makes a socket, so pings find
    // none and no retry is scheduled.
    m_executor = new TalmexServerControlExecutorImpl(m_engine, HostPort(QStringLiteral(" "), 7000), kListenHostPort,
                                                     nullptr, 100);
    m_executor->start();
    EXPECT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("m_socket is nullptr")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong params provided: m_serverHostPort=")));
    EXPECT_FALSE(log.contains(QStringLiteral("Next connection attempt")));
}

TEST_F(ControlExecutorTest, CreatesTheAdministratorAndUpdatesItOnlyFromANewerCommand)
{
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    // Waits for the connection itself, not a ping, before sending the command.
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.acceptedCount() == 1; }));
    test_support::LogCapture log;
    // Creates root with the hash of "a" and 1000 as the command's time.
    peer.send(control::CreateOrUpdateAdminAccountCommand(QStringLiteral("root"), User::hashPassword(QStringLiteral("a")), 1000));
    ASSERT_TRUE(test_support::waitUntil([&] { return !storedUser(QStringLiteral("root")).isNull(); }));
    const User created = storedUser(QStringLiteral("root"));
    EXPECT_TRUE(created.isAdmin());
    EXPECT_EQ(created.status(), UserStatus::Active);
    EXPECT_EQ(created.properties().m_nickname, QStringLiteral("Administrator"));
    EXPECT_EQ(created.passwordHash(), User::hashPassword(QStringLiteral("a")));
    EXPECT_TRUE(log.contains(QStringLiteral("Admin account created: User name: root")));

    // Same or older modification time: nothing changes.
    const qint64 storedTime = created.lastModifiedUtcMillis();
    // An equal time and an older time by one millisecond must both be ignored.
    peer.send(control::CreateOrUpdateAdminAccountCommand(QStringLiteral("root"), User::hashPassword(QStringLiteral("b")), storedTime));
    peer.send(control::CreateOrUpdateAdminAccountCommand(QStringLiteral("root"), User::hashPassword(QStringLiteral("c")), storedTime - 1));
    // Newer: the hash and the time change, nothing else.
    peer.send(control::CreateOrUpdateAdminAccountCommand(QStringLiteral("root"), User::hashPassword(QStringLiteral("d")), storedTime + 5));
    // Commands are handled in order and the wait stops at the first change. If either ignored
    // command had been applied, the hash read below would be that of "b" or "c" and the check
    // would fail.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return storedUser(QStringLiteral("root")).passwordHash() != created.passwordHash(); }));
    const User updated = storedUser(QStringLiteral("root"));
    EXPECT_EQ(updated.passwordHash(), User::hashPassword(QStringLiteral("d")));
    EXPECT_EQ(updated.lastModifiedUtcMillis(), storedTime + 5);
    // Only the hash and the modification time may change. Creation time, id and properties must
    // match what was created.
    EXPECT_EQ(updated.createdUtcMillis(), created.createdUtcMillis());
    EXPECT_EQ(updated.userId(), created.userId());
    EXPECT_EQ(updated.properties(), created.properties());
}

TEST_F(ControlExecutorTest, NeverChangesThePasswordOfAUserWhoIsNotAnAdministrator)
{
    // A non-administrator created directly in the engine, with 10 as its times. The time 10 is
    // checked at the end.
    const qint64 userId = m_engine->userEngine()->nextUserId();
    m_engine->userEngine()->createUser(User(userId, QStringLiteral("alice"), User::hashPassword(QStringLiteral("mine")),
                                            UserStatus::Active, false, UserProperties(), 10, 10));
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.acceptedCount() == 1; }));
    test_support::LogCapture log;
    // The command's time is far newer than 10, so only the user not being an administrator can
    // explain the refusal.
    peer.send(control::CreateOrUpdateAdminAccountCommand(QStringLiteral("alice"), User::hashPassword(QStringLiteral("taken")),
                                                         QDateTime::currentMSecsSinceEpoch()));
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("Refused to change the password of user alice")); }));
    const User alice = storedUser(QStringLiteral("alice"));
    EXPECT_EQ(alice.passwordHash(), User::hashPassword(QStringLiteral("mine")));
    EXPECT_FALSE(alice.isAdmin());
    EXPECT_EQ(alice.lastModifiedUtcMillis(), 10);
}

TEST_F(ControlExecutorTest, ReconnectsAfterADropAndPingsAgain)
{
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    // Exactly one ping means one connection so far.
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) == 1; }));
    peer.dropConnection();
    // The second ping comes from the new connection, sent at its connect. Two accepted connections
    // confirm a reconnect, not a periodic ping.
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) == 2; }));
    EXPECT_EQ(peer.acceptedCount(), 2);
    // The new connection carries the control server's requests as before.
    peer.send(control::ServerInitialInfoRequest(8));
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return peer.receivedCount(control::NetworkMessageType::ServerInitialInfoResponse) == 1; }));
}

TEST_F(ControlExecutorTest, CaFileInTheStorageFolderIsTheOnlyTrustAnchor)
{
    // The CA file must be in place before the executor starts.
    installCaFile();
    {
        // Issued by the CA of the file: accepted without any warning.
        ControlPeer peer(s_certificates->serverCertificatePath, s_certificates->serverKeyPath);
        test_support::LogCapture log;
        startExecutor(peer);
        ASSERT_TRUE(
            test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) == 1; }));
        EXPECT_FALSE(log.contains(QStringLiteral("No control server CA file")));
        EXPECT_FALSE(log.contains(QStringLiteral("Accepting the control server's certificate")));
        // Deleted inside the scope, so the executor is gone before its peer is destroyed at the
        // closing brace.
        delete m_executor;
        m_executor = nullptr;
    }
    {
        // Self-signed, or issued by the CA for another name: refused, and
        // tried again and again.
        for (const auto& [certificatePath, keyPath] : {std::pair(*s_selfSignedPath, *s_selfSignedKeyPath),
                                                       std::pair(*s_wrongNamePath, *s_wrongNameKeyPath)}) {
            SCOPED_TRACE(certificatePath.toStdString());
            ControlPeer peer(certificatePath, keyPath);
            test_support::LogCapture log;
            startExecutor(peer);
            // At least three handshakes show that a refused certificate leads to further attempts,
            // none of them accepted.
            EXPECT_TRUE(test_support::waitUntil([&] { return peer.handshakeCount() >= 3; }));
            EXPECT_EQ(peer.acceptedCount(), 0);
            EXPECT_TRUE(log.contains(QStringLiteral("Control server certificate refused:")));
            delete m_executor;
            m_executor = nullptr;
        }
    }
}

// A CA file without a certificate is read again at every reconnection: its
// critical record, and the refusal of the peer's certificate that follows,
// are written once and then counted, not once per attempt.
TEST_F(ControlExecutorTest, ACorruptCaFileIsReportedOnceAndThenCounted)
{
    const QString caFilePath = TalmexServerControlExecutorImpl::caFilePath(m_engine);
    {
        QFile corrupt(caFilePath);
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    }
    LogCollector log;

    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    startExecutor(peer);
    // Five attempts, each of which reads the file again and refuses the peer.
    EXPECT_TRUE(test_support::waitUntil([&] { return peer.handshakeCount() >= 5; }));
    EXPECT_EQ(peer.acceptedCount(), 0);
    // One record each for the unreadable file and for the refusal, however many attempts there
    // were.
    EXPECT_EQ(log.texts().filter(QStringLiteral("No certificate could be read from the control server CA file:")).size(), 1)
        << log.texts().join('\n').right(3000).toStdString();
    EXPECT_EQ(log.texts().filter(QStringLiteral("Control server certificate refused:")).size(), 1)
        << log.texts().join('\n').right(3000).toStdString();
    // The "more records" counts are written when the executor goes away, so it is deleted before
    // the collector stops.
    delete m_executor;
    m_executor = nullptr;
    log.stop();
    // The count is matched with \d+ because the number of attempts depends on timing. The path is
    // escaped because a temporary path may hold regex characters.
    EXPECT_EQ(log.texts().filter(QRegularExpression(QStringLiteral("\\d+ more records like this one about the control server CA file ")
                                              + QRegularExpression::escape(caFilePath) + QStringLiteral(" were left out: "))).size(),
              1)
        << log.texts().join('\n').right(3000).toStdString();
}

TEST_F(ControlExecutorTest, TrustsTheFirstCertificateOnlyAndPinsItInTheCaFile)
{
    const QString caFilePath = TalmexServerControlExecutorImpl::caFilePath(m_engine);
    // The first certificate read from the self-signed file, which the executor must pin.
    const QSslCertificate first = QSslCertificate::fromPath(*s_selfSignedPath).value(0);
    {
        // First use: the self-signed certificate for another name is trusted
        // and saved, with its fingerprint in the log.
        ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
        test_support::LogCapture log;
        startExecutor(peer);
        ASSERT_TRUE(test_support::waitUntil([&] { return peer.receivedCount(control::NetworkMessageType::PingRequest) == 1; }));
        // No CA file existed before. The executor writes one when it first connects.
        ASSERT_TRUE(QFile::exists(caFilePath));
        EXPECT_EQ(QSslCertificate::fromPath(caFilePath), QList<QSslCertificate>{first});
        // The expected fingerprint is SHA-256 in upper-case hex with colon separators.
        EXPECT_TRUE(log.contains(QStringLiteral("SHA-256 fingerprint: ")
                                 + QString::fromLatin1(first.digest(QCryptographicHash::Sha256).toHex(':').toUpper())));
        delete m_executor;
        m_executor = nullptr;
    }
    {
        // Another self-signed peer is refused, also after a restart: it cannot
        // create an administrator.
        ControlPeer intruder(*s_intruderPath, *s_intruderKeyPath);
        test_support::LogCapture log;
        startExecutor(intruder);
        EXPECT_TRUE(test_support::waitUntil([&] { return intruder.handshakeCount() >= 3; }));
        EXPECT_EQ(intruder.acceptedCount(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("Control server certificate refused:")));
        EXPECT_FALSE(log.contains(QStringLiteral("No control server CA file")));
        EXPECT_EQ(QSslCertificate::fromPath(caFilePath), QList<QSslCertificate>{first});
        delete m_executor;
        m_executor = nullptr;
    }
    {
        // The pinned certificate itself still works, though it names another host.
        ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
        startExecutor(peer);
        ASSERT_TRUE(test_support::waitUntil([&] { return peer.acceptedCount() == 1; }));
        peer.send(control::CreateOrUpdateAdminAccountCommand(QStringLiteral("root"), User::hashPassword(QStringLiteral("a")), 1000));
        EXPECT_TRUE(test_support::waitUntil([&] { return !storedUser(QStringLiteral("root")).isNull(); }));
    }
}

TEST_F(ControlExecutorTest, APeerThatNeverCompletesTheHandshakeIsLeftAndTriedAgain)
{
    // Takes TCP connections and never says a word of TLS.
    QTcpServer mute;
    // Port 0 lets the system pick a free port, which is read back as serverPort().
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    // Keeps every socket open so the executor waits for a TLS reply that never comes. The sockets
    // are children of the server and go with it.
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = mute.nextPendingConnection())
            held.append(socket);
    });
    test_support::LogCapture log;
    // The default ping interval is used here. Only the handshake timeout matters.
    m_executor = new TalmexServerControlExecutorImpl(m_engine, HostPort(QStringLiteral("127.0.0.1"), mute.serverPort()),
                                                     kListenHostPort, nullptr);
    m_executor->connection()->setReconnectDelayUnitMillis(50);
    // Each attempt is given up after 300 ms.
    m_executor->connection()->setHandshakeTimeoutMillis(300);
    m_executor->start();
    // Three accepted TCP connections show the executor gave up on each handshake and tried again.
    EXPECT_TRUE(test_support::waitUntil([&] { return held.size() >= 3; }, 10000));
    EXPECT_TRUE(log.contains(QStringLiteral("Control server connection not established within 300 ms")));
}

TEST_F(ControlExecutorTest, AConnectionWithoutMessagesForThreePingPeriodsIsRenewed)
{
    // Completes TLS, never answers a ping, and drips bytes that never make a frame.
    ControlPeer peer(*s_selfSignedPath, *s_selfSignedKeyPath);
    // Without ping answers, only the dripped bytes reach the executor.
    peer.setAnswersPings(false);
    test_support::LogCapture log;
    // Pinging every 100 ms makes three periods 300 ms, the time named in the expected record.
    startExecutor(peer, 100);
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.acceptedCount() == 1; }));
    const QByteArray frame = DataFrame(control::ServerInitialInfoRequest(1).toByteArray()).toByteArray();
    // Sends byte i of a frame every 100 ms, up to 8 bytes, until a second connection appears. A
    // partial frame is not a message, so the bytes must not keep the connection alive.
    for (int i = 0; i < 8 && peer.acceptedCount() == 1; ++i) {
        peer.sendRaw(frame.left(i + 1).right(1));
        test_support::waitUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(test_support::waitUntil([&] { return peer.acceptedCount() >= 2; }, 5000));
    EXPECT_TRUE(log.contains(QStringLiteral("No message from the control server for 300 ms")));
    // The new connection works as before.
    ASSERT_TRUE(test_support::waitUntil([&] { return peer.acceptedCount() >= 2; }));
    // The request goes over the new connection, which must answer it as the first one would.
    peer.send(control::ServerInitialInfoRequest(8));
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return peer.receivedCount(control::NetworkMessageType::ServerInitialInfoResponse) >= 1; }));
}

} // namespace
