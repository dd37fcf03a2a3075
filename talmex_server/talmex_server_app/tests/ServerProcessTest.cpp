// Drives the real server binary as a process: command line, start-up,
// database lock and the orderly quit on SIGTERM.
#include "ServerProcess.h"
#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <unistd.h>

namespace {

using talmex_server_app_test::ServerProcess;

// Each test gets a fresh temporary folder holding the storage folder and the XDG data home handed
// to every server it starts, so no two tests share a database, a lock file or log files.
class ServerProcessTest : public ::testing::Test {
protected:
    // Removed with everything in it when the test ends; storage() and dataHome() only name paths
    // inside it, and nothing exists there until a server or the test makes it, which several tests
    // check.
    QTemporaryDir m_dir;
    QString storage() const { return m_dir.filePath(QStringLiteral("storage")); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("xdg")); }
    // The server makes this file beside the database while it holds the storage, and removes it
    // when it quits in order or fails to start. The tests treat its presence as "a server owns
    // this storage".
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
        // With no arguments at all the server prints its help and ends with exit code 1 instead of
        // starting.
        EXPECT_EQ(p.run({}), 1);
        const QString out = p.output();
        EXPECT_TRUE(out.contains(QStringLiteral("The Talmex Server is the server-side part of Talmex Corporate Messenger")));
        EXPECT_TRUE(out.contains(QStringLiteral("--listen 127.0.0.1:7777 --create-admin --username admin --password plumbo")));
        // The filler option is accepted on the command line (the filler tests pass it) but is kept
        // out of the help text.
        EXPECT_FALSE(out.contains(QStringLiteral("test-data-filler-config")));
        // Printing the help must not make the storage folder as a side effect.
        EXPECT_FALSE(QDir(storage()).exists());
    }
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({QStringLiteral("--version")}), 0);
        // The exact version string is part of the output; a new version must be written here and
        // in the start-up test below.
        EXPECT_TRUE(p.output().contains(QStringLiteral("Talmex Server 2.6.1.25082214")));
    }
    {
        ServerProcess p(dataHome());
        // "bad" has no colon and no port, so it fails the HOST:PORT check and the start is
        // refused.
        EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("bad")}), 1);
        EXPECT_TRUE(p.output().contains(QStringLiteral("Invalid '--listen' option. HOST:PORT format is expected.")));
    }
}

TEST_F(ServerProcessTest, StartsLocksAndQuitsInOrderOnSigterm)
{
    ServerProcess first(dataHome());
    first.start(serverArgs());
    // The version line comes early in start-up. The lock file may appear only after it, hence the
    // separate wait on the file.
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("Version: 2.6.1.25082214"))) << first.output().toStdString();
    ASSERT_TRUE(test_support::waitUntil([&] { return QFile::exists(lockFile()); }));
    EXPECT_TRUE(first.output().contains(QStringLiteral("Starting Talmex Server...")));

    // A second process on the same storage finds the lock held.
    {
        ServerProcess second(dataHome());
        // The second server must refuse the held storage with exit code 1, and must leave the
        // first server's lock file where it is, as checked just after.
        EXPECT_EQ(second.run(serverArgs()), 1);
        EXPECT_TRUE(second.output().contains(QStringLiteral("Database is locked by another process.")));
    }
    EXPECT_TRUE(QFile::exists(lockFile()));

    // terminate() sends SIGTERM; exit code 0 means the quit ran in order, and that quit is what
    // removes the lock file.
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
        // Removed so that a value set in the environment of whoever runs the tests cannot switch
        // pushes on.
        env.remove(QStringLiteral("TALMEX_PUSH_TOKEN_SERVICE"));
        server.process().setProcessEnvironment(env);
        server.start(serverArgs());
        ASSERT_TRUE(server.waitForOutput(offLine)) << server.output().toStdString();
        // The predicate is never true, so this is a one-second pause that gives the server time to
        // repeat the line; the count below must still be 1.
        test_support::waitUntil([] { return false; }, 1000);
        EXPECT_EQ(server.output().count(offLine), 1);
        EXPECT_FALSE(server.output().contains(QStringLiteral("pushtoken API")));
        EXPECT_EQ(server.terminate(), 0);
    }
    // Named by the option, or else by the environment: asked at once (a
    // closed local port here, so the failure names the address).
    const quint16 closedPort = [] {
        // The probe listens on a port the system picks and closes it when the lambda returns,
        // leaving a local port that nothing should be listening on, so the connection is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }();
    const QString address = QStringLiteral("https://127.0.0.1:") + QString::number(closedPort);
    // true: the address is given only by --push-token-service, with the variable removed; false:
    // only by the TALMEX_PUSH_TOKEN_SERVICE variable. Both must lead to the same attempt at once.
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
        // The server appends the API path to the address it was given; the failure line names that
        // full URL.
        EXPECT_TRUE(server.waitForOutput(QStringLiteral("Can't access the pushtoken API at: \"") + address
                                         + QStringLiteral("/pushtoken/api/v1/push_tokens\"")))
            << server.output().toStdString();
        // Once an address is given, the "pushes are off" line must not appear at all.
        EXPECT_FALSE(server.output().contains(offLine));
        EXPECT_EQ(server.terminate(), 0);
    }
}

TEST_F(ServerProcessTest, StaleLockOfADeadProcessIsTakenOver)
{
    {
        // Stands for a server that crashed: it is stopped with SIGKILL after its lock file exists,
        // so it cannot remove that file.
        ServerProcess crashed(dataHome());
        crashed.start(serverArgs());
        ASSERT_TRUE(test_support::waitUntil([&] { return QFile::exists(lockFile()); }, 30000));
        ASSERT_TRUE(crashed.waitForOutput(QStringLiteral("Version:")));
        crashed.killHard();
    }
    // The lock file outlives the killed process; this is the stale lock the next start has to take
    // over.
    ASSERT_TRUE(QFile::exists(lockFile()));

    ServerProcess next(dataHome());
    next.start(serverArgs());
    ASSERT_TRUE(next.waitForOutput(QStringLiteral("Version:")));
    // The lock is stale because its owner is dead, so the next server must start normally and not
    // report the lock as held.
    EXPECT_FALSE(next.output().contains(QStringLiteral("Database is locked")));
    EXPECT_EQ(next.terminate(), 0);
}

TEST_F(ServerProcessTest, StorageFolderFailures)
{
    // A regular file where the storage directory's folder should be.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    // An empty regular file named "file" blocks both cases: first as a folder on the way to the
    // storage folder, then as the storage folder itself.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"),
                         m_dir.filePath(QStringLiteral("file/sub/storage"))}),
                  1);
        // "file/sub/storage" cannot be made because "file" is not a folder.
        EXPECT_TRUE(p.output().contains(QStringLiteral("Cannot create storage folder:"))) << p.output().toStdString();
    }
    {
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"),
                         m_dir.filePath(QStringLiteral("file"))}),
                  1);
        // The path exists but is a regular file, which gives a different message from the case
        // above.
        EXPECT_TRUE(p.output().contains(QStringLiteral("Cannot create directory:"))) << p.output().toStdString();
    }
}

namespace {

// Reads one value from the database file with the sqlite3 command.
QString sqlValue(const QString& databasePath, const QString& sql)
{
    QProcess p;
    // Needs the sqlite3 command on the PATH. If it is missing or fails, the result is an empty
    // string, which fails the comparisons instead of stopping the test program.
    p.start(QStringLiteral("sqlite3"), {databasePath, sql});
    p.waitForFinished(30000);
    // trimmed() drops the newline sqlite3 prints after the value.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

TEST_F(ServerProcessTest, AdministratorCommandsAgainstARealDatabase)
{
    const QString database = storage() + QStringLiteral("/talmex_server_database_v9.db");
    // Runs one full start with the extra command: wait for the version line, quit with SIGTERM
    // expecting exit code 0, then return everything the server printed.
    auto runWith = [&](const QStringList& extra) {
        auto p = std::make_unique<ServerProcess>(dataHome());
        p->start(serverArgs() + extra);
        EXPECT_TRUE(p->waitForOutput(QStringLiteral("Version:")));
        EXPECT_EQ(p->terminate(), 0);
        return p->output();
    };

    // The first run on an empty storage; "Plumbo1!" passes the password rules that the refused
    // cases below fail.
    const QString created = runWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("admin"),
                                     QStringLiteral("--password"), QStringLiteral("Plumbo1!")});
    EXPECT_TRUE(created.contains(QStringLiteral("Admin account created. Username: admin"))) << created.toStdString();
    // What the engine wrote before the quit is in the database afterwards.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("Plumbo1!"), QCryptographicHash::Sha1).toHex());
    // The SQL concatenation yields one value, the SHA-1 hex of the password, then "|", then 1 for
    // an administrator, so a single comparison checks both columns.
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT PASSWORD_HASH || '|' || IS_ADMIN FROM USER WHERE USER_NAME = 'admin'")),
              hash + QStringLiteral("|1"));
    // Kept so that the later password change can be shown to leave the creation time as it was.
    const QString createdAt = sqlValue(database, QStringLiteral("SELECT CREATED_UTC_MILLIS FROM USER WHERE USER_NAME = 'admin'"));

    // A refused command is the end of the start, said at critical level: no
    // server runs that an administrator could take for its success.
    auto refusedWith = [&](const QStringList& extra) {
        // Each refused command must end the process with exit code 1 before it binds, with the
        // closing line that says the server does not start.
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run(serverArgs() + extra), 1);
        const QString output = p.output();
        EXPECT_FALSE(output.contains(QStringLiteral("Successfully bound"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral(" The server does not start (exit code 1)."))) << output.toStdString();
        return output;
    };
    const QString again = refusedWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("admin"),
                                       QStringLiteral("--password"), QStringLiteral("Plumbo1!")});
    // The output is split into lines so that the CRITICAL level and the message must appear on the
    // same log line, not merely somewhere in the output.
    const QStringList againLines = again.split(QLatin1Char('\n'));
    EXPECT_TRUE(std::any_of(againLines.cbegin(), againLines.cend(), [](const QString& line) {
        return line.contains(QStringLiteral(" CRITICAL "))
            && line.contains(QStringLiteral("Failed to create user with admin rights. The \"admin\" username is already taken"));
    })) << again.toStdString();

    // A space in the user name is refused by the name rules.
    const QString badName = refusedWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("john smith"),
                                         QStringLiteral("--password"), QStringLiteral("Plumbo1!")});
    EXPECT_TRUE(badName.contains(QStringLiteral("Failed to create user with admin rights. Use ASCII printable characters only")));

    // A space in the password is refused by the password rules, even though the user name "other"
    // is free.
    const QString badPassword = refusedWith({QStringLiteral("--create-admin"), QStringLiteral("--username"), QStringLiteral("other"),
                                             QStringLiteral("--password"), QStringLiteral("two words")});
    EXPECT_TRUE(badPassword.contains(
        QStringLiteral("Failed to create user with admin rights. Use Latin letters, numbers and special characters")));
    // None of the three refused commands added a user: only the administrator made first remains.
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT COUNT(*) FROM USER")), QStringLiteral("1"));

    const QString changed = runWith({QStringLiteral("--change-password"), QStringLiteral("--username"), QStringLiteral("admin"),
                                     QStringLiteral("--password"), QStringLiteral("N3w-secret")});
    EXPECT_TRUE(changed.contains(QStringLiteral("Successfully updated password of user: admin"))) << changed.toStdString();
    // An account made by --create-admin is not one of the default accounts, so no reminder about a
    // due password change is printed.
    EXPECT_FALSE(changed.contains(QStringLiteral("must still change the password"))) << changed.toStdString();
    const QString newHash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("N3w-secret"), QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT PASSWORD_HASH FROM USER WHERE USER_NAME = 'admin'")), newHash);
    // The password change rewrites only the hash; the creation time stays the value read before.
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT CREATED_UTC_MILLIS FROM USER WHERE USER_NAME = 'admin'")), createdAt);

    const QString missing = refusedWith({QStringLiteral("--change-password"), QStringLiteral("--username"),
                                         QStringLiteral("nobody"), QStringLiteral("--password"), QStringLiteral("N3w-secret")});
    // A missing user is refused, and the refusal goes through refusedWith, so it also ends with
    // exit code 1.
    EXPECT_TRUE(missing.contains(QStringLiteral("User with username: nobody not found.")));
    const QString weak = refusedWith({QStringLiteral("--change-password"), QStringLiteral("--username"),
                                      QStringLiteral("admin"), QStringLiteral("--password"), QStringLiteral("two words")});
    EXPECT_TRUE(weak.contains(QStringLiteral("Failed to update user password.")));
    // The refused weak password left the hash from the last successful change.
    EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT PASSWORD_HASH FROM USER WHERE USER_NAME = 'admin'")), newHash);
}

// The usual IPv6 form with brackets is taken; a host that gives no address
// is refused before the storage (and its certificate) is made.
TEST_F(ServerProcessTest, ListenTakesBracketedIPv6AndRefusesAHostWithoutAddressFirst)
{
    {
        ServerProcess p(dataHome());
        // The ".invalid" top-level name is reserved and never resolves, so the host gives no
        // address; the refusal must come before the storage folder exists.
        EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("no-such-host.invalid:7777"),
                         QStringLiteral("--storage-dir"), storage()}),
                  1);
        EXPECT_TRUE(p.output().contains(QStringLiteral("Invalid '--listen' option: the host \"no-such-host.invalid\"")))
            << p.output().toStdString();
        EXPECT_FALSE(QDir(storage()).exists());
    }
    ServerProcess p(dataHome());
    // Needs the IPv6 loopback on this machine; the server prints the bound address without the
    // brackets.
    p.start({QStringLiteral("--listen"), QStringLiteral("[::1]:0"), QStringLiteral("--storage-dir"), storage()});
    EXPECT_TRUE(p.waitForOutput(QStringLiteral("Successfully bound to ::1:"))) << p.output().toStdString();
    EXPECT_EQ(p.terminate(), 0);
}

// A start whose port is taken ends in order with exit code 1 and says so; an
// administrator command given with it is stored and said to be, never said
// done and then lost.
TEST_F(ServerProcessTest, AStartThatCannotListenEndsInOrderKeepingWhatItSaidStored)
{
    QTcpServer holder;
    // The holder keeps this port bound for the whole test, so each start below finds it taken.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QStringList onTakenPort = {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(holder.serverPort()),
                                     QStringLiteral("--storage-dir"), storage()};
    const QString database = storage() + QStringLiteral("/talmex_server_database_v9.db");
    const auto hashOf = [](const QByteArray& password) {
        return QString::fromLatin1(QCryptographicHash::hash(password, QCryptographicHash::Sha1).toHex());
    };
    // command is the administrator option, password its value, and saidDone the text the server
    // prints once that command is stored.
    struct Case {
        const char* command;
        const char* password;
        const char* saidDone;
    };
    const Case cases[] = {
        {"--create-admin", "Plumbo1!", "Admin account created. Username: admin"},
        {"--change-password", "N3w-secret", "Successfully updated password of user: admin"},
    };
    // The order matters: --create-admin runs first and makes "admin", which --change-password then
    // needs to find.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run(onTakenPort + QStringList{QString::fromLatin1(c.command), QStringLiteral("--username"),
                                                 QStringLiteral("admin"), QStringLiteral("--password"),
                                                 QString::fromLatin1(c.password)}),
                  1);
        const QString output = p.output();
        const QStringList lines = output.split(QLatin1Char('\n'));
        // The CRITICAL level and the message must share one line, as in the administrator test
        // above.
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral(" CRITICAL ")) && line.contains(QStringLiteral("The server cannot start"));
        })) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromLatin1(c.saidDone))) << output.toStdString();
        // The stored hash matches this case's password: the new admin after the first case, the
        // changed password after the second. So what the server said it did was in fact kept, even
        // though it never listened.
        EXPECT_EQ(sqlValue(database, QStringLiteral("SELECT PASSWORD_HASH FROM USER WHERE USER_NAME = 'admin'")),
                  hashOf(c.password));
    }
}

// The default accounts must change their passwords at the first log-in;
// --change-password sets a password but leaves that duty, and says so.
TEST_F(ServerProcessTest, ChangePasswordOfADefaultAccountSaysTheChangeIsStillDue)
{
    {
        // A first start on an empty storage makes the default accounts, and its warning line names
        // them; this is what makes "admin" a default account here.
        ServerProcess first(dataHome());
        first.start(serverArgs());
        ASSERT_TRUE(first.waitForOutput(QStringLiteral("Default accounts"))) << first.output().toStdString();
        EXPECT_EQ(first.terminate(), 0);
    }
    ServerProcess p(dataHome());
    p.start(serverArgs() + QStringList{QStringLiteral("--change-password"), QStringLiteral("--username"),
                                       QStringLiteral("admin"), QStringLiteral("--password"), QStringLiteral("N3w-secret")});
    ASSERT_TRUE(p.waitForOutput(QStringLiteral("Successfully updated password of user: admin"))) << p.output().toStdString();
    // The reminder comes after the success line; waitForOutput polls again until it appears or the
    // wait runs out.
    EXPECT_TRUE(p.waitForOutput(QStringLiteral("The user admin must still change the password at the next log-in, from a "
                                               "desktop or mobile client; until then the web API refuses the account.")))
        << p.output().toStdString();
    EXPECT_EQ(p.terminate(), 0);
}

// A log folder that cannot take the log files, or a web session time-out
// that would end every session at once, ends start-up with exit code 1 and
// says why, before anything else is done.
TEST_F(ServerProcessTest, UnusableLogFolderOrWebSessionTimeoutRefusesToStart)
{
    QFile file(m_dir.filePath(QStringLiteral("file")));
    // An empty regular file named "file" serves both as a log folder that is not a folder and as a
    // folder that cannot hold a sub-folder.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A folder nobody may write: bits that bind an ordinary user, and for
    // root (who passes them) a read-only mount.
    const QString readOnly = m_dir.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    bool haveReadOnly = false;
    // As an ordinary user the read and execute bits alone forbid writing. Root ignores these bits,
    // so a read-only tmpfs is mounted instead; if mounting is not permitted, haveReadOnly stays
    // false.
    if (::geteuid() != 0) {
        haveReadOnly = QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else {
        haveReadOnly = QProcess::execute(QStringLiteral("mount"),
                                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("ro,size=64k"), QStringLiteral("tmpfs"), readOnly})
            == 0;
    }
    // Runs however the test ends: the mount is detached lazily only if this test made it as root,
    // and write permission is given back so the temporary folder can be removed.
    const auto unmount = qScopeGuard([&] {
        if (::geteuid() == 0 && haveReadOnly)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), readOnly});
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });

    // label names each case in the trace, extra holds the options added to the usual ones,
    // expected is a fragment the output must contain, and needsReadOnly marks the case that needs
    // the folder made above.
    const struct {
        const char* label;
        QStringList extra;
        QString expected;
        bool needsReadOnly;
    } cases[] = {
        {"log folder is a regular file",
         {QStringLiteral("--log-dir"), m_dir.filePath(QStringLiteral("file"))},
         QStringLiteral("Cannot use the log folder ") + m_dir.filePath(QStringLiteral("file")) + QStringLiteral(": it is not a folder."),
         false},
        {"log folder below a regular file",
         {QStringLiteral("--log-dir"), m_dir.filePath(QStringLiteral("file/logs"))},
         QStringLiteral("Cannot create the log folder ") + m_dir.filePath(QStringLiteral("file/logs")) + QStringLiteral("."),
         false},
        // The new folder made on the way to a name too long is taken back.
        {"log folder name too long below a new folder",
         {QStringLiteral("--log-dir"), m_dir.filePath(QStringLiteral("new/")) + QString(300, u'x')},
         QStringLiteral("Cannot create the log folder ") + m_dir.filePath(QStringLiteral("new/")) + QString(300, u'x')
             + QStringLiteral("."),
         false},
        {"log folder not writable",
         {QStringLiteral("--log-dir"), readOnly},
         QStringLiteral("Cannot write in the log folder ") + readOnly + QStringLiteral(": "),
         true},
        {"web session time-out 0",
         {QStringLiteral("--web-api-session-timeout"), QStringLiteral("0")},
         QStringLiteral("The '--web-api-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected."),
         false},
        {"web session time-out negative",
         {QStringLiteral("--web-api-session-timeout"), QStringLiteral("-1")},
         QStringLiteral("The '--web-api-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected."),
         false},
        {"mobile session time-out 0",
         {QStringLiteral("--mobile-session-timeout"), QStringLiteral("0")},
         QStringLiteral("The '--mobile-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected."),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without a read-only folder this case is counted as a failure, not skipped, so a missing
        // check cannot pass unseen.
        if (c.needsReadOnly && !haveReadOnly) {
            ADD_FAILURE() << "no read-only folder could be made here";
            continue;
        }
        // Emptied before every case so that the check below shows that this case, and not an
        // earlier one, made nothing in the per-user folder.
        QDir(dataHome()).removeRecursively();
        ServerProcess p(dataHome());
        EXPECT_EQ(p.run(serverArgs() + c.extra), 1);
        const QString output = p.output();
        EXPECT_TRUE(output.contains(c.expected)) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Successfully bound"))) << output.toStdString();
        // Refused before the storage folder is touched, and nothing (no log
        // file, no folder) was made in the per-user folder instead.
        EXPECT_FALSE(QDir(storage()).exists());
        EXPECT_FALSE(QDir(m_dir.filePath(QStringLiteral("new"))).exists());
        // On failure the message lists whatever the server left in the per-user folder.
        EXPECT_FALSE(QDir(dataHome()).exists()) << QDir(dataHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }
}

// With a log folder the logs go there, and the console names no other one:
// the per-user folder is not made.
TEST_F(ServerProcessTest, ALogFolderTakesTheLogsAndNoOtherIsNamedOrMade)
{
    const QString logDir = m_dir.filePath(QStringLiteral("logs"));
    ServerProcess p(dataHome());
    p.start(serverArgs() << QStringLiteral("--log-dir") << logDir);
    EXPECT_TRUE(p.waitForOutput(QStringLiteral("Successfully bound"))) << p.output().toStdString();
    EXPECT_EQ(p.terminate(), 0) << p.output().toStdString();
    const QString output = p.output();
    // The expected text has two spaces before the quote, as the server prints it; the quote opens
    // the path.
    EXPECT_TRUE(output.contains(QStringLiteral("Current Logs directory:  \"") + logDir)) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("Current Logs directory:")), 1) << output.toStdString();
    // The log folder that would be used under the XDG data home when no --log-dir is given must
    // not be made.
    EXPECT_FALSE(QDir(dataHome() + QStringLiteral("/Talmex/Talmex Server/logs")).exists());
    EXPECT_FALSE(QDir(logDir).entryList({QStringLiteral("*.log")}, QDir::Files).isEmpty());
}

// The largest cap of connections that have not logged in starts a server
// like any other (no arithmetic on it overflows), and it quits in order.
TEST_F(ServerProcessTest, TheLargestAnonymousConnectionCapStartsTheServer)
{
    ServerProcess p(dataHome());
    // 2147483647 is the largest 32-bit signed int; any addition to it in the server would
    // overflow.
    p.start(serverArgs() << QStringLiteral("--max-anonymous-connections-per-address") << QStringLiteral("2147483647"));
    EXPECT_TRUE(p.waitForOutput(QStringLiteral("Successfully bound"))) << p.output().toStdString();
    EXPECT_EQ(p.terminate(), 0) << p.output().toStdString();
    // "runtime error" is how the undefined behaviour sanitizer reports, for example, a signed
    // overflow, so its absence shows that none was reported in a sanitized build.
    EXPECT_FALSE(p.output().contains(QStringLiteral("runtime error"))) << p.output().toStdString();
}

TEST_F(ServerProcessTest, UnreadableDatabaseEndsStartUpWithExitCode1)
{
    ASSERT_TRUE(QDir().mkpath(storage()));
    QFile junk(storage() + QStringLiteral("/talmex_server_database_v9.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' do not make a valid SQLite file header, so opening the database fails.
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    ServerProcess p(dataHome());
    EXPECT_EQ(p.run(serverArgs()), 1);
    EXPECT_TRUE(p.output().contains(QStringLiteral("CRITICAL"))) << p.output().toStdString();
    // Even a failed open must remove the lock file the start made, or it would be seen as a held
    // lock.
    EXPECT_FALSE(QFile::exists(lockFile()));
}

// Another process (here the sqlite3 command) keeps the database file locked:
// start-up waits a bounded time, then ends with exit code 1 and says so.
TEST_F(ServerProcessTest, ADatabaseLockedByAnotherProcessEndsStartUpAfterABoundedWait)
{
    const QString database = storage() + QStringLiteral("/talmex_server_database_v9.db");
    {
        // A full start and quit first, so the database file exists before another process locks
        // it.
        ServerProcess first(dataHome());
        first.start(serverArgs());
        ASSERT_TRUE(first.waitForOutput(QStringLiteral("Version:")));
        ASSERT_EQ(first.terminate(), 0);
    }
    QProcess holder;
    holder.start(QStringLiteral("sqlite3"), {database});
    // BEGIN EXCLUSIVE takes the file lock; the SELECT prints "held" only after that statement has
    // run, so its output shows that the lock is in place.
    holder.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    ASSERT_TRUE(test_support::waitUntil([&] {
        holder.waitForReadyRead(100);
        // peek() reads the output without consuming it, so each poll sees everything printed so
        // far.
        return holder.peek(64).contains("held");
    }));

    QElapsedTimer clock;
    clock.start();
    ServerProcess p(dataHome());
    EXPECT_EQ(p.run(serverArgs()), 1);
    // The server must give up on its own in under 30 seconds rather than wait for the lock without
    // end.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(p.output().contains(QStringLiteral("The database file is locked by another process: ") + database))
        << p.output().toStdString();
    EXPECT_FALSE(QFile::exists(lockFile()));

    // Releases the lock and ends sqlite3; closing the write channel sends end-of-input so the
    // command cannot wait for more.
    holder.write("ROLLBACK;\n.quit\n");
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(10000));
}

namespace {

// A tmpfs of a few pages mounted for one test; unmounted at the end.
class SmallTmpfs {
public:
    // Mounting needs privileges; when it fails, isMounted() is false and the test that uses it is
    // skipped, not failed.
    SmallTmpfs(const QString& mountPoint, const QString& size) : m_mountPoint(mountPoint)
    {
        QDir().mkpath(mountPoint);
        m_isMounted = QProcess::execute(QStringLiteral("mount"),
                                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                         QStringLiteral("size=") + size, QStringLiteral("tmpfs"), mountPoint})
            == 0;
    }
    ~SmallTmpfs()
    {
        // Detached lazily, and only if this object mounted it, so a busy mount point does not
        // block the end of the test.
        if (m_isMounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }
    bool isMounted() const { return m_isMounted; }
    // Writes a file until the device is full.
    void fill() const
    {
        QFile filler(m_mountPoint + QStringLiteral("/filler"));
        // If the file cannot be opened, nothing is written and the device is not filled.
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'x');
        // Writes 4096-byte blocks until a write comes up short or a flush fails, which on a tmpfs
        // of a fixed size means it is full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

private:
    QString m_mountPoint;
    bool m_isMounted = false;
};

} // namespace

// No space for the lock file is no space, not another process.
TEST_F(ServerProcessTest, AFullDiskAtStartUpIsReportedAsSuch)
{
    const QString full = m_dir.filePath(QStringLiteral("full"));
    // 256k is small enough to fill in a moment; the mount point itself then serves as the storage
    // folder, which already exists.
    SmallTmpfs tmpfs(full, QStringLiteral("256k"));
    if (!tmpfs.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    tmpfs.fill();
    ServerProcess p(dataHome());
    EXPECT_EQ(p.run({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"), full}),
              1);
    const QString output = p.output();
    // A failed write of the lock file must not be taken for a lock held by another process.
    EXPECT_FALSE(output.contains(QStringLiteral("Database is locked by another process."))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Cannot write the database lock file: no space left on the device of ")
                                + full))
        << output.toStdString();
}

TEST_F(ServerProcessTest, CloudModeStartsTheControlChannel)
{
    // Nobody listens on the control port: the channel keeps trying, and the
    // process still quits in order.
    ServerProcess p(dataHome());
    // Port 1 on the loopback address is expected to have no listener, so the control channel
    // cannot connect and keeps trying.
    p.start(serverArgs() + QStringList{QStringLiteral("--cloud"), QStringLiteral("--control-server"),
                                       QStringLiteral("127.0.0.1:1")});
    ASSERT_TRUE(p.waitForOutput(QStringLiteral("No control server CA file"))) << p.output().toStdString();
    // The missing CA file is looked for in the storage folder, and the message names its full path
    // there.
    EXPECT_TRUE(p.output().contains(storage() + QStringLiteral("/control_server_ca.pem"))) << p.output().toStdString();
    // The channel is still trying when SIGTERM arrives; the quit must still be in order, with exit
    // code 0.
    EXPECT_EQ(p.terminate(), 0);
}
