// An HTML renderer on md4c's parser that writes what md4c's own renderer
// (md_html) writes for the flags markdownToHtml uses, but can be stopped:
// md_html runs to the end of the text whatever its output callback does,
// while the parser stops at the first callback that returns a negative
// value.
#include "MarkdownToHtml.h"

#include "MarkdownParserFlags.h"

#include <QByteArray>
#include <QHash>

#include <md4c-html.h>
#include <md4c.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Handed to the sink in pieces of about this size.
constexpr qsizetype kPieceBytes = 4096;
// What a callback returns to make the parser stop.
constexpr int kStopParsing = -1;

constexpr unsigned kMaxCodePoint = 0x10FFFF;
constexpr char kReplacementCharacter[] = "\xef\xbf\xbd";

bool isAsciiAlphanumeric(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// md_html's escape tables. Its test for the characters of a set takes the
// NUL byte for one of them, so NUL is dropped from escaped text and kept as
// it is in addresses; no NUL reaches either from the parser, which reports
// NUL characters apart.
struct EscapeTables {
    std::array<const char*, 256> html{};
    std::array<bool, 256> isUrlSafe{};

    EscapeTables()
    {
        html[0] = "";
        html['&'] = "&amp;";
        html['<'] = "&lt;";
        html['>'] = "&gt;";
        html['"'] = "&quot;";
        isUrlSafe[0] = true;
        for (int c = 1; c < 256; ++c)
            isUrlSafe[c] = isAsciiAlphanumeric(uchar(c)) || std::strchr("-_.+!*(),%#@?=;:/$", c) != nullptr;
    }
};

const EscapeTables& escapeTables()
{
    static const EscapeTables tables;
    return tables;
}

// The UTF-8 of a code point as md_html writes it: a surrogate as three
// bytes, 0 and anything beyond U+10FFFF as the replacement character.
QByteArray utf8OfCodePoint(unsigned codePoint)
{
    if (codePoint == 0 || codePoint > kMaxCodePoint)
        return QByteArray(kReplacementCharacter);
    QByteArray utf8;
    if (codePoint <= 0x7F) {
        utf8 += char(codePoint);
    } else if (codePoint <= 0x7FF) {
        utf8 += char(0xC0 | (codePoint >> 6));
        utf8 += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0xFFFF) {
        utf8 += char(0xE0 | (codePoint >> 12));
        utf8 += char(0x80 | ((codePoint >> 6) & 0x3F));
        utf8 += char(0x80 | (codePoint & 0x3F));
    } else {
        utf8 += char(0xF0 | (codePoint >> 18));
        utf8 += char(0x80 | ((codePoint >> 12) & 0x3F));
        utf8 += char(0x80 | ((codePoint >> 6) & 0x3F));
        utf8 += char(0x80 | (codePoint & 0x3F));
    }
    return utf8;
}

// The code point of a numeric reference the parser has accepted ("&#" and
// up to 7 decimal digits, or "&#x" and up to 6 hexadecimal ones, then ";"),
// worked out as md_html does.
unsigned numericReferenceCodePoint(QByteArrayView reference)
{
    unsigned codePoint = 0;
    const bool isHexadecimal = reference[2] == 'x' || reference[2] == 'X';
    for (qsizetype i = isHexadecimal ? 3 : 2; i < reference.size() - 1; ++i) {
        const unsigned char c = uchar(reference[i]);
        if (isHexadecimal)
            codePoint = 16 * codePoint
                + (c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : c - 'a' + 10);
        else
            codePoint = 10 * codePoint + (c - '0');
    }
    return codePoint;
}

void collectOutput(const MD_CHAR* data, MD_SIZE size, void* userData)
{
    static_cast<QByteArray*>(userData)->append(data, qsizetype(size));
}

// Undoes md_html's escaping of text.
QByteArray htmlUnescaped(QByteArrayView html)
{
    static constexpr std::pair<QByteArrayView, char> kEscapes[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    QByteArray text;
    for (qsizetype i = 0; i < html.size();) {
        bool isEscape = false;
        for (const auto& [escape, c] : kEscapes) {
            if (html.sliced(i).startsWith(escape)) {
                text += c;
                i += escape.size();
                isEscape = true;
                break;
            }
        }
        if (!isEscape)
            text += html[i++];
    }
    return text;
}

// The characters (as UTF-8) of a named reference that HTML knows, null for
// a name it does not know. md4c's table of names is not part of its
// interface; md_html translating the reference alone tells the same.
QByteArray namedReferenceCharacters(QByteArrayView reference)
{
    // Names the parser accepts are short, and only a few thousand exist, so
    // the answers of one thread are kept up to a bound.
    constexpr qsizetype kMaxRemembered = 4096;
    thread_local QHash<QByteArray, QByteArray> remembered;
    const QByteArray key = reference.toByteArray();
    const auto found = remembered.constFind(key);
    if (found != remembered.cend())
        return found.value();
    QByteArray html;
    md_html(reference.data(), MD_SIZE(reference.size()), collectOutput, &html, kMarkdownParserFlags, 0);
    // One paragraph holding the characters, escaped, or the reference as
    // written (escaped) when the name is unknown.
    QByteArray characters;
    if (html.startsWith("<p>") && html.endsWith("</p>\n")) {
        characters = htmlUnescaped(html.sliced(3, html.size() - 3 - 5));
        if (characters == key)
            characters = QByteArray();
    }
    if (remembered.size() < kMaxRemembered)
        remembered.insert(key, characters);
    return characters;
}

class HtmlRenderer {
public:
    explicit HtmlRenderer(const std::function<bool(QByteArrayView)>& sink) : m_sink(sink) {}

    MarkdownRendering render(QByteArrayView markdown, WebAddresses webAddresses)
    {
        constexpr unsigned kWebAddressFlags = MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS;
        const unsigned flags =
            webAddresses == WebAddresses::Linked ? kMarkdownParserFlags : kMarkdownParserFlags & ~kWebAddressFlags;
        const MD_PARSER parser = {0, flags, &enterBlock, &leaveBlock, &enterSpan, &leaveSpan, &text, nullptr, nullptr};
        const int result = md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, this);
        if (m_isStopped)
            return MarkdownRendering::Stopped;
        if (result != 0)
            return MarkdownRendering::Failed;
        flush(true);
        return m_isStopped ? MarkdownRendering::Stopped : MarkdownRendering::Finished;
    }

private:
    using Append = void (HtmlRenderer::*)(QByteArrayView);

    static HtmlRenderer* self(void* userData) { return static_cast<HtmlRenderer*>(userData); }

    int status() const { return m_isStopped ? kStopParsing : 0; }

    void write(QByteArrayView html)
    {
        while (!html.isEmpty() && !m_isStopped) {
            const qsizetype taken = std::min(html.size(), kPieceBytes - m_pending.size());
            m_pending += html.first(taken);
            html = html.sliced(taken);
            if (m_pending.size() >= kPieceBytes)
                flush();
        }
    }

    // Hands out what is pending, up to the last character that may not be
    // whole yet: a piece never ends inside a character's bytes (unless the
    // text has more continuation bytes in a row than a character can have),
    // so each piece decodes as it would within the whole.
    void flush(bool isEnd = false)
    {
        if (m_isStopped || m_pending.isEmpty())
            return;
        qsizetype end = m_pending.size();
        if (!isEnd) {
            // The last byte that starts a character, among as many as the
            // longest character has: the piece ends right before it, and the
            // character's bytes go with the next piece.
            constexpr qsizetype kMaxCharacterBytes = 4;
            for (qsizetype at = end - 1; at >= 0 && at >= end - kMaxCharacterBytes; --at) {
                if (!isContinuationByte(m_pending[at])) {
                    end = at;
                    break;
                }
            }
            if (end == 0)
                return;
        }
        m_isStopped = !m_sink(QByteArrayView(m_pending).first(end));
        m_pending.remove(0, end);
    }

    static bool isContinuationByte(char c) { return (uchar(c) & 0xC0) == 0x80; }

    void writeHtmlEscaped(QByteArrayView text)
    {
        const auto& escapes = escapeTables().html;
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < text.size() && !m_isStopped; ++i) {
            const char* escape = escapes[uchar(text[i])];
            if (escape == nullptr)
                continue;
            write(text.sliced(runStart, i - runStart));
            write(escape);
            runStart = i + 1;
        }
        write(text.sliced(runStart));
    }

    void writeUrlEscaped(QByteArrayView text)
    {
        static constexpr char kHexDigits[] = "0123456789ABCDEF";
        const auto& isSafe = escapeTables().isUrlSafe;
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < text.size() && !m_isStopped; ++i) {
            const uchar c = uchar(text[i]);
            if (isSafe[c])
                continue;
            write(text.sliced(runStart, i - runStart));
            if (c == '&') {
                write("&amp;");
            } else {
                const char percent[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
                write(QByteArrayView(percent, 3));
            }
            runStart = i + 1;
        }
        write(text.sliced(runStart));
    }

    void writeReference(QByteArrayView reference, Append append)
    {
        if (reference.size() > 3 && reference[1] == '#') {
            (this->*append)(utf8OfCodePoint(numericReferenceCodePoint(reference)));
            return;
        }
        const QByteArray characters = namedReferenceCharacters(reference);
        (this->*append)(characters.isNull() ? reference : QByteArrayView(characters));
    }

    void writeAttribute(const MD_ATTRIBUTE& attribute, Append append)
    {
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET offset = attribute.substr_offsets[i];
            const QByteArrayView part(attribute.text + offset, qsizetype(attribute.substr_offsets[i + 1] - offset));
            switch (attribute.substr_types[i]) {
            case MD_TEXT_NULLCHAR:
                write(kReplacementCharacter);
                break;
            case MD_TEXT_ENTITY:
                writeReference(part, append);
                break;
            default:
                (this->*append)(part);
                break;
            }
        }
    }

    void writeCell(const char* cellType, const MD_BLOCK_TD_DETAIL& detail)
    {
        write("<");
        write(cellType);
        switch (detail.align) {
        case MD_ALIGN_LEFT:
            write(" align=\"left\">");
            break;
        case MD_ALIGN_CENTER:
            write(" align=\"center\">");
            break;
        case MD_ALIGN_RIGHT:
            write(" align=\"right\">");
            break;
        default:
            write(">");
            break;
        }
    }

    static int enterBlock(MD_BLOCKTYPE type, void* detail, void* userData)
    {
        static const char* const kHeadings[] = {"<h1>", "<h2>", "<h3>", "<h4>", "<h5>", "<h6>"};
        HtmlRenderer* r = self(userData);
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_HTML:
            break;
        case MD_BLOCK_QUOTE:
            r->write("<blockquote>\n");
            break;
        case MD_BLOCK_UL:
            r->write("<ul>\n");
            break;
        case MD_BLOCK_OL: {
            const unsigned start = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
            if (start == 1) {
                r->write("<ol>\n");
            } else {
                char opening[64];
                std::snprintf(opening, sizeof opening, "<ol start=\"%u\">\n", start);
                r->write(opening);
            }
            break;
        }
        case MD_BLOCK_LI: {
            const auto* item = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
            if (!item->is_task) {
                r->write("<li>");
                break;
            }
            r->write("<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled");
            if (item->task_mark == 'x' || item->task_mark == 'X')
                r->write(" checked");
            r->write(">");
            break;
        }
        case MD_BLOCK_HR:
            r->write("<hr>\n");
            break;
        case MD_BLOCK_H:
            r->write(kHeadings[static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level - 1]);
            break;
        case MD_BLOCK_CODE: {
            const MD_ATTRIBUTE& language = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail)->lang;
            r->write("<pre><code");
            if (language.text != nullptr) {
                r->write(" class=\"language-");
                r->writeAttribute(language, &HtmlRenderer::writeHtmlEscaped);
                r->write("\"");
            }
            r->write(">");
            break;
        }
        case MD_BLOCK_P:
            r->write("<p>");
            break;
        case MD_BLOCK_TABLE:
            r->write("<table>\n");
            break;
        case MD_BLOCK_THEAD:
            r->write("<thead>\n");
            break;
        case MD_BLOCK_TBODY:
            r->write("<tbody>\n");
            break;
        case MD_BLOCK_TR:
            r->write("<tr>\n");
            break;
        case MD_BLOCK_TH:
            r->writeCell("th", *static_cast<const MD_BLOCK_TD_DETAIL*>(detail));
            break;
        case MD_BLOCK_TD:
            r->writeCell("td", *static_cast<const MD_BLOCK_TD_DETAIL*>(detail));
            break;
        }
        return r->status();
    }

    static int leaveBlock(MD_BLOCKTYPE type, void* detail, void* userData)
    {
        static const char* const kHeadings[] = {"</h1>\n", "</h2>\n", "</h3>\n", "</h4>\n", "</h5>\n", "</h6>\n"};
        HtmlRenderer* r = self(userData);
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_HTML:
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_QUOTE:
            r->write("</blockquote>\n");
            break;
        case MD_BLOCK_UL:
            r->write("</ul>\n");
            break;
        case MD_BLOCK_OL:
            r->write("</ol>\n");
            break;
        case MD_BLOCK_LI:
            r->write("</li>\n");
            break;
        case MD_BLOCK_H:
            r->write(kHeadings[static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level - 1]);
            break;
        case MD_BLOCK_CODE:
            r->write("</code></pre>\n");
            break;
        case MD_BLOCK_P:
            r->write("</p>\n");
            break;
        case MD_BLOCK_TABLE:
            r->write("</table>\n");
            break;
        case MD_BLOCK_THEAD:
            r->write("</thead>\n");
            break;
        case MD_BLOCK_TBODY:
            r->write("</tbody>\n");
            break;
        case MD_BLOCK_TR:
            r->write("</tr>\n");
            break;
        case MD_BLOCK_TH:
            r->write("</th>\n");
            break;
        case MD_BLOCK_TD:
            r->write("</td>\n");
            break;
        }
        return r->status();
    }

    // The dialect has no underline, wiki links or LaTeX spans, so these are
    // never entered.
    static int enterSpan(MD_SPANTYPE type, void* detail, void* userData)
    {
        HtmlRenderer* r = self(userData);
        // Inside an image's text, which becomes its alt attribute, spans
        // leave no tags.
        if (r->m_imageNesting > 0)
            return r->status();
        switch (type) {
        case MD_SPAN_EM:
            r->write("<em>");
            break;
        case MD_SPAN_STRONG:
            r->write("<strong>");
            break;
        case MD_SPAN_A: {
            const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
            r->write("<a href=\"");
            r->writeAttribute(link->href, &HtmlRenderer::writeUrlEscaped);
            if (link->title.text != nullptr) {
                r->write("\" title=\"");
                r->writeAttribute(link->title, &HtmlRenderer::writeHtmlEscaped);
            }
            r->write("\">");
            break;
        }
        case MD_SPAN_IMG:
            r->write("<img src=\"");
            r->writeAttribute(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src, &HtmlRenderer::writeUrlEscaped);
            r->write("\" alt=\"");
            ++r->m_imageNesting;
            break;
        case MD_SPAN_CODE:
            r->write("<code>");
            break;
        case MD_SPAN_DEL:
            r->write("<del>");
            break;
        default:
            break;
        }
        return r->status();
    }

    static int leaveSpan(MD_SPANTYPE type, void* detail, void* userData)
    {
        HtmlRenderer* r = self(userData);
        if (r->m_imageNesting > 0) {
            // An image inside an image's text is not counted, so its end
            // closes the outer image's tag, as md_html does.
            if (r->m_imageNesting == 1 && type == MD_SPAN_IMG) {
                const auto* image = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
                if (image->title.text != nullptr) {
                    r->write("\" title=\"");
                    r->writeAttribute(image->title, &HtmlRenderer::writeHtmlEscaped);
                }
                r->write("\">");
                --r->m_imageNesting;
            }
            return r->status();
        }
        switch (type) {
        case MD_SPAN_EM:
            r->write("</em>");
            break;
        case MD_SPAN_STRONG:
            r->write("</strong>");
            break;
        case MD_SPAN_A:
            r->write("</a>");
            break;
        case MD_SPAN_CODE:
            r->write("</code>");
            break;
        case MD_SPAN_DEL:
            r->write("</del>");
            break;
        default:
            break;
        }
        return r->status();
    }

    static int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* userData)
    {
        HtmlRenderer* r = self(userData);
        const QByteArrayView text(data, qsizetype(size));
        switch (type) {
        case MD_TEXT_NULLCHAR:
            r->write(kReplacementCharacter);
            break;
        case MD_TEXT_BR:
            r->write(r->m_imageNesting == 0 ? "<br>\n" : " ");
            break;
        case MD_TEXT_SOFTBR:
            r->write(r->m_imageNesting == 0 ? "\n" : " ");
            break;
        case MD_TEXT_HTML:
            r->write(text);
            break;
        case MD_TEXT_ENTITY:
            r->writeReference(text, &HtmlRenderer::writeHtmlEscaped);
            break;
        default:
            r->writeHtmlEscaped(text);
            break;
        }
        return r->status();
    }

    const std::function<bool(QByteArrayView)>& m_sink;
    QByteArray m_pending;
    bool m_isStopped = false;
    int m_imageNesting = 0;
};

} // namespace

MarkdownRendering renderMarkdownToHtml(QByteArrayView utf8Markdown,
                                       const std::function<bool(QByteArrayView html)>& sink,
                                       WebAddresses webAddresses)
{
    if (utf8Markdown.isEmpty())
        return MarkdownRendering::Finished;
    return HtmlRenderer(sink).render(utf8Markdown, webAddresses);
}
