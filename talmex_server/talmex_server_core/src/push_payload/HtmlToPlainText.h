#pragma once

#include <QHash>
#include <QString>

// Plain text from HTML for push notifications: tags are dropped and, when
// asked, character references (named, decimal "&#65;" and hexadecimal
// "&#x41;") are replaced by their characters. A small text filter, not an
// HTML parser: whitespace and line breaks pass unchanged and nothing is
// trimmed; a "<" without a ">" after it drops the rest of the text, and a
// reference that is not recognised stays as written.
QString htmlToPlainText(const QString& html, bool decodeHtmlEntities);

class HtmlToPlainTextConverter {
public:
    explicit HtmlToPlainTextConverter(bool decodeHtmlEntities) : m_decodeHtmlEntities(decodeHtmlEntities) {}

    // Appends the plain text of the HTML to what was converted so far and
    // returns the whole.
    QString convert(const QString& html);

private:
    bool m_decodeHtmlEntities;
    QString m_plainText;
};

// The replacement of one reference, from its "&" up to and including its
// ";" (or to the end of the text when no ";" follows); a null string when it
// is not recognised, an empty one for a code point beyond U+10FFFF.
QString decodeHtmlEntity(const QString& reference);
QString decodeNumericHtmlEntity(const QString& reference);
QString decodeNamedHtmlEntity(const QString& reference);
// The character of the code point, written as UTF-8 and read back (so a
// surrogate gives the replacement character).
QString codePointToString(quint32 codePoint);

namespace push_payload_impl {
// Entity name (case-sensitive) to replacement text, 253 entries.
const QHash<QString, QString>& htmlEntities();
} // namespace push_payload_impl
