/*
 * Tests FileUtil's whole-file reading and writing, and the raising of the open-file limit, against
 * files in a temporary folder. Reads must handle empty and large binary files, and a missing file
 * must log a warning and leave the output alone. Writes must replace old content, and a write that
 * fails must keep the old file and leave no other files. The limit tests change process limits
 * with getrlimit/setrlimit and restore them before checking.
 */
#include "misc/FileUtil.h"

#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// A file that cannot be opened gives a marker string, so it never looks the same as an empty file.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

} // namespace

TEST(FileUtilTest, ReadsWholeFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath("empty");
    const QString big = dir.filePath("big");
    QByteArray bigContent;
    // Each byte is the low byte of i*7; 7 and 256 share no factor, so every value from 0 to 255
    // occurs.
    for (int i = 0; i < 50000; ++i)
        bigContent.append(char(i * 7));
    {
        // Both files close at the end of the block, so the data is on disk before it is read; the
        // empty file exists only because it was opened.
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        QFile b(big);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        ASSERT_EQ(b.write(bigContent), bigContent.size());
    }
    // Starting non-empty shows that reading an empty file clears the output.
    QByteArray out = "x";
    EXPECT_TRUE(FileUtil::readAll(empty, &out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(FileUtil::readAll(big, &out));
    EXPECT_EQ(out, bigContent);

    test_support::LogCapture log;
    // A failed read must not touch the output.
    out = "unchanged";
    EXPECT_FALSE(FileUtil::readAll(dir.filePath("missing"), &out));
    EXPECT_TRUE(log.contains("File does not exist:"));
    EXPECT_EQ(out, "unchanged");
}

TEST(FileUtilTest, WriteReplacesContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.bin");
    EXPECT_TRUE(FileUtil::writeAll(path, "first, longer content"));
    EXPECT_EQ(contentOf(path), "first, longer content");
    EXPECT_TRUE(FileUtil::writeAll(path, "second"));
    EXPECT_EQ(contentOf(path), "second");
    // An empty write still leaves a zero-length file.
    EXPECT_TRUE(FileUtil::writeAll(path, QByteArray()));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), 0);
    // No temporary files are left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"f.bin"}));
}

TEST(FileUtilTest, FailedWriteKeepsOldContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.bin");
    ASSERT_TRUE(FileUtil::writeAll(path, "old content"));

    test_support::LogCapture log;
    // A folder standing at the path cannot be replaced.
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(FileUtil::writeAll(folder, "data"));
    EXPECT_TRUE(log.contains("Cannot write file:"));
    // A missing parent folder is not created.
    log.clear();
    EXPECT_FALSE(FileUtil::writeAll(dir.filePath("no/such/f.bin"), "data"));
    EXPECT_TRUE(log.contains("Cannot write file:"));

    // A write that fails part way (here: the file-size limit of the process,
    // which holds even for root) leaves the old file untouched.
    log.clear();
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default a write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process; ignored, the
    // write fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // 4096 bytes is far below the 100000-byte write, so it fails part way.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = FileUtil::writeAll(path, QByteArray(100000, 'n'));
    // Limits and handler are restored before any check, so a failed expectation cannot leave them
    // changed.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(log.contains("Cannot write file:"));
    EXPECT_EQ(contentOf(path), "old content");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"f.bin"}));
}

TEST(FileUtilTest, RaiseOpenFileLimitLiftsSoftLimitToHardLimit)
{
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 256)
        GTEST_SKIP() << "hard limit of open files too low to lower the soft one";
    struct rlimit lowered = saved;
    lowered.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const qint64 raised = FileUtil::raiseOpenFileLimit();
    struct rlimit now {};
    // Read before restoring, which would overwrite the result.
    getrlimit(RLIMIT_NOFILE, &now);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    if (saved.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(raised, qint64(saved.rlim_max));
    }
}
