#include "support/StorageTestSupport.h"

#include "TestUtil.h"

#include "storage_api/UserDao.h"
#include "user/UserSet.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

using storage_test::SqlProbe;

// A writer killed with SIGKILL in the middle of its stream of passes leaves a
// file that opens cleanly and holds every committed pass whole, and no pass
// in part.
TEST(StorageCrashTest, KilledWriterLeavesOnlyWholePasses)
{
    constexpr int rowsPerPass = 25;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crash.db"));
    QProcess writer;
    writer.start(test_support::besideTestProgram(STORAGE_CRASH_WRITER_PATH), {path, QString::number(rowsPerPass)});
    ASSERT_TRUE(writer.waitForStarted());

    QList<int> reported;
    QByteArray output;
    while (reported.size() < 40) {
        ASSERT_TRUE(writer.waitForReadyRead(60000)) << "the writer stopped reporting";
        output += writer.readAllStandardOutput();
        reported.clear();
        for (const QRegularExpressionMatch& m :
             QRegularExpression(QStringLiteral("committed (\\d+)\n")).globalMatch(QString::fromLatin1(output)))
            reported.append(m.captured(1).toInt());
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    // Opening replays the journal; then every pass holds all its rows or none.
    storage_impl::StorageImpl storage(path);
    const UserSet users = storage.userDao()->selectAllUsers();
    QMap<int, int> rowsByPass;
    for (const User& user : users.users())
        ++rowsByPass[int(user.createdUtcMillis())];
    for (auto it = rowsByPass.cbegin(); it != rowsByPass.cend(); ++it)
        EXPECT_EQ(it.value(), rowsPerPass) << "pass " << it.key() << " is half there";
    for (int pass : reported)
        EXPECT_EQ(rowsByPass.value(pass), rowsPerPass) << "reported pass " << pass << " was lost";
    // Passes are committed in order: no gaps.
    const QList<int> passes = rowsByPass.keys();
    ASSERT_FALSE(passes.isEmpty());
    EXPECT_EQ(passes.last() - passes.first() + 1, passes.size());
    // The id counter went on with the rows it handed out.
    const qint64 maxId = users.users().last().userId();
    EXPECT_GT(storage.userDao()->nextUserId(), maxId);
    SqlProbe probe(path);
    EXPECT_EQ(probe.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}
