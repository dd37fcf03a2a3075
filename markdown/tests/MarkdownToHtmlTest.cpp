/*
 * Checks markdownToHtml, through both its QByteArray and QString overloads, against fixed HTML
 * that md4c writes for the GitHub dialect. The cases cover headings, tables, strike-through, the
 * three kinds of bare link, task lists, raw HTML, entities, line breaks and multi-byte text. Two
 * further tests check that null and empty input give an empty string, and that a long text of
 * multi-byte characters comes back with no replacement characters.
 */
#include "MarkdownToHtml.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

// One table row: name labels failures, and markdown and html are UTF-8 text.
struct Case {
    const char* name;
    const char* markdown;
    const char* html;
};

// Expected outputs are md4c's HTML for the GitHub dialect.
const Case kCases[] = {
    {"plain text is one paragraph", "hello world", "<p>hello world</p>\n"},
    {"emphasis and code", "*a* **b** `c`", "<p><em>a</em> <strong>b</strong> <code>c</code></p>\n"},
    {"heading needs its blank", "#x\n# y", "<p>#x</p>\n<h1>y</h1>\n"},
    {"pipe table", "| a | b |\n|---|---|\n| 1 | 2 |\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n"
     "</tr>\n</tbody>\n</table>\n"},
    {"strike-through", "~~x~~", "<p><del>x</del></p>\n"},
    {"bare www address", "see www.example.com now",
     "<p>see <a href=\"http://www.example.com\">www.example.com</a> now</p>\n"},
    {"bare url", "go https://example.com/a?b=1",
     "<p>go <a href=\"https://example.com/a?b=1\">https://example.com/a?b=1</a></p>\n"},
    {"bare e-mail address", "mail me@example.com",
     "<p>mail <a href=\"mailto:me@example.com\">me@example.com</a></p>\n"},
    {"task list", "- [x] done\n- [ ] open\n",
     "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled"
     " checked>done</li>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\""
     " disabled>open</li>\n</ul>\n"},
    {"inline raw html passes through", "a <b onclick=\"x\">b</b> c", "<p>a <b onclick=\"x\">b</b> c</p>\n"},
    {"indented code block", "    int x;\n", "<pre><code>int x;\n</code></pre>\n"},
    {"entities are translated", "&copy; &amp; <", "<p>© &amp; &lt;</p>\n"},
    {"no underline or wiki links", "_u_ [[w]]", "<p><em>u</em> [[w]]</p>\n"},
    {"soft break stays a line feed", "a\nb", "<p>a\nb</p>\n"},
    {"non-ASCII text", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "<p>\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80</p>\n"},
};

TEST(MarkdownToHtmlTest, RendersTheGithubDialect)
{
    for (const Case& c : kCases) {
        // Each failure below is tagged with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdownToHtml(QByteArray(c.markdown)), QString::fromUtf8(c.html));
        // The QString overload must give the same result as the byte overload.
        EXPECT_EQ(markdownToHtml(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.html));
    }
}

TEST(MarkdownToHtmlTest, EmptyInputGivesEmptyResult)
{
    EXPECT_TRUE(markdownToHtml(QByteArray()).isEmpty());
    EXPECT_TRUE(markdownToHtml(QString()).isEmpty());
    // A null QString and an empty but non-null one both give an empty result.
    EXPECT_TRUE(markdownToHtml(QString("")).isEmpty());
}

TEST(MarkdownToHtmlTest, LongNonAsciiTextSurvivesChunkedOutput)
{
    // Many multi-byte characters and markup switches: the output arrives in
    // many pieces and must still decode without replacement characters.
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("\u00e4\u20ac*\u00f6*\U0001F600 ");
    const QString html = markdownToHtml(text);
    // A multi-byte character split across two output pieces and decoded separately would show up
    // as U+FFFD.
    EXPECT_FALSE(html.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(html.count(QStringLiteral("<em>\u00f6</em>")), 2000);
}

} // namespace
