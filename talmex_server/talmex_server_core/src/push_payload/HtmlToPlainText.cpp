#include "push_payload/HtmlToPlainText.h"

namespace {

constexpr quint64 kMaxNumericReferenceValue = 4294967295ULL;
constexpr quint32 kMaxCodePoint = 0x10FFFF;

// The text between the reference's start (after "&" or "&#" or "&#x") and
// its ";" or the end.
QStringView referenceBody(const QString& reference, qsizetype start)
{
    QStringView body = QStringView(reference).mid(start);
    if (body.endsWith(u';'))
        body.chop(1);
    return body;
}

// The value of the digit in the base, -1 when it is none.
int digitValue(QChar c, int base)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (base == 16 && c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (base == 16 && c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

QString htmlToPlainText(const QString& html, bool decodeHtmlEntities)
{
    return HtmlToPlainTextConverter(decodeHtmlEntities).convert(html);
}

QString HtmlToPlainTextConverter::convert(const QString& html)
{
    const qsizetype length = html.size();
    qsizetype i = 0;
    while (i < length) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype close = html.indexOf(u'>', i + 1);
            if (close < 0)
                break;
            i = close + 1;
        } else if (c == u'&' && m_decodeHtmlEntities) {
            const qsizetype semicolon = html.indexOf(u';', i + 1);
            const qsizetype end = semicolon < 0 ? length : semicolon + 1;
            const QString reference = html.mid(i, end - i);
            const QString replacement = decodeHtmlEntity(reference);
            m_plainText += replacement.isEmpty() ? reference : replacement;
            i = end;
        } else {
            qsizetype next = html.indexOf(u'<', i + 1);
            if (m_decodeHtmlEntities) {
                const qsizetype ampersand = html.indexOf(u'&', i + 1);
                if (ampersand >= 0 && (next < 0 || ampersand < next))
                    next = ampersand;
            }
            if (next < 0)
                next = length;
            m_plainText += QStringView(html).mid(i, next - i);
            i = next;
        }
    }
    return m_plainText;
}

QString decodeHtmlEntity(const QString& reference)
{
    if (reference.size() < 2 || !reference.startsWith(u'&'))
        return QString();
    if (reference.at(1) == u'#')
        return decodeNumericHtmlEntity(reference);
    return decodeNamedHtmlEntity(reference);
}

QString decodeNumericHtmlEntity(const QString& reference)
{
    // Digits alone: no blanks, sign or "0x" prefix, so a negative value
    // never decodes.
    const bool isHexadecimal =
        reference.size() > 2 && (reference.at(2) == u'x' || reference.at(2) == u'X');
    const int base = isHexadecimal ? 16 : 10;
    const QStringView digits = referenceBody(reference, isHexadecimal ? 3 : 2);
    if (digits.isEmpty())
        return QString();
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return QString();
        value = value * quint64(base) + quint64(digit);
        if (value > kMaxNumericReferenceValue)
            return QString();
    }
    if (value == 0)
        return QString();
    if (value > kMaxCodePoint)
        return QString(0, QChar());
    return codePointToString(quint32(value));
}

QString decodeNamedHtmlEntity(const QString& reference)
{
    const QStringView name = referenceBody(reference, 1);
    const auto& table = push_payload_impl::htmlEntities();
    const auto it = table.constFind(name.toString());
    return it == table.cend() ? QString() : it.value();
}

QString codePointToString(quint32 codePoint)
{
    char utf8[4];
    qsizetype size = 0;
    if (codePoint < 0x80) {
        utf8[size++] = char(codePoint);
    } else if (codePoint < 0x800) {
        utf8[size++] = char(0xC0 | (codePoint >> 6));
        utf8[size++] = char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        utf8[size++] = char(0xE0 | (codePoint >> 12));
        utf8[size++] = char(0x80 | ((codePoint >> 6) & 0x3F));
        utf8[size++] = char(0x80 | (codePoint & 0x3F));
    } else {
        utf8[size++] = char(0xF0 | (codePoint >> 18));
        utf8[size++] = char(0x80 | ((codePoint >> 12) & 0x3F));
        utf8[size++] = char(0x80 | ((codePoint >> 6) & 0x3F));
        utf8[size++] = char(0x80 | (codePoint & 0x3F));
    }
    return QString::fromUtf8(utf8, size);
}
