/*
 * Pins the path helpers of the attachment store: the path built for an id below a given
 * attachments folder, and the thumbnail path and folder derived from it. It also covers folder
 * creation. The golden table compares whole paths against fixed strings, so any change in how an
 * id becomes a path shows up here. The folder cases run in a temporary directory and check both
 * the returned flag and what is on disk afterwards.
 */
#include "attachment_file_storage_impl/AttachmentFilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One expected path per id, relative to the attachments folder: two two-character folders, then a
// file name.
struct GoldenPath {
    qint64 attachmentId;
    const char* relativePath;
};

// Stored attachment folders depend on these paths byte for byte.
constexpr GoldenPath kGoldenPaths[] = {
    {1, "3d/a8/9ee273be13437e7ecf760f3fbd4dc0e8d1fe"},
    {0, "05/fe/405753166f125559e7c9ac558654f107c7e9"},
    {2, "b0/aa/4b549f325cca9c9dfa6ce1bd6072aeaeac71"},
    {255, "2b/29/9c192d252b7e9132ff6b5012b9cd0246eae2"},
    {256, "5e/99/b7dbd159708117122aa5c1c1bfccec006ed0"},
    {-1, "be/67/3e8a56eaa9d8c1d35064866701c11ef8e089"},
    {123456789012, "ae/69/e61640da33e0309c53f31656c65c28a6e1de"},
    {Q_INT64_C(9223372036854775807), "02/01/c4f46d21cae1ace0b0140ad2ac0dd1814f8b"},
};

} // namespace

TEST(AttachmentFilePathTest, NamesEachFileAfterTheHashOfItsLittleEndianId)
{
    // The ids cover zero, a negative id, the step from one byte to two (255 to 256), a large id
    // and the largest qint64.
    for (const GoldenPath& golden : kGoldenPaths) {
        // All ids run in one test, so each failure is tagged with the id that caused it.
        SCOPED_TRACE(golden.attachmentId);
        EXPECT_EQ(attachment_file_storage_impl::attachmentFilePathIn(QStringLiteral("/data/attachments"),
                                                                     golden.attachmentId),
                  QStringLiteral("/data/attachments/") + QLatin1String(golden.relativePath));
    }
}

TEST(AttachmentFilePathTest, ThumbnailSitsBesideTheFileAndTheDirectoryIsTakenAsGiven)
{
    // Id 1, whose expected path is the first golden entry.
    const QString path = attachment_file_storage_impl::attachmentFilePathIn(QStringLiteral("/data/attachments"), 1);
    // The thumbnail keeps the file's folder and name and adds "_thumb.png".
    EXPECT_EQ(attachment_file_storage_impl::thumbnailFilePathOf(path),
              QStringLiteral("/data/attachments/3d/a8/9ee273be13437e7ecf760f3fbd4dc0e8d1fe_thumb.png"));
    // The folder is the file path without its last part, that is both hash folders, not the
    // attachments root.
    EXPECT_EQ(attachment_file_storage_impl::folderOfFilePath(path), QStringLiteral("/data/attachments/3d/a8"));
    // No cleaning: a trailing slash stays, as stored paths were built.
    EXPECT_EQ(attachment_file_storage_impl::attachmentFilePathIn(QStringLiteral("/x/"), 1),
              QStringLiteral("/x//3d/a8/9ee273be13437e7ecf760f3fbd4dc0e8d1fe"));
}

TEST(AttachmentFilePathTest, EnsureDirectoryExistsCreatesAbsoluteFoldersOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file in the way, so that no folder can be made below it.
    QFile blocker(dir.filePath(QStringLiteral("plain_file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Case {
        QString folder;
        bool expected;
        bool existsAfter;
    };
    // An existing folder, a nested new one and a path through ".." succeed. An empty name, a
    // relative path and a path below a plain file fail and leave nothing.
    const QList<Case> cases = {
        {dir.path(), true, true},
        {dir.filePath(QStringLiteral("a/b/c")), true, true},
        {dir.filePath(QStringLiteral("a/b/../d")), true, true},
        {QString(), false, false},
        {QStringLiteral("relative_attachments/3d/a8"), false, false},
        {dir.filePath(QStringLiteral("plain_file/sub")), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(attachment_file_storage_impl::ensureDirectoryExists(c.folder), c.expected);
        // An empty folder name counts as absent without asking the file system.
        EXPECT_EQ(!c.folder.isEmpty() && QFileInfo(c.folder).isDir(), c.existsAfter);
    }
    // The relative case would have resolved against the working directory, so nothing may appear
    // there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative_attachments")));
}
