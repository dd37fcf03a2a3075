/*
 * Checks the pool of open attachment files that reads and appends share. It covers one handle per
 * attachment and reopening for writing when an append finds a read-only handle. It also covers
 * release after five seconds without use, closing when the store is destroyed, and never serving
 * bytes the store has replaced or removed. The fixture swaps the timer context's clock for a
 * counter that advance() moves, then waits a few real ticks so the idle check can run.
 */
#include "StoreFixture.h"

#include "TestUtil.h"
#include "attachment_file_storage_impl/AttachmentFile.h"
#include "attachment_file_storage_impl/AttachmentFilePool.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "prime/GreenTimerContext.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <atomic>
#include <limits>

namespace {

// The fake clock's milliseconds, read through the clock function set in SetUp and moved by
// advance().
std::atomic<qint64> g_poolTestMillis {1'000'000};

} // namespace

// The pool's idle close runs on the thread's timer context, whose clock the
// tests move by hand.
class PooledFileTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // The clock is installed before the fixture creates the store, so the pool's timing uses
        // it from the start.
        GreenTimerContext::setClockForTests([] { return g_poolTestMillis.load(); });
        StoreFixture::SetUp();
    }
    void TearDown() override
    {
        StoreFixture::TearDown();
        // Restored only after the store is gone, so no later test runs on the fake clock.
        GreenTimerContext::setClockForTests(nullptr);
    }

    attachment_file_storage_impl::AttachmentFilePool* pool() const { return m_storage->attachmentFilePool(); }
    attachment_file_storage_impl::AttachmentFile* pooled(qint64 attachmentId) const
    {
        return pool()->existingAttachmentFile(attachmentId);
    }
    // Moves the clock and lets the timer context tick.
    void advance(qint64 millis)
    {
        g_poolTestMillis += millis;
        // Three real ticks of waiting give the timer context time to act on the moved clock.
        const qint64 until = QDateTime::currentMSecsSinceEpoch() + 3 * GreenTimerContext::kTickMillis;
        test_support::waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() >= until; });
    }
};

TEST_F(PooledFileTest, ReadsAtAnyOffsetGiveAtMostTheBytesThatAreThere)
{
    ASSERT_TRUE(m_storage->writeWholeFile(1, "abcdefgh"));
    struct Case {
        qint64 offset;
        int length;
        bool ok;
        QByteArray bytes;
    };
    // Reads past the end succeed with fewer or no bytes, e.g. offset 6 and length 10 on 8 bytes
    // give "gh". Only a negative offset or length fails, and it leaves the output untouched.
    const QList<Case> cases = {
        {0, 3, true, "abc"},
        {6, 10, true, "gh"},
        {8, 4, true, ""},
        {20, 4, true, ""},
        {0, 0, true, ""},
        // A client's length far beyond the file reads what is there.
        {2, std::numeric_limits<int>::max(), true, "cdefgh"},
        {-1, 4, false, "untouched"},
        {0, -1, false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("offset %1 length %2").arg(c.offset).arg(c.length).toStdString());
        QByteArray out = "untouched";
        EXPECT_EQ(m_storage->readChunk(1, c.offset, c.length, &out), c.ok);
        EXPECT_EQ(out, c.bytes);
    }
    // All of these reads went through one pooled handle.
    EXPECT_EQ(pool()->count(), 1);
}

TEST_F(PooledFileTest, ReadOfAMissingFileFailsAndCreatesNothing)
{
    QByteArray out = "untouched";
    EXPECT_FALSE(m_storage->readChunk(1, 0, 4, &out));
    EXPECT_EQ(out, "untouched");
    // A failed read creates no file.
    EXPECT_FALSE(QFileInfo::exists(m_storage->filePath(1)));
}

TEST_F(PooledFileTest, OneHandlePerAttachmentIsSharedByItsReadsAndAppends)
{
    addUploadingAttachment(1, "abcdefgh");
    ASSERT_EQ(append(1, 0, "abc", 8), nameOf(AppendAttachmentChunkError::Ok));
    auto* file = pooled(1);
    ASSERT_NE(file, nullptr);
    // The upload's append opened the handle for writing.
    EXPECT_TRUE(file->openMode().testFlag(QIODevice::WriteOnly));

    // A download of the partial file reads through the same open handle.
    QByteArray out;
    // Offset 1 with length 10 on the 3 written bytes gives "bc".
    EXPECT_TRUE(m_storage->readChunk(1, 1, 10, &out));
    EXPECT_EQ(out, "bc");
    EXPECT_EQ(pooled(1), file);
    EXPECT_EQ(append(1, 3, "de", 8), nameOf(AppendAttachmentChunkError::Ok));
    EXPECT_EQ(pooled(1), file);
    EXPECT_EQ(pool()->count(), 1);
    EXPECT_EQ(fileContent(1), "abcde");
}

TEST_F(PooledFileTest, AppendReopensAHandleThatAReadOpenedReadOnly)
{
    addUploadingAttachment(1, "abcdefgh");
    ASSERT_TRUE(m_storage->writeWholeFile(1, "abc"));
    QByteArray out;
    ASSERT_TRUE(m_storage->readChunk(1, 0, 3, &out));
    // The read opened the handle read-only.
    ASSERT_EQ(pooled(1)->openMode() & QIODevice::ReadWrite, QIODevice::ReadOnly);

    // The append reopens the handle writable instead of failing, as the new mode and the content
    // show.
    EXPECT_EQ(append(1, 3, "def", 8), nameOf(AppendAttachmentChunkError::Ok));
    EXPECT_TRUE(pooled(1)->openMode().testFlag(QIODevice::WriteOnly));
    EXPECT_EQ(fileContent(1), "abcdef");
}

TEST_F(PooledFileTest, IdleHandleLeavesThePoolAfterFiveSecondsAndUseKeepsItOpen)
{
    ASSERT_TRUE(m_storage->writeWholeFile(1, "abcdefgh"));
    QByteArray out;
    ASSERT_TRUE(m_storage->readChunk(1, 0, 1, &out));
    QPointer<attachment_file_storage_impl::AttachmentFile> file = pooled(1);
    ASSERT_TRUE(file && file->isOpen());

    // Each use restarts the 5 s window.
    advance(4000);
    ASSERT_TRUE(m_storage->readChunk(1, 1, 1, &out));
    advance(4000);
    ASSERT_TRUE(file);
    ASSERT_EQ(pooled(1), file.data());
    EXPECT_TRUE(file->isOpen());

    advance(1100);
    EXPECT_EQ(pool()->count(), 0);
    // The pool drops the handle at once, but the object is deleted later, so the test waits for
    // the pointer to clear instead of checking it at once.
    EXPECT_TRUE(test_support::waitUntil([&] { return file.isNull(); }, 2000));

    // The next use opens a new handle.
    ASSERT_TRUE(m_storage->readChunk(1, 2, 1, &out));
    EXPECT_EQ(out, "c");
    EXPECT_EQ(pool()->count(), 1);
}

TEST_F(PooledFileTest, UnusedObjectLeavesEvenWhenItsFileNeverOpened)
{
    QByteArray out;
    // Even a failed read leaves an object in the pool for id 1, and the idle timeout removes it.
    EXPECT_FALSE(m_storage->readChunk(1, 0, 1, &out));
    EXPECT_EQ(pool()->count(), 1);
    advance(5100);
    EXPECT_EQ(pool()->count(), 0);
}

TEST_F(PooledFileTest, OffsetRuleFollowsTheFileOnDiskWhenAnotherWriterGrowsIt)
{
    addUploadingAttachment(1, "abcdefgh");
    ASSERT_EQ(append(1, 0, "abc", 8), nameOf(AppendAttachmentChunkError::Ok));
    // Something else grows the file behind the pooled handle's back.
    QFile other(m_storage->filePath(1));
    ASSERT_TRUE(other.open(QIODevice::Append));
    const QPointer<attachment_file_storage_impl::AttachmentFile> file = pooled(1);
    ASSERT_TRUE(file);
    // The pooled handle writes "de" at 3, making 5 bytes, and then the other handle appends 4
    // more.
    ASSERT_EQ(append(1, 3, "de", 8), nameOf(AppendAttachmentChunkError::Ok));
    other.write("XYZW");
    other.close();
    // 9 bytes now: the offset rule refuses, nothing is written.
    EXPECT_EQ(append(1, 5, "fgh", 8), nameOf(AppendAttachmentChunkError::WrongChunkOffsetError));
    EXPECT_EQ(fileContent(1), "abcdeXYZW");
    // The refusal keeps the same pooled handle.
    EXPECT_EQ(pooled(1), file.data());
}

TEST_F(PooledFileTest, DestroyingTheStoreClosesThePooledHandles)
{
    addUploadingAttachment(1, "abcdefgh");
    ASSERT_EQ(append(1, 0, "abc", 8), nameOf(AppendAttachmentChunkError::Ok));
    const QPointer<attachment_file_storage_impl::AttachmentFile> file = pooled(1);
    ASSERT_TRUE(file);
    // Deleting the store deletes its pooled objects with it.
    delete m_storage;
    m_storage = nullptr;
    EXPECT_TRUE(file.isNull());
}

TEST_F(PooledFileTest, FileReplacedOrRemovedByTheStoreIsNotServedFromAnOldHandle)
{
    // A download's handle, then the whole file is written anew.
    ASSERT_TRUE(m_storage->writeWholeFile(1, "old bytes"));
    QByteArray out;
    ASSERT_TRUE(m_storage->readChunk(1, 0, 100, &out));
    ASSERT_TRUE(m_storage->writeWholeFile(1, "new bytes"));
    ASSERT_TRUE(m_storage->readChunk(1, 0, 100, &out));
    // The read after the rewrite returns the new bytes, not those of the handle opened before it.
    EXPECT_EQ(out, "new bytes");

    // An upload's handle, then the file is written anew: later chunks reach
    // the file that is on disk, not the one it replaced.
    addUploadingAttachment(2, "abcdefgh");
    ASSERT_EQ(append(2, 0, "abc", 8), nameOf(AppendAttachmentChunkError::Ok));
    // The rewrite puts the same 3 bytes back, so the next chunk at offset 3 is accepted and lands
    // in the new file.
    ASSERT_TRUE(m_storage->writeWholeFile(2, "abc"));
    EXPECT_EQ(append(2, 3, "de", 8), nameOf(AppendAttachmentChunkError::Ok));
    EXPECT_EQ(fileContent(2), "abcde");

    // A removed file cannot be read any more.
    ASSERT_TRUE(m_storage->writeWholeFile(3, "gone soon"));
    ASSERT_TRUE(m_storage->readChunk(3, 0, 100, &out));
    ASSERT_TRUE(m_storage->deleteFile(3));
    out = "untouched";
    // After the deletion the read fails and leaves the output untouched, although a handle for id
    // 3 was pooled by the earlier read.
    EXPECT_FALSE(m_storage->readChunk(3, 0, 100, &out));
    EXPECT_EQ(out, "untouched");
}
