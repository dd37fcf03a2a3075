// Application objects one after another in one process (a child process, as
// the test's own application object lives for the whole run).

#include "TestUtil.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

TEST(ApplicationCycleTest, ProcessWideWorkersServeASecondApplicationObject)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const QByteArray content(300000, 'h');
    file.write(content);
    file.flush();
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();

    QProcess helper;
    helper.start(test_support::besideTestProgram(SYSTEM_INFO_KIT_APP_CYCLE_HELPER), {file.fileName()});
    ASSERT_TRUE(helper.waitForFinished(120000));
    const QByteArray errors = helper.readAllStandardError();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(helper.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(helper.readAllStandardOutput(), "round 1: " + digest + " sampled\nround 2: " + digest + " sampled\n")
        << errors.toStdString();
}
