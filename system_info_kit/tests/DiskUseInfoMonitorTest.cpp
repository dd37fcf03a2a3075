/*
 * Tests disk sampling against a temporary tree of regular, hidden and symlinked files. It covers
 * what sample() counts for directories, files and missing paths, and how monitors share one worker
 * per exact path. It also checks that monitors follow a file's deletion and re-creation, and that
 * a monitor created while an old worker awaits deletion gets a new worker.
 */
#include "DiskUseInfo.h"
#include "DiskUseInfoMonitor.h"
#include "impl/DiskUseInfoWorker.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using system_info_kit_impl::DiskUseInfoWorker;

namespace {

// An ASSERT inside a void helper ends only this helper, not the calling test.
void writeFile(const QString& path, qsizetype size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(size, 'x')), size);
}

// Finds workers the same way findOrCreate does, so workers with a cleared name are not counted.
QList<DiskUseInfoWorker*> workers()
{
    return QCoreApplication::instance()->findChildren<DiskUseInfoWorker*>(QStringLiteral("DiskUseInfoWorker"),
                                                                          Qt::FindDirectChildrenOnly);
}

class DiskUseInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        ASSERT_TRUE(QDir(m_root).mkpath(QStringLiteral("sub/deeper")));
        ASSERT_TRUE(QDir(m_root).mkpath(QStringLiteral(".hiddenDir")));
        writeFile(m_root + QStringLiteral("/a.bin"), 100);
        writeFile(m_root + QStringLiteral("/sub/b.bin"), 20);
        writeFile(m_root + QStringLiteral("/sub/deeper/c.bin"), 3);
        // The hidden file, the hidden directory and the two symlinks below all fall outside the
        // 123 bytes that the directory sample counts.
        writeFile(m_root + QStringLiteral("/.hidden"), 1000);
        writeFile(m_root + QStringLiteral("/.hiddenDir/d.bin"), 5000);
        ASSERT_TRUE(QFile::link(m_root + QStringLiteral("/a.bin"), m_root + QStringLiteral("/link.bin")));
        ASSERT_TRUE(QFile::link(m_root + QStringLiteral("/sub"), m_root + QStringLiteral("/linkDir")));
    }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(DiskUseInfoTest, SampleCountsRegularVisibleFilesOnly)
{
    const auto never = [] { return false; };
    const DiskUseInfo dir = DiskUseInfoWorker::sample(m_root, never);
    ASSERT_FALSE(dir.isNull());
    EXPECT_EQ(dir.path(), m_root);
    // 100 + 20 + 3 from a.bin, sub/b.bin and sub/deeper/c.bin.
    EXPECT_EQ(dir.usedDiskSpaceInBytes(), 123);
    const QStorageInfo volume(m_root);
    EXPECT_EQ(dir.totalDiskSpaceInBytes(), volume.bytesTotal());
    EXPECT_GT(dir.totalDiskSpaceInBytes(), 0);
    EXPECT_GE(dir.freeDiskSpaceInBytes(), 0);
    EXPECT_LE(dir.freeDiskSpaceInBytes(), dir.totalDiskSpaceInBytes());

    EXPECT_EQ(DiskUseInfoWorker::sample(m_root + QStringLiteral("/sub/b.bin"), never).usedDiskSpaceInBytes(), 20);
    // The dotted path resolves back to the root directory, and it must still give a non-null
    // sample.
    const DiskUseInfo empty = DiskUseInfoWorker::sample(m_root + QStringLiteral("/sub/deeper/../../.hiddenDir/.."), never);
    EXPECT_FALSE(empty.isNull());
    ASSERT_TRUE(QDir(m_root).mkdir(QStringLiteral("empty")));
    const DiskUseInfo emptyDir = DiskUseInfoWorker::sample(m_root + QStringLiteral("/empty"), never);
    EXPECT_FALSE(emptyDir.isNull());
    EXPECT_EQ(emptyDir.usedDiskSpaceInBytes(), 0);

    // A missing path gives a default sample: null, with an empty path and zero totals.
    const DiskUseInfo missing = DiskUseInfoWorker::sample(m_root + QStringLiteral("/missing"), never);
    EXPECT_TRUE(missing.isNull());
    EXPECT_TRUE(missing.path().isEmpty());
    EXPECT_EQ(missing.totalDiskSpaceInBytes(), 0);
}

TEST_F(DiskUseInfoTest, MonitorFollowsFileAndWorkersAreSharedPerPath)
{
    ASSERT_TRUE(workers().isEmpty());
    const QString file = m_root + QStringLiteral("/a.bin");
    std::unique_ptr<DiskUseInfoMonitor> first(DiskUseInfoMonitor::create(file, nullptr));
    std::unique_ptr<DiskUseInfoMonitor> second(DiskUseInfoMonitor::create(file, nullptr));
    // Paths are compared exactly, so A.bin gets a worker of its own: two workers serve the three
    // monitors.
    std::unique_ptr<DiskUseInfoMonitor> otherCase(
        DiskUseInfoMonitor::create(m_root + QStringLiteral("/A.bin"), nullptr));
    EXPECT_EQ(first->path(), file);
    EXPECT_EQ(workers().size(), 2);
    EXPECT_TRUE(first->diskUseInfo().isNull());

    int changedCount = 0;
    QObject::connect(first.get(), &DiskUseInfoMonitor::changed, [&] { ++changedCount; });
    ASSERT_TRUE(test_support::waitUntil([&] { return changedCount >= 1; }));
    EXPECT_EQ(first->diskUseInfo().usedDiskSpaceInBytes(), 100);
    EXPECT_EQ(first->diskUseInfo().path(), file);
    ASSERT_TRUE(test_support::waitUntil([&] { return !second->diskUseInfo().isNull(); }));
    // Expects a case-sensitive file system, where A.bin names nothing and its samples stay null.
    ASSERT_TRUE(test_support::waitUntil([&] { return otherCase->diskUseInfo().isNull() && changedCount >= 1; }));

    // Deleted: samples become null; back again: they resume.
    ASSERT_TRUE(QFile::remove(file));
    // Removing the file shows as a null sample; re-creating it with 7 bytes shows as a used size
    // of 7.
    ASSERT_TRUE(test_support::waitUntil([&] { return first->diskUseInfo().isNull(); }));
    writeFile(file, 7);
    ASSERT_TRUE(test_support::waitUntil([&] { return first->diskUseInfo().usedDiskSpaceInBytes() == 7; }));

    // The last monitor of a path stops and deletes its worker.
    otherCase.reset();
    // The otherCase worker goes once its state check and deferred deletion have run.
    ASSERT_TRUE(test_support::waitUntil([&] { return workers().size() == 1; }));
    first.reset();
    QCoreApplication::processEvents();
    // second still listens, so removing first must leave the shared worker alive.
    EXPECT_EQ(workers().size(), 1);
    // The QPointer turns null when the worker's deferred deletion completes.
    QPointer<DiskUseInfoWorker> worker = workers().value(0);
    second.reset();
    ASSERT_TRUE(test_support::waitUntil([&] { return worker.isNull(); }));
    EXPECT_TRUE(workers().isEmpty());
}

TEST_F(DiskUseInfoTest, MonitorCreatedWhileOldWorkerIsBeingDeletedGetsItsOwn)
{
    std::unique_ptr<DiskUseInfoMonitor> old(DiskUseInfoMonitor::create(m_root, nullptr));
    QPointer<DiskUseInfoWorker> oldWorker = workers().value(0);
    old.reset();
    // Posted after the worker's state check and before the deferred deletion
    // that the check schedules: the new monitor arrives in between.
    std::unique_ptr<DiskUseInfoMonitor> fresh;
    QTimer::singleShot(0, [&] {
        // The old worker must already be stopped, yet still exist, when the new monitor is
        // created.
        ASSERT_FALSE(oldWorker->isRunning());
        fresh.reset(DiskUseInfoMonitor::create(m_root, nullptr));
    });
    ASSERT_TRUE(test_support::waitUntil([&] { return fresh != nullptr; }));
    int changedCount = 0;
    QObject::connect(fresh.get(), &DiskUseInfoMonitor::changed, [&] { ++changedCount; });
    ASSERT_TRUE(test_support::waitUntil([&] { return oldWorker.isNull(); }));
    // The new monitor is served by a live worker of its own.
    ASSERT_EQ(workers().size(), 1);
    // The only worker left is the new one; the old one was not reused because its object name had
    // been cleared.
    EXPECT_TRUE(workers().first()->isRunning());
    ASSERT_TRUE(test_support::waitUntil([&] { return changedCount >= 1; }));
    // The fresh worker's directory sample sees the same 123 bytes as sample() above.
    EXPECT_EQ(fresh->diskUseInfo().usedDiskSpaceInBytes(), 123);
    fresh.reset();
    // With its last monitor gone, the fresh worker deletes itself too.
    EXPECT_TRUE(test_support::waitUntil([&] { return workers().isEmpty(); }));
}

} // namespace
