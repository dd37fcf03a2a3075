/*
 * Checks renderMarkdownToHtml, which hands its HTML to a callback in pieces and stops when the
 * callback returns false. Its output is compared with md4c's own md_html on the fuzz corpus and on
 * thousands of random documents, for both ways of treating bare web addresses. Further tests check
 * that stopping leaves a prefix of the full HTML and reports Stopped, that no piece exceeds 4096
 * bytes, that pieces end between UTF-8 characters, and that empty input gives no pieces and
 * Finished. mdHtml is the reference side of each comparison; renderedHtml collects the renderer's
 * pieces.
 */
#include "MarkdownToHtml.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>

#include <md4c-html.h>

#include <gtest/gtest.h>

namespace {

constexpr unsigned kGithubDialect = 0x0F0C;
// The dialect without its web addresses written bare (www. and scheme://).
constexpr unsigned kGithubDialectWithoutBareWebAddresses =
    kGithubDialect & ~unsigned(MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS);

// Output callback for md_html: userData is the QByteArray that mdHtml passes, and each chunk md4c
// writes is appended to it in order.
void collectHtml(const MD_CHAR* data, MD_SIZE size, void* userData)
{
    static_cast<QByteArray*>(userData)->append(data, qsizetype(size));
}

// md4c's own renderer, the yardstick.
QByteArray mdHtml(const QByteArray& markdown, unsigned flags = kGithubDialect)
{
    QByteArray html;
    // The final 0 means no extra renderer flags. md_html returns 0 on success; EXPECT_EQ records a
    // failure but still returns what was written, so the caller's comparison also runs.
    const int result = md_html(markdown.constData(), MD_SIZE(markdown.size()), collectHtml, &html, flags, 0);
    EXPECT_EQ(result, 0);
    return html;
}

// Joins every piece the renderer hands out. The callback always returns true, so the renderer
// never stops early. The outcome is written to rendering only when a pointer is given.
QByteArray renderedHtml(const QByteArray& markdown, MarkdownRendering* rendering = nullptr,
                        WebAddresses webAddresses = WebAddresses::Linked)
{
    QByteArray html;
    const MarkdownRendering result = renderMarkdownToHtml(
        markdown,
        [&](QByteArrayView piece) {
            html += piece;
            return true;
        },
        webAddresses);
    if (rendering)
        *rendering = result;
    return html;
}

// Fragments of every construct the dialect knows, joined at random: the
// pieces md4c reports in ways the renderer has to follow (entities in text,
// link addresses, titles and code languages; NUL characters; images inside
// images; hard and soft breaks inside image texts; raw HTML).
QList<QByteArray> randomDocuments(int count)
{
    // Built once and shared by every call.
    static const QList<QByteArray> kFragments = {
        QByteArrayLiteral("plain words"),
        QByteArrayLiteral("*em*"),
        QByteArrayLiteral("**strong**"),
        QByteArrayLiteral("`code & <x>`"),
        QByteArrayLiteral("~~del~~"),
        QByteArrayLiteral("# H1\n"),
        QByteArrayLiteral("###### H6 &amp;\n"),
        QByteArrayLiteral("Setext\n===\n"),
        QByteArrayLiteral("> quote\n"),
        QByteArrayLiteral("- item\n"),
        QByteArrayLiteral("1. one\n"),
        QByteArrayLiteral("7) seven\n"),
        QByteArrayLiteral("- [x] done\n"),
        QByteArrayLiteral("- [ ] open\n"),
        QByteArrayLiteral("* loose\n\n* list\n"),
        QByteArrayLiteral("    indented code\n"),
        QByteArrayLiteral("```c&lt;x\nfenced <code>\n```\n"),
        QByteArrayLiteral("~~~\nunclosed fence"),
        QByteArrayLiteral("---\n"),
        QByteArrayLiteral("***\n"),
        QByteArrayLiteral("| a | b |\n|:--|--:|\n| 1 |\n"),
        QByteArrayLiteral("|h|\n|:-:|\n|x|y|z|\n"),
        QByteArrayLiteral("a|b\n-|-\n"),
        QByteArrayLiteral("[l](http://x.y/a?b=1&c=2 \"t&quot;\")"),
        QByteArrayLiteral("[l](<a b> 't')"),
        QByteArrayLiteral("[ref]\n\n[ref]: /url \"T\"\n"),
        QByteArrayLiteral("![img *alt* &copy;](i.png \"title\")"),
        QByteArrayLiteral("![outer ![inner](in.png) tail](out.png)"),
        QByteArrayLiteral("![a  \nb\nc](x.png)"),
        QByteArrayLiteral("<span class=\"x\">raw</span>"),
        QByteArrayLiteral("<div>\nblock &\n</div>\n"),
        QByteArrayLiteral("<!-- comment -->"),
        QByteArrayLiteral("&copy; &nbsp; &NotEqualTilde; &bogus; &#65; &#x1F600; &#0;"),
        QByteArrayLiteral("&#xD800; &#1114112; &#9999999;"),
        QByteArrayLiteral("www.example.com"),
        QByteArrayLiteral("https://x.y/p?q=\xc3\xa4"),
        QByteArrayLiteral("me@example.com"),
        QByteArrayLiteral("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"),
        QByteArrayLiteral("a\0b"),
        QByteArrayLiteral("[x\0y](u\0v)"),
        QByteArrayLiteral("line  \nbreak"),
        QByteArrayLiteral("line\\\nbreak"),
        QByteArrayLiteral("\n"),
        QByteArrayLiteral("\n\n"),
        QByteArrayLiteral("  "),
        QByteArrayLiteral("\"quotes\" & <angles>"),
        QByteArrayLiteral("%41 %zz"),
        QByteArrayLiteral("\\*escaped\\*"),
        QByteArrayLiteral("&"),
        QByteArrayLiteral("<"),
        QByteArrayLiteral(">"),
        QByteArrayLiteral("["),
        QByteArrayLiteral("]"),
        QByteArrayLiteral("("),
        QByteArrayLiteral(")"),
        QByteArrayLiteral("!"),
        QByteArrayLiteral("|"),
        QByteArrayLiteral("`"),
        QByteArrayLiteral("[a&amp;b](/u&#x41;\"x \"&hearts; t&quot;\")"),
        QByteArrayLiteral("```&hearts;&#0;x\0y\ncode\n```\n"),
        QByteArrayLiteral("![x](<s&amp;t> \"&lt;\")")};
    // A fixed seed gives the same documents on every run, so a failing document can be reproduced.
    QRandomGenerator random(4321);
    QList<QByteArray> documents;
    for (int i = 0; i < count; ++i) {
        QByteArray document;
        // bounded(1, 12) excludes 12, so a document has 1 to 11 fragments. They are joined with no
        // separator, so one construct runs straight into the next.
        const int fragments = random.bounded(1, 12);
        for (int f = 0; f < fragments; ++f)
            document += kFragments.at(random.bounded(int(kFragments.size())));
        documents.append(document);
    }
    return documents;
}

QList<QByteArray> corpusDocuments()
{
    QList<QByteArray> documents;
    // The corpus folder is found relative to TALMEX_TEST_DATA_DIR. Files that cannot be opened are
    // skipped.
    const QDir corpus(QDir::cleanPath(QStringLiteral(TALMEX_TEST_DATA_DIR "/../../fuzz/corpus/markdown_to_html")));
    for (const QString& name : corpus.entryList(QDir::Files)) {
        QFile file(corpus.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            documents.append(file.readAll());
    }
    // An empty corpus fails the test, but the random documents are still returned and checked.
    EXPECT_FALSE(documents.isEmpty());
    return documents;
}

TEST(MarkdownHtmlRendererTest, WritesWhatMd4cWrites)
{
    // The two documents added below put NUL bytes inside spans, code blocks, raw HTML, images and
    // link addresses.
    QList<QByteArray> documents = corpusDocuments() + randomDocuments(4000);
    // NUL characters in text, link texts and addresses.
    documents.append(QByteArrayLiteral("a\0b [x\0y](u\0v) `c\0d`\n\n```l\0g\nz\0\n```\n"));
    documents.append(QByteArrayLiteral("<b>\0</b> &#0; ![i\0](s\0)"));
    for (const QByteArray& document : documents) {
        // Starts from a value the first assertion rejects, so it only passes because renderedHtml
        // wrote Finished.
        MarkdownRendering rendering = MarkdownRendering::Failed;
        const QByteArray html = renderedHtml(document, &rendering);
        ASSERT_EQ(rendering, MarkdownRendering::Finished) << document.toStdString();
        // Byte equality with md4c's renderer at the default dialect.
        ASSERT_EQ(html, mdHtml(document)) << document.toStdString();
        // markdownToHtml must give the same HTML as a QString, decoded from UTF-8.
        ASSERT_EQ(QString::fromUtf8(html), markdownToHtml(document));
    }
}

TEST(MarkdownHtmlRendererTest, WebAddressesAsTextAreWrittenAsText)
{
    const struct {
        QByteArray markdown;
        QByteArray html;
    } cases[] = {
        {"see www.example.com/a now", "<p>see www.example.com/a now</p>\n"},
        {"see https://example.com/a?b=c now", "<p>see https://example.com/a?b=c now</p>\n"},
        // Markup within what would be an address is markup.
        {"www.example.com/*a*", "<p>www.example.com/<em>a</em></p>\n"},
        // E-mail addresses and addresses in angle brackets stay links.
        {"a@example.com", "<p><a href=\"mailto:a@example.com\">a@example.com</a></p>\n"},
        {"<https://example.com>", "<p><a href=\"https://example.com\">https://example.com</a></p>\n"},
    };
    for (const auto& c : cases) {
        MarkdownRendering rendering = MarkdownRendering::Failed;
        EXPECT_EQ(renderedHtml(c.markdown, &rendering, WebAddresses::AsText), c.html) << c.markdown.toStdString();
        EXPECT_EQ(rendering, MarkdownRendering::Finished);
    }
    // Linked, as markdownToHtml makes them.
    EXPECT_EQ(renderedHtml("www.example.com"),
              QByteArray("<p><a href=\"http://www.example.com\">www.example.com</a></p>\n"));
    // Over many documents, AsText must match md4c with only its two permissive autolink flags
    // cleared.
    for (const QByteArray& document : corpusDocuments() + randomDocuments(500)) {
        ASSERT_EQ(renderedHtml(document, nullptr, WebAddresses::AsText),
                  mdHtml(document, kGithubDialectWithoutBareWebAddresses))
            << document.toStdString();
    }
}

TEST(MarkdownHtmlRendererTest, StoppedRenderingIsAPrefix)
{
    for (const QByteArray& document : corpusDocuments() + randomDocuments(500)) {
        const QByteArray whole = mdHtml(document);
        QByteArray start;
        // The callback refuses after the first piece, so start holds at most one piece.
        const MarkdownRendering rendering = renderMarkdownToHtml(document, [&](QByteArrayView piece) {
            start += piece;
            return false;
        });
        ASSERT_TRUE(whole.startsWith(start));
        // If the document renders to nothing, no piece was ever refused and the result is
        // Finished; otherwise the refusal gives Stopped.
        ASSERT_EQ(rendering, start.isEmpty() ? MarkdownRendering::Finished : MarkdownRendering::Stopped);
    }
}

TEST(MarkdownHtmlRendererTest, StopsATableOfManyColumnsAtOnce)
{
    // Each one-character line becomes a row padded to all 128 columns: md4c's
    // own renderer makes some 600 MB of HTML of this megabyte.
    QByteArray markdown = QByteArray("|h").repeated(128) + "|\n" + QByteArray("|---").repeated(128) + "|\n";
    markdown += QByteArray("x\n").repeated(500000);
    qsizetype handedOut = 0;
    int pieces = 0;
    const MarkdownRendering rendering = renderMarkdownToHtml(markdown, [&](QByteArrayView piece) {
        handedOut += piece.size();
        // Pieces 1 to 3 give true (1<4, 2<4, 3<4) and piece 4 gives false (4<4), so exactly four
        // pieces are taken.
        return ++pieces < 4;
    });
    EXPECT_EQ(rendering, MarkdownRendering::Stopped);
    EXPECT_EQ(pieces, 4);
    // Four pieces of at most 4096 bytes each give at most 16384 bytes, far below the full table.
    EXPECT_LE(handedOut, 4 * 4096);
}

TEST(MarkdownHtmlRendererTest, PiecesAreBoundedWhateverTheText)
{
    // One text of a megabyte (raw HTML passes unchanged) comes in small
    // pieces, so a reader that stops early never holds it whole.
    const QByteArray markdown = "<b>" + QByteArray(1000000, 'a') + "</b>";
    qsizetype largest = 0;
    renderMarkdownToHtml(markdown, [&](QByteArrayView piece) {
        largest = std::max(largest, piece.size());
        return true;
    });
    // 4096 is the largest piece allowed, even for a single megabyte-long text run.
    EXPECT_LE(largest, 4096);
}

TEST(MarkdownHtmlRendererTest, PiecesEndBetweenCharacters)
{
    // Characters of two, three and four bytes, and the three bytes md4c
    // writes for a reference to a surrogate, which are no character.
    const QByteArray markdown = QByteArray("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80 &#xD800; ").repeated(3000);
    int pieces = 0;
    QString decoded;
    renderMarkdownToHtml(markdown, [&](QByteArrayView piece) {
        ++pieces;
        // Allowed endings are the input's characters, the space, the newline and '>' closing tags,
        // and U+FFFD, which the surrogate reference's bytes decode to.
        const QString text = QString::fromUtf8(piece);
        // Each piece ends with a whole character.
        EXPECT_TRUE(text.endsWith(u' ') || text.endsWith(QStringLiteral("\u00e4")) || text.endsWith(QStringLiteral("\u20ac"))
                    || text.endsWith(QStringLiteral("\U0001F600")) || text.endsWith(u'\n') || text.endsWith(u'>')
                    || text.endsWith(QChar::ReplacementCharacter))
            << text.right(4).toStdString();
        decoded += text;
        return true;
    });
    // More than 10 pieces, so piece boundaries really fall inside this text.
    EXPECT_GT(pieces, 10);
    // Decoding piece by piece and joining must equal decoding the whole HTML at once.
    EXPECT_EQ(decoded, markdownToHtml(markdown));
}

TEST(MarkdownHtmlRendererTest, EmptyTextRendersNothing)
{
    int pieces = 0;
    // An empty view must not call the callback at all; any call would raise pieces.
    EXPECT_EQ(renderMarkdownToHtml(QByteArrayView(), [&](QByteArrayView) { return ++pieces > 0; }),
              MarkdownRendering::Finished);
    EXPECT_EQ(pieces, 0);
}

} // namespace
