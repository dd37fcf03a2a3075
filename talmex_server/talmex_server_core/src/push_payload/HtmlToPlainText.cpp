#include "push_payload/HtmlToPlainText.h"

#include "MarkdownToHtml.h"

#include <algorithm>

namespace {

constexpr quint64 kMaxNumericReferenceValue = 4294967295ULL;
constexpr quint32 kMaxCodePoint = 0x10FFFF;
constexpr qint64 kHtmlBytesPerMarkdownByte = 8;
constexpr qint64 kHtmlBytesBeyondMarkdown = 64 * 1024;
constexpr qsizetype kMaxMarkdownCharactersRead = 128 * 1024;

// The text between the reference's start (after "&" or "&#" or "&#x") and
// its ";" or the end.
QStringView referenceBody(QStringView reference, qsizetype start)
{
    QStringView body = reference.mid(start);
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

QString htmlToPlainText(QStringView html, bool decodeHtmlEntities)
{
    return HtmlToPlainTextConverter(decodeHtmlEntities).convert(html);
}

QString htmlToPlainText(QStringView html, bool decodeHtmlEntities, qsizetype maxLength)
{
    return HtmlToPlainTextConverter(decodeHtmlEntities, std::max<qsizetype>(maxLength, 0)).convert(html);
}

QString markdownToPlainText(const QString& markdown, qsizetype maxLength)
{
    // md4c parses the whole text it is given before it renders any of it,
    // and its parse of a paragraph is not linear in every shape: links
    // begun over many lines ("[\n](" repeated) take seconds for 250,000
    // characters and most of a minute for a megabyte. Only the text's start
    // is given, far more than a push shows.
    qsizetype read = std::min(markdown.size(), kMaxMarkdownCharactersRead);
    if (read < markdown.size() && markdown.at(read - 1).isHighSurrogate())
        --read;
    const QByteArray utf8 = QStringView(markdown).first(read).toUtf8();
    // The HTML of a text is in proportion to it, escapes and tags included,
    // but for the address of a link reference, which is written out whole at
    // every use: a few uses of a long address make gigabytes with no plain
    // text between them. Past this much HTML, the plain text made so far
    // stands.
    const qint64 maxHtmlBytes = kHtmlBytesPerMarkdownByte * qint64(utf8.size()) + kHtmlBytesBeyondMarkdown;
    qint64 htmlBytes = 0;
    HtmlToPlainTextConverter converter(true, std::max<qsizetype>(maxLength, 0));
    // Web addresses without angle brackets stay text: their plain text is
    // the same, and looking for them can cost md4c time in the square of a
    // paragraph's length, all of it before the first piece of HTML.
    const MarkdownRendering rendering = renderMarkdownToHtml(
        utf8,
        [&](QByteArrayView html) {
            htmlBytes += html.size();
            // A piece ends between characters: decoded alone, even the
            // surrogates that references make (not characters of UTF-8) come
            // out as they do from the whole.
            converter.write(QString::fromUtf8(html));
            return !converter.isFull() && htmlBytes < maxHtmlBytes;
        },
        WebAddresses::AsText);
    if (rendering == MarkdownRendering::Failed)
        return QString();
    converter.finish();
    return converter.plainText();
}

QString HtmlToPlainTextConverter::convert(QStringView html)
{
    write(html);
    finish();
    return m_plainText;
}

void HtmlToPlainTextConverter::write(QStringView piece)
{
    qsizetype at = 0;
    while (at < piece.size() && !isFull()) {
        switch (m_state) {
        case State::Text:
            at = readText(piece, at);
            break;
        case State::Tag: {
            const qsizetype close = piece.indexOf(u'>', at);
            if (close < 0)
                return;
            m_state = State::Text;
            at = close + 1;
            break;
        }
        case State::Reference:
            at = readReference(piece, at);
            break;
        case State::UnrecognisedReference: {
            const QStringView kept = piece.sliced(at, room(piece.size() - at));
            const qsizetype semicolon = kept.indexOf(u';');
            const qsizetype end = semicolon < 0 ? kept.size() : semicolon + 1;
            append(kept.first(end));
            if (semicolon >= 0)
                m_state = State::Text;
            at += end;
            break;
        }
        }
    }
}

void HtmlToPlainTextConverter::finish()
{
    if (m_state == State::Reference && !isFull())
        endReference(false);
    m_state = State::Text;
}

qsizetype HtmlToPlainTextConverter::readText(QStringView piece, qsizetype at)
{
    const QChar c = piece.at(at);
    if (c == u'<') {
        m_state = State::Tag;
        return at + 1;
    }
    if (c == u'&' && m_decodeHtmlEntities) {
        m_state = State::Reference;
        m_referenceKind = ReferenceKind::Start;
        m_reference = QStringLiteral("&");
        m_referenceLeadingZeros = 0;
        m_referenceValue = 0;
        return at + 1;
    }
    const qsizetype stop = at + room(piece.size() - at);
    qsizetype end = at + 1;
    while (end < stop) {
        const QChar next = piece.at(end);
        if (next == u'<' || (next == u'&' && m_decodeHtmlEntities))
            break;
        ++end;
    }
    append(piece.sliced(at, end - at));
    return end;
}

qsizetype HtmlToPlainTextConverter::readReference(QStringView piece, qsizetype at)
{
    for (; at < piece.size(); ++at) {
        const QChar c = piece.at(at);
        if (c == u';') {
            endReference(true);
            return at + 1;
        }
        switch (m_referenceKind) {
        case ReferenceKind::Start:
            m_referenceKind = c == u'#' ? ReferenceKind::NumericStart : ReferenceKind::Named;
            m_reference += c;
            continue;
        case ReferenceKind::Named:
            // Longer than any name: it can only stay as written.
            if (m_reference.size() > push_payload_impl::longestHtmlEntityName()) {
                giveUpReference();
                return at;
            }
            m_reference += c;
            continue;
        case ReferenceKind::NumericStart:
            if (c == u'x' || c == u'X') {
                m_referenceKind = ReferenceKind::HexadecimalDigits;
                m_reference += c;
                continue;
            }
            m_referenceKind = ReferenceKind::DecimalDigits;
            break;
        case ReferenceKind::DecimalDigits:
        case ReferenceKind::HexadecimalDigits:
            break;
        }
        const int base = m_referenceKind == ReferenceKind::HexadecimalDigits ? 16 : 10;
        const int digit = digitValue(c, base);
        if (digit < 0) {
            giveUpReference();
            return at;
        }
        if (digit == 0 && m_referenceValue == 0) {
            ++m_referenceLeadingZeros;
            continue;
        }
        m_referenceValue = m_referenceValue * quint32(base) + quint32(digit);
        m_reference += c;
        // Beyond the last code point a number stays as written.
        if (m_referenceValue > kMaxCodePoint) {
            giveUpReference();
            return at + 1;
        }
    }
    return at;
}

void HtmlToPlainTextConverter::endReference(bool hasSemicolon)
{
    m_state = State::Text;
    const QString replacement = decodeHtmlEntity(hasSemicolon ? m_reference + u';' : m_reference);
    if (!replacement.isEmpty()) {
        append(replacement);
        return;
    }
    appendReferenceAsWritten();
    if (hasSemicolon)
        append(u";");
}

void HtmlToPlainTextConverter::giveUpReference()
{
    appendReferenceAsWritten();
    m_state = State::UnrecognisedReference;
}

void HtmlToPlainTextConverter::appendReferenceAsWritten()
{
    const bool isNumeric =
        m_referenceKind == ReferenceKind::DecimalDigits || m_referenceKind == ReferenceKind::HexadecimalDigits;
    if (!isNumeric || m_referenceLeadingZeros == 0) {
        append(m_reference);
        return;
    }
    // The zeros stood right after "&#" or "&#x".
    const qsizetype prefixLength = m_referenceKind == ReferenceKind::HexadecimalDigits ? 3 : 2;
    append(QStringView(m_reference).first(prefixLength));
    appendRepeated(u'0', m_referenceLeadingZeros);
    append(QStringView(m_reference).sliced(prefixLength));
}

qsizetype HtmlToPlainTextConverter::room(qsizetype wanted) const
{
    if (m_maxLength < 0)
        return wanted;
    return std::max<qsizetype>(0, std::min(wanted, m_maxLength - m_plainText.size()));
}

void HtmlToPlainTextConverter::append(QStringView text)
{
    m_plainText += text.first(room(text.size()));
}

void HtmlToPlainTextConverter::appendRepeated(QChar c, qsizetype count)
{
    m_plainText += QString(room(count), c);
}

QString decodeHtmlEntity(QStringView reference)
{
    if (reference.size() < 2 || !reference.startsWith(u'&'))
        return QString();
    if (reference.at(1) == u'#')
        return decodeNumericHtmlEntity(reference);
    return decodeNamedHtmlEntity(reference);
}

QString decodeNumericHtmlEntity(QStringView reference)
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

QString decodeNamedHtmlEntity(QStringView reference)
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
