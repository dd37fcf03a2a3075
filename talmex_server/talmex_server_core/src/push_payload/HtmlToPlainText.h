#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

// Plain text from HTML for push notifications: tags are dropped and, when
// asked, character references (named, decimal "&#65;" and hexadecimal
// "&#x41;") are replaced by their characters. A small text filter, not an
// HTML parser: whitespace and line breaks pass unchanged and nothing is
// trimmed; a "<" without a ">" after it drops the rest of the text, and a
// reference that is not recognised stays as written.
QString htmlToPlainText(QStringView html, bool decodeHtmlEntities);

// The first maxLength UTF-16 code units of the plain text, read from no more
// of the HTML than they need.
QString htmlToPlainText(QStringView html, bool decodeHtmlEntities, qsizetype maxLength);

// The first maxLength UTF-16 code units of the plain text of the Markdown's
// HTML (references decoded), htmlToPlainText(markdownToHtml(markdown), true)
// cut to that length, of no more than the first 131,072 code units of the
// Markdown (a definition of a link reference further on is not known): the
// HTML is rendered only as far as they need, and no
// further than 8 bytes of HTML a byte of the text and 64 KiB (link
// references can make far more), which leaves what was made by then. Web
// addresses without angle brackets are left as text rather than linked
// (WebAddresses::AsText): the same plain text, but for markup within such an
// address. Empty when the rendering fails.
QString markdownToPlainText(const QString& markdown, qsizetype maxLength);

// One pass over the HTML, each code unit looked at once, so the work grows
// with the text read, never with its square; with a maximum length it stops
// reading once the plain text has reached it. The HTML may come in pieces
// split anywhere (inside a tag or a reference too): write each, then finish.
class HtmlToPlainTextConverter {
public:
    static constexpr qsizetype kUnbounded = -1;

    explicit HtmlToPlainTextConverter(bool decodeHtmlEntities, qsizetype maxLength = kUnbounded)
        : m_decodeHtmlEntities(decodeHtmlEntities), m_maxLength(maxLength)
    {
    }

    // Appends the plain text of the HTML to what was converted so far and
    // returns the whole.
    QString convert(QStringView html);

    void write(QStringView htmlPiece);
    // The end of the HTML: a reference cut short by it is decoded as it
    // stands, a tag cut short is dropped.
    void finish();

    // The maximum length is reached: more HTML changes nothing.
    bool isFull() const { return m_maxLength >= 0 && m_plainText.size() >= m_maxLength; }
    const QString& plainText() const { return m_plainText; }

private:
    enum class State { Text, Tag, Reference, UnrecognisedReference };
    // What the reference read so far can still turn out to be.
    enum class ReferenceKind { Start, Named, NumericStart, DecimalDigits, HexadecimalDigits };

    qsizetype readText(QStringView piece, qsizetype at);
    qsizetype readReference(QStringView piece, qsizetype at);
    void endReference(bool hasSemicolon);
    // Writes out the reference read so far as it was written and copies the
    // rest of it, up to its ";", unchanged.
    void giveUpReference();
    void appendReferenceAsWritten();
    // How much of wanted code units still fit under the maximum length.
    qsizetype room(qsizetype wanted) const;
    void append(QStringView text);
    void appendRepeated(QChar c, qsizetype count);

    bool m_decodeHtmlEntities;
    qsizetype m_maxLength;
    QString m_plainText;
    State m_state = State::Text;
    // The reference being read, without the leading zeros of a number,
    // which are only counted: "&#000065" is kept as "&#65" and 3 zeros.
    ReferenceKind m_referenceKind = ReferenceKind::Start;
    QString m_reference;
    qsizetype m_referenceLeadingZeros = 0;
    quint32 m_referenceValue = 0;
};

// The replacement of one reference, from its "&" up to and including its
// ";" (or to the end of the text when no ";" follows); a null string when it
// is not recognised, an empty one for a code point beyond U+10FFFF.
QString decodeHtmlEntity(QStringView reference);
QString decodeNumericHtmlEntity(QStringView reference);
QString decodeNamedHtmlEntity(QStringView reference);
// The character of the code point, written as UTF-8 and read back (so a
// surrogate gives the replacement character).
QString codePointToString(quint32 codePoint);

namespace push_payload_impl {
// Entity name (case-sensitive) to replacement text, 253 entries.
const QHash<QString, QString>& htmlEntities();
// The length of the longest entity name.
qsizetype longestHtmlEntityName();
} // namespace push_payload_impl
