// The material of a configured fill: characters, texts and attachment files.
#include "FillerFixture.h"

#include "impl/CharacterSource.h"
#include "impl/TextSource.h"

#include <QSet>

using namespace initial_data_filler_impl;

namespace {

using SourcesTest = FillerFixture;

// The file's lines are "Hello", "", "  world  " and "   ". Trimming and dropping the empty ones
// leaves Hello and world, and five draws cycle back to the first line: Hello, world, Hello, world,
// Hello.
TEST_F(SourcesTest, TextsAreTrimmedNonEmptyLinesRepeatingFromTheFirstLine)
{
    writeFile(QStringLiteral("texts/a.txt"), "Hello\n\n  world  \n   \n");
    TextSource source({path(QStringLiteral("texts"))});
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts.append(source.nextText());
    EXPECT_EQ(texts, QStringList({QStringLiteral("Hello"), QStringLiteral("world"), QStringLiteral("Hello"),
                                  QStringLiteral("world"), QStringLiteral("Hello")}));
}

// "notes.txt.bak" ends in .bak, so it is never read. The only text is then the one line of
// NOTES.TXT, and every draw repeats it.
TEST_F(SourcesTest, TextFilesAreThoseEndingInTxtInAnyCase)
{
    writeFile(QStringLiteral("texts/NOTES.TXT"), "Upper\n");
    writeFile(QStringLiteral("texts/notes.txt.bak"), "never\n");
    TextSource source({path(QStringLiteral("texts"))});
    EXPECT_EQ(source.nextText(), QStringLiteral("Upper"));
    EXPECT_EQ(source.nextText(), QStringLiteral("Upper"));
}

// Twelve newlines come before "Hi". The expected result is a single empty text and then "Hi", not
// one empty text per blank line and not "Hi" at once.
TEST_F(SourcesTest, TenEmptyLinesInARowGiveOneEmptyText)
{
    writeFile(QStringLiteral("texts/a.txt"), QByteArray(12, '\n') + "Hi\n");
    TextSource source({path(QStringLiteral("texts"))});
    EXPECT_EQ(source.nextText(), QString());
    EXPECT_EQ(source.nextText(), QStringLiteral("Hi"));
}

// A folder that was never written gives an empty text on every draw rather than failing.
TEST_F(SourcesTest, NoTextFileGivesEmptyTexts)
{
    TextSource source({path(QStringLiteral("nothing"))});
    EXPECT_EQ(source.nextText(), QString());
    EXPECT_EQ(source.nextText(), QString());
}

// The expectations take the user name as the lower-cased part before the first underscore. The
// display name is the base name up to its first dot, with each underscore made a space and case
// kept: "Gamma__Ray.big.jpg" becomes "Gamma  Ray". Both "alpha" files count, .JPG counts, and
// .jpeg does not.
TEST_F(SourcesTest, CharactersComeFromJpgNames)
{
    writeFile(QStringLiteral("pics/Alpha_Beta.jpg"), "a");
    writeFile(QStringLiteral("pics/alpha_delta.JPG"), "b");
    writeFile(QStringLiteral("pics/Gamma__Ray.big.jpg"), "c");
    writeFile(QStringLiteral("pics/Skipped.jpeg"), "d");
    CharacterSource source({path(QStringLiteral("pics"))});
    ASSERT_EQ(source.size(), 3);
    QSet<QString> seen;
    for (int i = 0; i < 3; ++i) {
        const Character c = source.next();
        seen.insert(c.userName() + QStringLiteral("|") + c.displayName() + QStringLiteral("|")
                    + QString::fromUtf8(c.readPicture()));
    }
    EXPECT_EQ(seen, QSet<QString>({QStringLiteral("alpha|Alpha Beta|a"), QStringLiteral("alpha|alpha delta|b"),
                                   QStringLiteral("gamma|Gamma  Ray|c")}));
    // A source with no pictures gives a null character rather than failing.
    EXPECT_TRUE(CharacterSource({path(QStringLiteral("none"))}).next().isNull());
}

// Each file comes once before any repeats, but in no fixed order, so the first two are compared as
// a set. An empty list gives an entry whose path is empty.
TEST_F(SourcesTest, AttachmentFilesAreUsedInTurn)
{
    writeFile(QStringLiteral("att/1.bin"), "1");
    writeFile(QStringLiteral("att/2.bin"), "2");
    AttachmentFileList files({path(QStringLiteral("att"))});
    const QString first = files.next().fileName();
    const QString second = files.next().fileName();
    EXPECT_EQ(QSet<QString>({first, second}), QSet<QString>({QStringLiteral("1.bin"), QStringLiteral("2.bin")}));
    EXPECT_EQ(files.next().fileName(), first);
    EXPECT_TRUE(AttachmentFileList({path(QStringLiteral("none"))}).next().filePath().isEmpty());
}

} // namespace
