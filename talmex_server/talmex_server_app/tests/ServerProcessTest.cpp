// Drives the real server binary as a process: command line, start-up,
// database lock and the orderly quit on SIGTERM.
#include "ServerProcess.h"
#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using talmex_server_app_test::ServerProcess;

class ServerProcessTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString storage() const { return m_dir.filePath(QStringLiteral("storage")); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("xdg")); }
    QString lockFile() const { return storage() + QStringLiteral("/talmex_server_database_v9.db.lock"); }
    QStringList serverArgs() const
    {
        return {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"), storage()};
    }
};

} // namespace

TEST_F(ServerProcessTest, HelpVersionAndMissingArguments)
{
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({}), 1);
        const QString out = p.output();
        EXPECT_TRUE(out.contains(QStringLiteral("The Talmex Server is the server-side part of Talmex Corporate Messenger")));
        EXPECT_TRUE(out.contains(QStringLiteral("--listen 127.0.0.1:7777 --create-admin --username admin --password plumbo")));
        EXPECT_FALSE(out.contains(QStringLiteral("test-data-filler-config")));
        EXPECT_FALSE(QDir(storage()).exists());
    }
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({QStringLiteral("--version")}), 0);
        EXPECT_TRUE(p.output().contains(QStringLiteral("Talmex Server 2.6.1.25082214")));
    }
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("bad")}), 1);
        EXPECT_TRUE(p.output().contains(QStringLiteral("Invalid '--listen' option. HOST:PORT format is expected.")));
    }
}

TEST_F(ServerProcessTest, StartsLocksAndQuitsInOrderOnSigterm)
{
    ServerProcess first(dataHome());
    first.start(serverArgs());
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("Version: 2.6.1.25082214"))) << first.output().toStdString();
    ASSERT_TRUE(test_support::waitUntil([&] { return QFile::exists(lockFile()); }));
    EXPECT_TRUE(first.output().contains(QStringLiteral("Starting Talmex Server...")));

    // A second process on the same storage finds the lock held.
    {
        ServerProcess second(dataHome());
        EXPECT_EQ(second.run(serverArgs()), 1);
        EXPECT_TRUE(second.output().contains(QStringLiteral("Database is locked by another process.")));
    }
    EXPECT_TRUE(QFile::exists(lockFile()));

    EXPECT_EQ(first.terminate(), 0);
    EXPECT_TRUE(first.output().contains(QStringLiteral("Quitting...")));
    EXPECT_FALSE(QFile::exists(lockFile()));
}

TEST_F(ServerProcessTest, PushTokenServiceOnlyWhereTheAdministratorNamesIt)
{
    // Started as the README says: no outside address is asked, and one line
    // says why pushes to mobile clients are off.
    const QString offLine = QStringLiteral("Pushes to mobile clients are off until the address of the push token service "
                                           "is set");
    {
        ServerProcess server(dataHome());
        QProcessEnvironment env = server.process().processEnvironment();
        env.remove(QStringLiteral("TALMEX_PUSH_TOKEN_SERVICE"));
        server.process().setProcessEnvironment(env);
        server.start(serverArgs());
        ASSERT_TRUE(server.waitForOutput(offLine)) << server.output().toStdString();
        test_support::waitUntil([] { return false; }, 1000);
        EXPECT_EQ(server.output().count(offLine), 1);
        EXPECT_FALSE(server.output().contains(QStringLiteral("pushtoken API")));
        EXPECT_EQ(server.terminate(), 0);
    }
    // Named by the option, or else by the environment: asked at once (a
    // closed local port here, so the failure names the address).
    const quint16 closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }();
    const QString address = QStringLiteral("https://127.0.0.1:") + QString::number(closedPort);
    for (const bool isOption : {true, false}) {
        ServerProcess server(dataHome());
        QProcessEnvironment env = server.process().processEnvironment();
        if (isOption)
            env.remove(QStringLiteral("TALMEX_PUSH_TOKEN_SERVICE"));
        else
            env.insert(QStringLiteral("TALMEX_PUSH_TOKEN_SERVICE"), address);
        server.process().setProcessEnvironment(env);
        QStringList arguments = serverArgs();
        if (isOption)
            arguments << QStringLiteral("--push-token-service") << address;
        server.start(arguments);
        EXPECT_TRUE(server.waitForOutput(QStringLiteral("Can't access the pushtoken API at: \"") + address
                                         + QStringLiteral("/pushtoken/api/v1/push_tokens\"")))
            << server.output().toStdString();
        EXPECT_FALSE(server.output().contains(offLine));
        EXPECT_EQ(server.terminate(), 0);
    }
}

TEST_F(ServerProcessTest, StaleLockOfADeadProcessIsTakenOver)
{
    {
        ServerProcess crashed(dataHome());
        crashed.start(serverArgs());
        ASSERT_TRUE(test_support::waitUntil([&] { return QFile::exists(lockFile()); }, 30000));
        ASSERT_TRUE(crashed.waitForOutput(QStringLiteral("Version:")));
        crashed.killHard();
    }
    ASSERT_TRUE(QFile::exists(lockFile()));

    ServerProcess next(dataHome());
    next.start(serverArgs());
    ASSERT_TRUE(next.waitForOutput(QStringLiteral("Version:")));
    EXPECT_FALSE(next.output().contains(QStringLiteral("Database is locked")));
    EXPECT_EQ(next.terminate(), 0);
}

TEST_F(ServerProcessTest, StorageFolderFailures)
{
    // A regular file where the storage directory's folder should be.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"),
                         m_dir.filePath(QStringLiteral("file/sub/storage"))}),
                  1);
        EXPECT_TRUE(p.output().contains(QStringLiteral("Cannot create storage folder:"))) << p.output().toStdString();
    }
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"),
                         m_dir.filePath(QStringLiteral("file"))}),
                  1);
        EXPECT_TRUE(p.output().contains(QStringLiteral("Cannot create directory:"))) << p.output().toStdString();
    }
}

namespace {

// Reads one value from the database file with the sqlite3 command.
QString sqlValue(const QString& databasePath, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {databasePath, sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

TEST_F(ServerProcessTest, AdministratorCommandsAgainstARealDatabase)
{
    const QString database = storage() + QStringLiteral("/talmex_server_database_v9.db");
    auto runWith = [&](const QStringList& extra) {
        auto p = std::make_unique<ServerProcess>(dataHome());
        p->start(serverArgs() + extra);
        EXPECT_TRUE(p->waitForOutput(QStringLiteral("Version:")));
        EXPECT_EQ(p->terminate(), 0);
        return p->output();
    };

    const QString created = runWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("admin"),
                                     QStringLiteral("--password"), QStringLiteral("Plumbo1!")});
    EXPECT_TRUE(created.contains(QStringLiteral("Admin account created. Username: admin"))) << created.toStdString();
    // What the engine wrote before the quit is in the database afterwards.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("Plumbo1!"), QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT PASSWORD_HASH || '|' || IS_ADMIN FROM USER WHERE USER_NAME = 'admin'")),
              hash + QStringLiteral("|1"));
    const QString createdAt = sqlValue(database, QStringLiteral("SELECT CREATED_UTC_MILLIS FROM USER WHERE USER_NAME = 'admin'"));

    const QString again = runWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("admin"),
                                   QStringLiteral("--password"), QStringLiteral("Plumbo1!")});
    EXPECT_TRUE(again.contains(QStringLiteral("Failed to create user with admin rights. The \"admin\" username is already taken")))
        << again.toStdString();

    const QString badName = runWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("john smith"),
                                     QStringLiteral("--password"), QStringLiteral("Plumbo1!")});
    EXPECT_TRUE(badName.contains(QStringLiteral("Failed to create user with admin rights. Use ASCII printable characters only")));

    const QString badPassword = runWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("other"),
                                         QStringLiteral("--password"), QStringLiteral("two words")});
    EXPECT_TRUE(badPassword.contains(
        QStringLiteral("Failed to create user with admin rights. Use Latin letters, numbers and special characters")));
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT COUNT(*) FROM USER")), QStringLiteral("1"));

    const QString changed = runWith({QStringLiteral("--change-password"), QStringLiteral("--username"), QStringLiteral("admin"),
                                     QStringLiteral("--password"), QStringLiteral("N3w-secret")});
    EXPECT_TRUE(changed.contains(QStringLiteral("Successfully updated password of user: admin"))) << changed.toStdString();
    const QString newHash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("N3w-secret"), QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT PASSWORD_HASH FROM USER WHERE USER_NAME = 'admin'")), newHash);
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT CREATED_UTC_MILLIS FROM USER WHERE USER_NAME = 'admin'")), createdAt);

    const QString missing = runWith({QStringLiteral("--change-password"), QStringLiteral("--username"), QStringLiteral("nobody"),
                                     QStringLiteral("--password"), QStringLiteral("N3w-secret")});
    EXPECT_TRUE(missing.contains(QStringLiteral("User with username: nobody not found.")));
}

TEST_F(ServerProcessTest, UnreadableDatabaseEndsStartUpWithExitCode1)
{
    ASSERT_TRUE(QDir().mkpath(storage()));
    QFile junk(storage() + QStringLiteral("/talmex_server_database_v9.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    ServerProcess p(dataHome());
    EXPECT_EQ(p.run(serverArgs()), 1);
    EXPECT_TRUE(p.output().contains(QStringLiteral("CRITICAL"))) << p.output().toStdString();
    EXPECT_FALSE(QFile::exists(lockFile()));
}

TEST_F(ServerProcessTest, CloudModeStartsTheControlChannel)
{
    // Nobody listens on the control port: the channel keeps trying, and the
    // process still quits in order.
    ServerProcess p(dataHome());
    p.start(serverArgs() + QStringList{QStringLiteral("--cloud"), QStringLiteral("--control-server"),
                                       QStringLiteral("127.0.0.1:1")});
    ASSERT_TRUE(p.waitForOutput(QStringLiteral("No control server CA file"))) << p.output().toStdString();
    EXPECT_TRUE(p.output().contains(storage() + QStringLiteral("/control_server_ca.pem"))) << p.output().toStdString();
    EXPECT_EQ(p.terminate(), 0);
}
