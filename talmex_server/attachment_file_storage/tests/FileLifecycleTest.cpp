/*
 * Follows an attachment's files from creation to removal. Deleting a file takes its thumbnail and
 * any hash folders it leaves empty, but never the attachments folder. Thumbnails and whole files
 * come back exactly as written. Import copies a source only onto a free place, and link gives a
 * free id the stored bytes of another. Engine events and engine deletions remove the listed files,
 * and only once the deletion is committed. There is one store per server object, and a new
 * attachment never meets files left at its id's paths.
 */
#include "StoreFixture.h"

#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine_events/AttachmentDeletedEngineEvent.h"
#include "engine_events/ChatHistoryClearedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/UserDeletedEngineEvent.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <functional>

namespace {

// Ids 1 and 391 share their first hash folder ("3d"), and differ below it.
constexpr qint64 kSharesFirstFolderWith1 = 391;

} // namespace

class FileLifecycleTest : public StoreFixture {
protected:
    bool exists(const QString& path) const { return QFileInfo::exists(path); }
    // The file's path with levelsUp last parts dropped: 1 gives the inner hash folder, 2 the outer
    // one.
    QString folderOf(qint64 attachmentId, int levelsUp) const
    {
        QString path = m_storage->filePath(attachmentId);
        for (int i = 0; i < levelsUp; ++i)
            path = QFileInfo(path).path();
        return path;
    }
};

TEST_F(FileLifecycleTest, DeletingTheLastFileRemovesItsHashFoldersButNeverTheAttachmentsFolder)
{
    // A missing file is no failure.
    EXPECT_TRUE(m_storage->deleteFile(1)); // nothing there

    ASSERT_TRUE(m_storage->writeWholeFile(1, "one"));
    ASSERT_TRUE(m_storage->writeWholeFile(kSharesFirstFolderWith1, "two"));
    EXPECT_TRUE(m_storage->deleteFile(1));
    EXPECT_FALSE(exists(m_storage->filePath(1)));
    // Only the inner hash folder, now empty, is removed.
    EXPECT_FALSE(exists(folderOf(1, 1)));
    EXPECT_TRUE(exists(folderOf(1, 2))); // still holds the other file's folder

    EXPECT_TRUE(m_storage->deleteFile(kSharesFirstFolderWith1));
    // Now the shared outer folder is empty as well and goes, leaving the attachments folder empty
    // but present.
    EXPECT_FALSE(exists(folderOf(kSharesFirstFolderWith1, 2)));
    EXPECT_TRUE(QFileInfo(m_attachmentsDir).isDir());
    EXPECT_TRUE(QDir(m_attachmentsDir).isEmpty());

    // Later writes go on in the kept folder.
    EXPECT_TRUE(m_storage->writeWholeFile(1, "again"));
    EXPECT_EQ(fileContent(1), "again");
}

// A deleted attachment's thumbnail goes with its file (also when the file
// was never uploaded), and so do the folders they leave empty.
TEST_F(FileLifecycleTest, ThumbnailGoesWithItsFileAndTheFolders)
{
    ASSERT_TRUE(m_storage->writeWholeFile(1, "file"));
    ASSERT_TRUE(m_storage->writeThumbnail(1, "png bytes"));
    // The thumbnail sits beside the file, named after it with "_thumb.png" appended.
    EXPECT_EQ(m_storage->thumbnailFilePath(1), m_storage->filePath(1) + QStringLiteral("_thumb.png"));
    EXPECT_TRUE(m_storage->deleteFile(1));
    EXPECT_FALSE(exists(m_storage->filePath(1)));
    EXPECT_FALSE(exists(m_storage->thumbnailFilePath(1)));
    QByteArray thumbnail;
    EXPECT_FALSE(m_storage->readThumbnail(1, &thumbnail));
    EXPECT_FALSE(exists(folderOf(1, 1)));

    // Id 2 has a thumbnail but no file. Deleting it still removes the thumbnail and the folders it
    // leaves empty.
    ASSERT_TRUE(m_storage->writeThumbnail(2, "png bytes"));
    EXPECT_TRUE(m_storage->deleteFile(2));
    EXPECT_FALSE(exists(m_storage->thumbnailFilePath(2)));
    EXPECT_TRUE(QDir(m_attachmentsDir).isEmpty());
}

TEST_F(FileLifecycleTest, ThumbnailsAreWrittenAndReadAsTheyAre)
{
    // A failed read leaves the output as it was.
    QByteArray out = "untouched";
    EXPECT_FALSE(m_storage->readThumbnail(1, &out));
    EXPECT_EQ(out, "untouched");

    // Binary bytes with a NUL, given with an explicit length of 6, come back byte for byte.
    ASSERT_TRUE(m_storage->writeThumbnail(1, QByteArray("\x89PNG\0\1", 6)));
    EXPECT_TRUE(m_storage->readThumbnail(1, &out));
    EXPECT_EQ(out, QByteArray("\x89PNG\0\1", 6));
    // A second write replaces the first.
    ASSERT_TRUE(m_storage->writeThumbnail(1, "second"));
    EXPECT_TRUE(m_storage->readThumbnail(1, &out));
    EXPECT_EQ(out, "second");
    // Empty image data leaves an empty thumbnail file.
    ASSERT_TRUE(m_storage->writeThumbnail(1, QByteArray()));
    EXPECT_TRUE(m_storage->readThumbnail(1, &out));
    EXPECT_EQ(out, QByteArray());

    // A folder in the thumbnail's place is no thumbnail.
    ASSERT_TRUE(QDir().mkpath(m_storage->thumbnailFilePath(2)));
    EXPECT_FALSE(m_storage->readThumbnail(2, &out));
}

TEST_F(FileLifecycleTest, WholeFileReplacesAnyEarlierContent)
{
    ASSERT_TRUE(m_storage->writeWholeFile(1, "first version"));
    // The shorter second version leaves no tail of the first: "v2", not "v2rst version".
    ASSERT_TRUE(m_storage->writeWholeFile(1, "v2"));
    EXPECT_EQ(fileContent(1), "v2");
    // An empty whole file is written as a file with no bytes.
    ASSERT_TRUE(m_storage->writeWholeFile(2, QByteArray()));
    EXPECT_EQ(fileContent(2), QByteArray());
}

TEST_F(FileLifecycleTest, ImportCopiesASourceOntoAFreePlaceOnly)
{
    QTemporaryFile source;
    ASSERT_TRUE(source.open());
    source.write("uploaded bytes");
    // Flushed so that another handle opened on the same name sees the bytes.
    source.flush();
    const auto sourceFile = QSharedPointer<QFile>::create(source.fileName());
    QTemporaryFile emptySource;
    ASSERT_TRUE(emptySource.open());
    const auto emptyFile = QSharedPointer<QFile>::create(emptySource.fileName());

    // A null pointer and a missing source are both refused, and neither leaves a file.
    EXPECT_FALSE(m_storage->importFile(1, QSharedPointer<QFile>()));
    EXPECT_FALSE(m_storage->importFile(1, QSharedPointer<QFile>::create(m_dir.filePath(QStringLiteral("missing")))));
    EXPECT_FALSE(exists(m_storage->filePath(1)));

    EXPECT_TRUE(m_storage->importFile(1, sourceFile));
    EXPECT_EQ(fileContent(1), "uploaded bytes");
    EXPECT_TRUE(exists(source.fileName())); // a copy, not a move

    ASSERT_TRUE(m_storage->writeWholeFile(2, "already here"));
    // An occupied place is refused, and its content is kept.
    EXPECT_FALSE(m_storage->importFile(2, sourceFile));
    EXPECT_EQ(fileContent(2), "already here");

    // An empty file is a file like any other.
    EXPECT_TRUE(m_storage->importFile(3, emptyFile));
    EXPECT_TRUE(exists(m_storage->filePath(3)));
    EXPECT_EQ(fileContent(3), QByteArray());
}

TEST_F(FileLifecycleTest, LinkGivesAFreePlaceTheStoredFileThatOutlivesEitherName)
{
    ASSERT_TRUE(m_storage->writeWholeFile(1, "stored once"));
    ASSERT_TRUE(m_storage->writeWholeFile(3, "already here"));
    // The first argument is the id that gets the file, the second the id whose stored file it
    // shares.
    EXPECT_FALSE(m_storage->linkFile(2, 4)); // no stored file
    EXPECT_FALSE(m_storage->linkFile(3, 1)); // a file of its own
    EXPECT_EQ(fileContent(3), "already here");
    EXPECT_FALSE(exists(m_storage->filePath(2)));

    ASSERT_TRUE(m_storage->linkFile(2, 1));
    EXPECT_EQ(fileContent(2), "stored once");
    EXPECT_EQ(QFileInfo(m_storage->filePath(2)).size(), QFileInfo(m_storage->filePath(1)).size());
    // Either goes alone; a whole new version of one leaves the other.
    ASSERT_TRUE(m_storage->writeWholeFile(1, "v2"));
    EXPECT_EQ(fileContent(2), "stored once");
    ASSERT_TRUE(m_storage->deleteFile(2));
    EXPECT_EQ(fileContent(1), "v2");
}

TEST_F(FileLifecycleTest, DeletionEventsRemoveTheFilesTheyList)
{
    struct Case {
        const char* name;
        std::function<void(Engine*)> emitEvent;
        QList<qint64> removed;
        bool logsEachFile;
    };
    // Only the user deletion logs each removed file. The room, history and single-attachment
    // events remove theirs without that line, and an empty list removes nothing.
    const QList<Case> cases = {
        {"user deleted",
         [](Engine* e) {
             Q_EMIT e->engineEvent(UserDeletedEngineEvent(5, {1, 2}, {}));
         },
         {1, 2},
         true},
        {"room deleted",
         [](Engine* e) {
             Q_EMIT e->engineEvent(RoomDeletedEngineEvent(9, {2, 3}, {}));
         },
         {2, 3},
         false},
        {"history cleared",
         [](Engine* e) { Q_EMIT e->engineEvent(ChatHistoryClearedEngineEvent(9, {3}, {})); },
         {3},
         false},
        {"attachment deleted",
         [](Engine* e) { Q_EMIT e->engineEvent(AttachmentDeletedEngineEvent(1, 70)); },
         {1},
         false},
        {"nothing listed", [](Engine* e) { Q_EMIT e->engineEvent(RoomDeletedEngineEvent(9, {}, {})); }, {}, false},
    };
    const QList<qint64> ids = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (qint64 id : ids)
            ASSERT_TRUE(m_storage->writeWholeFile(id, "bytes"));
        test_support::LogCapture log;
        c.emitEvent(m_engine);
        // The removals wait for the commit, so the checks wait for it too.
        ASSERT_TRUE(waitForCommit());
        for (qint64 id : ids)
            EXPECT_EQ(exists(m_storage->filePath(id)), !c.removed.contains(id)) << id;
        for (qint64 id : c.removed)
            EXPECT_EQ(log.contains(QStringLiteral("Attachment file deleted for attachmentId: %1").arg(id)),
                      c.logsEachFile);
    }
}

TEST_F(FileLifecycleTest, EngineDeletionsReachTheStore)
{
    addUploadingAttachment(1, "abc");
    addUploadingAttachment(2, "def");
    ASSERT_TRUE(m_storage->writeWholeFile(1, "abc"));
    ASSERT_TRUE(m_storage->writeWholeFile(2, "def"));

    // A deletion through the engine, not a hand-made event, removes file 1 and leaves file 2.
    m_engine->attachmentEngine()->deleteAttachment(1);
    ASSERT_TRUE(waitForCommit());
    EXPECT_FALSE(exists(m_storage->filePath(1)));
    EXPECT_TRUE(exists(m_storage->filePath(2)));

    // Deleting the room removes its remaining attachment's file, and the attachments folder stays.
    m_engine->roomEngine()->deleteRoom(kRoomId);
    ASSERT_TRUE(waitForCommit());
    EXPECT_FALSE(exists(m_storage->filePath(2)));
    EXPECT_TRUE(QFileInfo(m_attachmentsDir).isDir());
}

TEST_F(FileLifecycleTest, DeletedAttachmentsLoseTheirFilesOnlyOnceTheDeletionIsCommitted)
{
    addUploadingAttachment(1, "abc");
    addUploadingAttachment(2, "def");
    ASSERT_TRUE(m_storage->writeWholeFile(1, "abc"));
    ASSERT_TRUE(m_storage->writeWholeFile(2, "def"));
    // Commits the rows added above, so the deletions below are the only uncommitted writes of
    // their pass.
    ASSERT_TRUE(waitForCommit());

    // Until the pass is committed, a crash would keep the attachment in the
    // database: its file must still be there.
    m_engine->attachmentEngine()->deleteAttachment(1);
    ASSERT_TRUE(m_engine->hasUncommittedWrites());
    EXPECT_TRUE(exists(m_storage->filePath(1)));
    ASSERT_TRUE(waitForCommit());
    EXPECT_FALSE(exists(m_storage->filePath(1)));

    // A commit reported as failed leaves the files of the pass's deletions.
    m_engine->attachmentEngine()->deleteAttachment(2);
    // The failure is signalled by hand. The pending deletion of 2 is dropped, not carried over to
    // the next commit, as the check after that commit shows.
    Q_EMIT m_engine->transactionCommitFailed();
    ASSERT_TRUE(waitForCommit());
    EXPECT_TRUE(exists(m_storage->filePath(2)));

    // Without uncommitted writes (nothing in the pass to wait for) the file
    // goes at once.
    ASSERT_FALSE(m_engine->hasUncommittedWrites());
    // With nothing uncommitted, the removal happens inside the emit, so the check needs no wait.
    Q_EMIT m_engine->engineEvent(AttachmentDeletedEngineEvent(2, kTextMessageId));
    EXPECT_FALSE(exists(m_storage->filePath(2)));
}

TEST_F(FileLifecycleTest, OneStorePerServerObject)
{
    // Both calls return the same object: the store is made once, as a child of the server, and
    // found again by its object name.
    EXPECT_EQ(AttachmentFileStorage::instance(m_server), m_storage);
    EXPECT_EQ(AttachmentFileStorage::instance(m_server), m_storage);
    EXPECT_EQ(m_storage->parent(), m_server);
    EXPECT_EQ(m_storage->objectName(),
              QStringLiteral("attachment_file_storage_impl::AttachmentFileStorageImpl::instance"));

    // A second server with its own attachments folder gets its own store, whose paths start from
    // that folder.
    FakeStoreServer other(m_dir.filePath(QStringLiteral("other")), m_engine);
    AttachmentFileStorage* second = AttachmentFileStorage::instance(&other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, m_storage);
    // Id 1 has the same relative path as in the golden table, below the other folder.
    EXPECT_EQ(second->filePath(1), m_dir.filePath(QStringLiteral("other/3d/a8/9ee273be13437e7ecf760f3fbd4dc0e8d1fe")));

    // An object that is no server gets no store.
    QObject plain;
    test_support::LogCapture log;
    // Neither a plain QObject nor nullptr is a host. Both give nullptr and a critical log line.
    EXPECT_EQ(AttachmentFileStorage::instance(&plain), nullptr);
    EXPECT_EQ(AttachmentFileStorage::instance(nullptr), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("AttachmentFileStorageHost expected")));
}

// A crash or a failed commit takes back an attachment's row and its id, but
// not what was written to its file: the next attachment of that id starts
// without the stale file and thumbnail, whichever way its bytes then come.
TEST_F(FileLifecycleTest, NewAttachmentNeverMeetsTheStaleFilesOfItsId)
{
    QTemporaryFile source;
    ASSERT_TRUE(source.open());
    source.write("fresh");
    source.flush();
    // The import gets a shared pointer with a no-op deleter, because source lives on the stack and
    // must not be deleted through it.
    const QList<std::pair<const char*, std::function<bool(qint64)>>> writers = {
        {"first chunk of an upload", [this](qint64 id) { return append(id, 0, "fresh", 5) == nameOf(AppendAttachmentChunkError::Ok); }},
        {"import of an uploaded file",
         [&](qint64 id) { return m_storage->importFile(id, QSharedPointer<QFile>(&source, [](QFile*) {})); }},
    };
    qint64 attachmentId = 10;
    for (const auto& [what, write] : writers) {
        ++attachmentId;
        // A stale file and thumbnail at the id's paths, as a rolled-back attachment of that id
        // would leave them.
        ASSERT_TRUE(m_storage->writeWholeFile(attachmentId, "stale bytes of a rolled-back attachment")) << what;
        ASSERT_TRUE(m_storage->writeThumbnail(attachmentId, "stale thumbnail")) << what;

        // Adding the attachment already removes the stale thumbnail, before any new bytes arrive.
        addUploadingAttachment(attachmentId, "fresh");
        EXPECT_FALSE(exists(m_storage->thumbnailFilePath(attachmentId))) << what;
        EXPECT_TRUE(write(attachmentId)) << what;
        // The stale file must already be gone. An append at offset 0 would be refused against its
        // 39 bytes, and an import refuses an occupied place.
        EXPECT_EQ(fileContent(attachmentId), QByteArray("fresh")) << what;
    }
}
