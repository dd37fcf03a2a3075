/*
 * Checks what follows an upload's last chunk. The attachment is hashed and ends either ready for
 * download or in the mismatch state, and its file is kept either way. Further cases cover an empty
 * attachment completed by an empty first chunk and a last chunk sent again for a file that is
 * already whole. They also cover a file that cannot be hashed and an attachment deleted while it
 * is being hashed. Each case drives the store through the fixture's helpers and waits for the
 * final state before it looks at the file and the log.
 */
#include "StoreFixture.h"

#include "TestUtil.h"
#include "attachment_file_storage_impl/AttachmentChecksumCalculator.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "engine/AttachmentEngine.h"
#include "file_hash_calculator/FileHashCalculator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class ChecksumVerificationTest : public StoreFixture { };

TEST_F(ChecksumVerificationTest, CompletedUploadEndsReadyOrMismatchedWithTheFileKept)
{
    struct Case {
        const char* name;
        QByteArray content;
        QByteArray declaredChecksum; // null: the content's real SHA-1
        AttachmentState::Value verdict;
    };
    // The wrong checksums differ from the real one in value, in length, or by being empty but not
    // null. The last case sends a 100000-byte file as one chunk.
    const QList<Case> cases = {
        {"matching checksum", "hello attachment", QByteArray(), AttachmentState::ReadyForDownloadFromServerToClient},
        {"one byte of the checksum differs", "hello attachment",
         QByteArray::fromHex("0000000000000000000000000000000000000000"),
         AttachmentState::ChecksumVerificationOnServerSideMismatch},
        {"checksum of another length", "hello attachment", QByteArray("short"),
         AttachmentState::ChecksumVerificationOnServerSideMismatch},
        {"empty declared checksum", "x", QByteArray(""), AttachmentState::ChecksumVerificationOnServerSideMismatch},
        {"single-chunk file", QByteArray(100000, 'z'), QByteArray(),
         AttachmentState::ReadyForDownloadFromServerToClient},
    };
    // Each case gets its own id, 11 upward, so no case meets another case's row or file.
    qint64 attachmentId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++attachmentId;
        addUploadingAttachment(attachmentId, c.content, c.declaredChecksum);
        // Created inside the loop, so each case checks its own log lines.
        test_support::LogCapture log;
        // The whole content at offset 0 with its own size as the declared size completes the
        // upload in one append.
        ASSERT_EQ(append(attachmentId, 0, c.content, c.content.size()), nameOf(AppendAttachmentChunkError::Ok));
        ASSERT_TRUE(waitForVerdict(attachmentId));
        EXPECT_EQ(stateOf(attachmentId), nameOf(c.verdict));
        // Mismatch or not, the uploaded bytes stay on disk.
        EXPECT_EQ(fileContent(attachmentId), c.content);
        const bool isMismatch = c.verdict == AttachmentState::ChecksumVerificationOnServerSideMismatch;
        // Only a mismatch is logged, with the file name and its stored path, e.g.
        // "ChecksumVerificationOnServerSideMismatch:file12.bin:" followed by the path.
        EXPECT_EQ(log.contains(QStringLiteral("ChecksumVerificationOnServerSideMismatch:file%1.bin:").arg(attachmentId)
                               + m_storage->filePath(attachmentId)),
                  isMismatch);
    }
}

TEST_F(ChecksumVerificationTest, EmptyAttachmentIsCompleteWithItsFirstEmptyChunk)
{
    addUploadingAttachment(1, QByteArray(""));
    // With zero declared bytes, an empty chunk at offset 0 already completes the upload, and a
    // file exists afterwards although nothing was written into it.
    ASSERT_EQ(append(1, 0, QByteArray(), 0), nameOf(AppendAttachmentChunkError::Ok));
    ASSERT_TRUE(waitForVerdict(1));
    EXPECT_EQ(stateOf(1), nameOf(AttachmentState::ReadyForDownloadFromServerToClient));
    EXPECT_TRUE(QFileInfo(m_storage->filePath(1)).isFile());
}

// The server stopped after the last chunk was written but before its commit:
// the file is whole, the attachment still uploading. The client, without an
// answer, sends the last chunk again: the file is checked, not refused, and
// nothing is written twice. Any other chunk is still refused.
TEST_F(ChecksumVerificationTest, TheLastChunkSentAgainForAWholeFileGetsTheFileChecked)
{
    addUploadingAttachment(1, "abcdefgh");
    // The whole file is put on disk directly, as the crashed pass left it, without going through
    // the store.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m_storage->filePath(1)).absolutePath()));
    QFile file(m_storage->filePath(1));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abcdefgh");
    file.close();
    // Offset 3 with three bytes ends at 6, not at the declared 8, so it is no last chunk and is
    // refused. The attachment stays uploading.
    EXPECT_EQ(append(1, 3, "def", 8), nameOf(AppendAttachmentChunkError::WrongChunkOffsetError));
    EXPECT_EQ(stateOf(1), nameOf(AttachmentState::UploadFromClientToServerInProgress));
    // Offset 5 plus three bytes reaches exactly 8, so the chunk is accepted. The unchanged eight
    // bytes show it was not appended to the file.
    ASSERT_EQ(append(1, 5, "fgh", 8), nameOf(AppendAttachmentChunkError::Ok));
    ASSERT_TRUE(waitForVerdict(1));
    EXPECT_EQ(stateOf(1), nameOf(AttachmentState::ReadyForDownloadFromServerToClient));
    EXPECT_EQ(fileContent(1), "abcdefgh");
}

TEST_F(ChecksumVerificationTest, FileThatCannotBeHashedEndsInTheFailedStateNotInVerification)
{
    addUploadingAttachment(1, "abc");
    // The state is set by hand as if an upload had just completed, so the calculator can be
    // started with no file present.
    m_engine->attachmentEngine()->setAttachmentState(1, AttachmentState::ChecksumVerificationOnServerSideInProgress);
    test_support::LogCapture log;
    // No file at the attachment's path: the hasher reports NoSuchFileError.
    (new attachment_file_storage_impl::AttachmentChecksumCalculator(1, m_storage))->start();
    ASSERT_TRUE(waitForVerdict(1));
    // A hashing error ends in the failed state instead of leaving the attachment in verification.
    EXPECT_EQ(stateOf(1), nameOf(AttachmentState::ChecksumVerificationOnServerSideFailed));
    EXPECT_TRUE(log.contains(QStringLiteral("NoSuchFileError")));
}

TEST_F(ChecksumVerificationTest, AttachmentDeletedDuringHashingIsLoggedAndLeftAlone)
{
    addUploadingAttachment(1, "abc");
    ASSERT_EQ(append(1, 0, "abc", 3), nameOf(AppendAttachmentChunkError::Ok));
    test_support::LogCapture log;
    // Deleted right after the completing append: when hashing ends, the lookup of the attachment
    // finds nothing and logs it.
    m_engine->attachmentEngine()->deleteAttachment(1);
    EXPECT_TRUE(
        test_support::waitUntil([&] { return log.contains(QStringLiteral("Attachment not found by attachmentId=")); }));
    // The calculator and its hasher are released once the outcome is handled.
    EXPECT_TRUE(test_support::waitUntil([&] { return m_storage->findChildren<FileHashCalculator*>().isEmpty(); }));
}
