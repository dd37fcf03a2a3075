/*
 * Checks the rules an uploaded chunk must meet and what the store does with it. A chunk must start
 * exactly at the file's current end and must not pass the declared size. Each accepted chunk is
 * readable on disk when the append returns. Unwritable places give FileWriteError and create
 * nothing, and a completed upload closes its pooled handle and starts verification. The table of
 * step sequences runs one attachment per case, each declaring the eight bytes "abcdefgh".
 */
#include "StoreFixture.h"

#include "attachment_file_storage_impl/AttachmentFilePool.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedPointer>
#include <QTemporaryFile>

namespace {

using ChunkError = AppendAttachmentChunkError;

// One append: its offset, its bytes and the result it must get.
struct ChunkStep {
    qint64 offset;
    QByteArray data;
    ChunkError::Value expected;
};

struct ChunkCase {
    const char* name;
    QList<ChunkStep> steps;
    // The file afterwards; every refused step left it as it was.
    QByteArray content;
};

// The attachment of every case declares 8 bytes, "abcdefgh".
const QList<ChunkCase>& chunkCases()
{
    // Refusals cover offsets before, inside and past the end, a first chunk not at 0, a negative
    // offset and chunks ending past 8, e.g. 5 + 4 = 9. The last case shows that a refusal leaves
    // the upload able to go on at the right offset.
    static const QList<ChunkCase> cases = {
        {"chunks at the growing end", {{0, "abc", ChunkError::Ok}, {3, "de", ChunkError::Ok}}, "abcde"},
        {"empty chunk at the end", {{0, "abc", ChunkError::Ok}, {3, "", ChunkError::Ok}}, "abc"},
        {"offset behind the end", {{0, "abc", ChunkError::Ok}, {0, "abc", ChunkError::WrongChunkOffsetError}}, "abc"},
        {"offset inside the file", {{0, "abc", ChunkError::Ok}, {2, "cd", ChunkError::WrongChunkOffsetError}}, "abc"},
        {"offset past the end", {{0, "abc", ChunkError::Ok}, {4, "e", ChunkError::WrongChunkOffsetError}}, "abc"},
        {"first chunk not at 0", {{1, "b", ChunkError::WrongChunkOffsetError}}, ""},
        {"negative offset", {{-1, "a", ChunkError::WrongChunkOffsetError}}, ""},
        {"chunk passing the declared size",
         {{0, "abcde", ChunkError::Ok}, {5, "fghi", ChunkError::ChunkDataTooLongError}},
         "abcde"},
        {"first chunk larger than the file", {{0, "abcdefghi", ChunkError::ChunkDataTooLongError}}, ""},
        {"resume after a refused chunk",
         {{0, "abc", ChunkError::Ok}, {0, "abc", ChunkError::WrongChunkOffsetError}, {3, "defgh", ChunkError::Ok}},
         "abcdefgh"},
    };
    return cases;
}

} // namespace

class ChunkRulesTest : public StoreFixture { };

TEST_F(ChunkRulesTest, ChunkMustStartAtTheFileEndAndStayWithinTheDeclaredSize)
{
    // Ids 101 upward, one per case, so no case sees an earlier case's file.
    qint64 attachmentId = 100;
    for (const ChunkCase& c : chunkCases()) {
        SCOPED_TRACE(c.name);
        ++attachmentId;
        addUploadingAttachment(attachmentId, "abcdefgh");
        for (const ChunkStep& step : c.steps)
            EXPECT_EQ(append(attachmentId, step.offset, step.data, 8), nameOf(step.expected))
                << step.offset << " " << step.data.toStdString();
        // A case whose only step was refused may leave no file, and no file compares as empty
        // content.
        const bool hasFile = QFileInfo::exists(m_storage->filePath(attachmentId));
        EXPECT_EQ(hasFile ? fileContent(attachmentId) : QByteArray(), c.content);
    }
}

TEST_F(ChunkRulesTest, EveryChunkIsFlushedToDiskBeforeTheAppendReturns)
{
    addUploadingAttachment(1, "abcdefgh");
    ASSERT_EQ(append(1, 0, "abc", 8), nameOf(ChunkError::Ok));
    // Another handle sees the bytes while the pooled one is still open.
    EXPECT_EQ(fileContent(1), "abc");
    // After the append, its handle stays open in the pool.
    EXPECT_EQ(m_storage->attachmentFilePool()->count(), 1);
}

TEST_F(ChunkRulesTest, UnwritablePlacesGiveFileWriteErrorAndCreateNothing)
{
    addUploadingAttachment(1, "abcdefgh");

    // A relative attachments folder is refused before anything is created.
    m_server->m_attachmentsDir = QStringLiteral("relative_attachments");
    EXPECT_EQ(append(1, 0, "abc", 8), nameOf(ChunkError::FileWriteError));
    // The relative folder was not resolved against the working directory.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative_attachments")));
    // Whole-file and thumbnail writes are refused by the same rule.
    EXPECT_FALSE(m_storage->writeWholeFile(1, "abc"));
    EXPECT_FALSE(m_storage->writeThumbnail(1, "png"));

    // The attachments folder is taken by a plain file.
    m_server->m_attachmentsDir = m_dir.filePath(QStringLiteral("blocked"));
    // A plain file takes the attachments folder's name, so no hash folders can be made below it.
    QFile blocker(m_server->m_attachmentsDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(append(1, 0, "abc", 8), nameOf(ChunkError::FileWriteError));

    // The file's own place is taken by a folder.
    m_server->m_attachmentsDir = m_attachmentsDir;
    // A folder sits at the file's exact path: the append cannot open it for writing, and the
    // folder is left in place.
    ASSERT_TRUE(QDir().mkpath(m_storage->filePath(1)));
    EXPECT_EQ(append(1, 0, "abc", 8), nameOf(ChunkError::FileWriteError));
    EXPECT_TRUE(QFileInfo(m_storage->filePath(1)).isDir());
}

TEST_F(ChunkRulesTest, CompletedUploadClosesItsFileAtOnceAndStartsVerification)
{
    const QByteArray content = "abcdefgh";
    addUploadingAttachment(1, content);
    // The first 3 of 8 bytes leave the upload open with one pooled handle.
    ASSERT_EQ(append(1, 0, content.left(3), 8), nameOf(ChunkError::Ok));
    ASSERT_EQ(m_storage->attachmentFilePool()->count(), 1);
    // The remaining 5 bytes reach the declared 8 and complete the upload.
    ASSERT_EQ(append(1, 3, content.mid(3), 8), nameOf(ChunkError::Ok));

    // When the append returns, the state has already moved to verification and the handle has left
    // the pool.
    EXPECT_EQ(stateOf(1), nameOf(AttachmentState::ChecksumVerificationOnServerSideInProgress));
    EXPECT_EQ(m_storage->attachmentFilePool()->count(), 0);
    // One progress message per accepted chunk, giving the bytes received so far: 3, then 8.
    EXPECT_EQ(
        m_server->m_sent,
        QStringList({QStringLiteral("room 7: attachment 1 done 3"), QStringLiteral("room 7: attachment 1 done 8")}));
    ASSERT_TRUE(waitForVerdict(1));
    EXPECT_EQ(stateOf(1), nameOf(AttachmentState::ReadyForDownloadFromServerToClient));
    EXPECT_EQ(fileContent(1), content);
    // The hashing reports its own progress, up to the whole file, unpaced.
    EXPECT_EQ(m_server->m_sent.mid(2), QStringList({QStringLiteral("room 7: attachment 1 done 8")}));
}

TEST_F(ChunkRulesTest, EmptyAttachmentsFolderWritesNothingBelowTheFileSystemRoot)
{
    // An id of its own, so that a stray file below "/" is easy to find.
    constexpr qint64 kId = 987654321;
    addUploadingAttachment(kId, "abcdefgh");
    // With an empty attachments folder the computed path still starts at "/", below the
    // file-system root. Every write path must refuse it.
    m_server->m_attachmentsDir = QString();
    const QString path = m_storage->filePath(kId);
    ASSERT_TRUE(path.startsWith(QLatin1Char('/')));

    EXPECT_EQ(append(kId, 0, "abc", 8), nameOf(ChunkError::FileWriteError));
    EXPECT_FALSE(m_storage->writeWholeFile(kId, "abc"));
    EXPECT_FALSE(m_storage->writeThumbnail(kId, "png"));
    QTemporaryFile source;
    ASSERT_TRUE(source.open());
    source.write("abc");
    source.close();
    // A real, readable source is refused too.
    EXPECT_FALSE(m_storage->importFile(kId, QSharedPointer<QFile>::create(source.fileName())));

    // Checked before the cleanup, so that the cleanup cannot hide a stray file.
    const bool strayFile = QFileInfo::exists(path);
    const bool strayThumbnail = QFileInfo::exists(m_storage->thumbnailFilePath(kId));
    // Leave the machine as it was, whatever the outcome.
    QFile::remove(path);
    QFile::remove(m_storage->thumbnailFilePath(kId));
    // rmpath also removes the empty parent folders of the file, going upward.
    QDir().rmpath(QFileInfo(path).path());
    EXPECT_FALSE(strayFile);
    EXPECT_FALSE(strayThumbnail);
}
