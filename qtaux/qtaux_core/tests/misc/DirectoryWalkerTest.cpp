/*
 * Tests DirectoryWalker, which returns one entry per next() call and an empty path once the walk
 * is over. Roots are walked in the order given, and a directory's contents follow it directly.
 * Hidden entries and missing roots are left out. Links are returned as entries, but a directory
 * the walk has already entered is not entered again. A stop callback ends the walk. Trees are
 * built in temporary directories, and the checks do not depend on sibling order.
 */
#include "misc/DirectoryWalker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Collects paths until the empty end marker. The limit cuts off a walk that would not end, which
// the link tests detect by staying below it.
QStringList walkAll(DirectoryWalker& walker, int limit = 1000)
{
    QStringList paths;
    for (QFileInfo fi = walker.next(); !fi.filePath().isEmpty() && paths.size() < limit; fi = walker.next())
        paths.append(fi.filePath());
    return paths;
}

TEST(DirectoryWalkerTest, NoRootsOrMissingRootsEndAtOnce)
{
    DirectoryWalker none{QStringList()};
    EXPECT_TRUE(none.next().filePath().isEmpty());

    QTemporaryDir tmp;
    // Missing roots yield no entry, and next keeps returning the end marker after the first one.
    DirectoryWalker missing({tmp.filePath("nope"), tmp.filePath("gone/too")});
    EXPECT_TRUE(missing.next().filePath().isEmpty());
    EXPECT_TRUE(missing.next().filePath().isEmpty());
}

TEST(DirectoryWalkerTest, WalksDepthFirstPreOrder)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath("root");
    ASSERT_TRUE(QDir().mkpath(root + "/s/inner"));
    ASSERT_TRUE(QDir().mkpath(root + "/empty"));
    touch(root + "/a");
    touch(root + "/s/b");
    touch(root + "/s/inner/c");
    touch(root + "/.hidden");
    touch(tmp.filePath("lone-file"));

    // The missing root among the others is skipped, and a root that is a regular file is returned
    // as itself.
    DirectoryWalker walker({root, tmp.filePath("missing"), tmp.filePath("lone-file")});
    const QStringList paths = walkAll(walker);

    // root, a, s, s/b, s/inner, s/inner/c, empty and lone-file make 8 entries, with .hidden and
    // the missing root left out.
    ASSERT_EQ(paths.size(), 8) << paths.join('\n').toStdString();
    EXPECT_EQ(paths.first(), root);
    EXPECT_EQ(paths.last(), tmp.filePath("lone-file"));
    EXPECT_FALSE(paths.contains(root + "/.hidden"));
    // Contents follow their directory directly, before its later siblings.
    const int s = paths.indexOf(root + "/s");
    ASSERT_GE(s, 0);
    // The three entries after s form its subtree: b and inner in either order, with inner's file c
    // right behind inner.
    const QStringList sTree = paths.mid(s + 1, 3);
    EXPECT_TRUE(sTree.contains(root + "/s/b"));
    EXPECT_EQ(sTree.indexOf(root + "/s/inner/c"), sTree.indexOf(root + "/s/inner") + 1);
    const int empty = paths.indexOf(root + "/empty");
    ASSERT_GE(empty, 0);
    // The entry after an empty directory is not inside it.
    EXPECT_FALSE(paths.value(empty + 1).startsWith(root + "/empty/"));
    EXPECT_TRUE(walker.next().filePath().isEmpty());
}

// A FIFO is an entry too, neither a file nor a directory, so that a caller
// taking only regular files can name what it passes over.
TEST(DirectoryWalkerTest, ReturnsEntriesThatAreNeitherFilesNorDirectories)
{
    QTemporaryDir tmp;
    const QString fifo = tmp.filePath("pipe");
    // 0600 gives the owner read and write permission, and a result of 0 means the FIFO was
    // created.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    DirectoryWalker walker({tmp.path()});
    EXPECT_EQ(walkAll(walker), QStringList({tmp.path(), fifo}));
}

TEST(DirectoryWalkerTest, SkipsEntriesDeletedAfterListing)
{
    QTemporaryDir tmp;
    touch(tmp.filePath("x"));
    touch(tmp.filePath("y"));
    DirectoryWalker walker({tmp.path()});
    // The root comes first and its listing is read. The other entry is then deleted before it is
    // reached, so the walk ends without returning it.
    EXPECT_EQ(walker.next().filePath(), tmp.path());
    const QFileInfo first = walker.next();
    const QString other = first.fileName() == "x" ? tmp.filePath("y") : tmp.filePath("x");
    ASSERT_TRUE(QFile::remove(other));
    EXPECT_TRUE(walker.next().filePath().isEmpty());
}

TEST(DirectoryWalkerTest, LinkLoopsEnd)
{
    QTemporaryDir tmp;
    const QString a = tmp.filePath("a");
    const QString b = tmp.filePath("b");
    ASSERT_TRUE(QDir().mkpath(a + "/sub"));
    ASSERT_TRUE(QDir().mkpath(b));
    touch(a + "/sub/f");
    touch(b + "/g");
    ASSERT_TRUE(QFile::link(a, a + "/sub/up"));   // back to its own parent
    ASSERT_TRUE(QFile::link(b, a + "/to-b"));     // into another tree ...
    ASSERT_TRUE(QFile::link(a, b + "/to-a"));     // ... that leads back

    // up points at an ancestor of itself, and to-b leads into b, whose to-a points back at a.
    DirectoryWalker walker({a});
    const QStringList paths = walkAll(walker);
    ASSERT_LT(paths.size(), 1000) << "the walk did not end";
    EXPECT_TRUE(paths.contains(a + "/sub/f"));
    EXPECT_TRUE(paths.contains(a + "/sub/up"));   // the link itself is returned
    EXPECT_TRUE(paths.contains(a + "/to-b/g"));   // a link out of the tree is followed
    EXPECT_TRUE(paths.contains(a + "/to-b/to-a"));
    // Neither link back to a is entered, so a's subtree does not appear again below them.
    EXPECT_FALSE(paths.contains(a + "/sub/up/sub"));
    EXPECT_FALSE(paths.contains(a + "/to-b/to-a/sub"));
}

TEST(DirectoryWalkerTest, ADirectoryReachedTwiceIsListedOnce)
{
    QTemporaryDir tmp;
    const QString shared = tmp.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    touch(shared + "/f");
    ASSERT_TRUE(QFile::link(shared, tmp.filePath("link")));
    DirectoryWalker walker({shared, tmp.filePath("link")});
    // The link is returned as an entry, but shared was already walked, so link/f does not appear.
    EXPECT_EQ(walkAll(walker), QStringList({shared, shared + "/f", tmp.filePath("link")}));
}

// A chain of folders, each holding two links to the next: every folder is
// listed once, not once per path to it (2 to the power of the depth).
TEST(DirectoryWalkerTest, DoubledLinksWalkEachFolderOnce)
{
    constexpr int kDepth = 24;
    QTemporaryDir tmp;
    // Folders d0 to d24, each holding a file f. Every folder but the last also holds links x and y
    // to the next one.
    for (int level = 0; level <= kDepth; ++level) {
        const QString dir = tmp.filePath(QStringLiteral("d%1").arg(level));
        ASSERT_TRUE(QDir().mkpath(dir));
        touch(dir + "/f");
        if (level > 0) {
            const QString previous = tmp.filePath(QStringLiteral("d%1").arg(level - 1));
            ASSERT_TRUE(QFile::link(dir, previous + "/x"));
            ASSERT_TRUE(QFile::link(dir, previous + "/y"));
        }
    }
    DirectoryWalker walker({tmp.filePath("d0")});
    // The limit is far above the expected 74 entries (d0, 25 files and 48 links) but far below the
    // 2^24 paths of an unchecked walk.
    const QStringList paths = walkAll(walker, 100000);
    // Each folder, its file and its two links; the last folder has no links.
    EXPECT_EQ(paths.size(), 1 + (kDepth + 1) + 2 * kDepth) << paths.mid(0, 20).join('\n').toStdString();
    EXPECT_EQ(paths.filter(QStringLiteral("/f")).size(), kDepth + 1);
}

TEST(DirectoryWalkerTest, AStopRequestEndsTheWalk)
{
    QTemporaryDir tmp;
    for (int i = 0; i < 10; ++i)
        touch(tmp.filePath(QStringLiteral("f%1").arg(i)));
    int asked = 0;
    bool isStopRequested = false;
    // The callback is consulted during next(). Once it returns true, the walk ends and stays
    // ended.
    DirectoryWalker walker({tmp.path()}, [&] {
        ++asked;
        return isStopRequested;
    });
    EXPECT_FALSE(walker.next().filePath().isEmpty());
    EXPECT_FALSE(walker.next().filePath().isEmpty());
    isStopRequested = true;
    EXPECT_TRUE(walker.next().filePath().isEmpty());
    EXPECT_TRUE(walker.next().filePath().isEmpty());
    // asked counts consultations over the three calls up to the stop, and the test requires only
    // three or more.
    EXPECT_GE(asked, 3);
}

} // namespace
