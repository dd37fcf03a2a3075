/*
 * Writes JSON text piece by piece into a caller's byte array, indented four spaces per level on
 * top of a base depth. A stack of levels records each open object's or array's entry count and
 * last key. The count decides between a plain and a comma-prefixed line break. Inside an object,
 * each value must follow key(), with keys in ascending order. Non-ASCII text is written as raw
 * UTF-8.
 */
#include "json/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(QByteArray* out, char16_t unit)
{
    const char escape[6] = {'\\', 'u', kHexDigits[(unit >> 12) & 0xF], kHexDigits[(unit >> 8) & 0xF],
                            kHexDigits[(unit >> 4) & 0xF], kHexDigits[unit & 0xF]};
    out->append(escape, 6);
}

void appendUtf8(QByteArray* out, char32_t codePoint)
{
    char bytes[4];
    int size = 0;
    // Called only for code points of 0x80 and up, so the lead byte starts at the two-byte form:
    // U+00E9 gives 0xC3 0xA9.
    if (codePoint < 0x800) {
        bytes[size++] = char(0xC0 | (codePoint >> 6));
    } else if (codePoint < 0x10000) {
        bytes[size++] = char(0xE0 | (codePoint >> 12));
        bytes[size++] = char(0x80 | ((codePoint >> 6) & 0x3F));
    } else {
        bytes[size++] = char(0xF0 | (codePoint >> 18));
        bytes[size++] = char(0x80 | ((codePoint >> 12) & 0x3F));
        bytes[size++] = char(0x80 | ((codePoint >> 6) & 0x3F));
    }
    bytes[size++] = char(0x80 | (codePoint & 0x3F));
    out->append(bytes, size);
}

} // namespace

JsonTextWriter::JsonTextWriter(QByteArray* out, int depth) : m_out(out), m_baseDepth(depth) {}

void JsonTextWriter::indent(int level)
{
    m_out->append(qsizetype(4) * level, ' ');
}

void JsonTextWriter::beforeValue()
{
    // Right after a key, the value stays on the key's line with no separator.
    if (m_isAfterKey) {
        m_isAfterKey = false;
        return;
    }
    // A top-level value needs no separator or indentation.
    if (m_levels.isEmpty())
        return;
    Level& level = m_levels.last();
    Q_ASSERT(!level.m_isObject);
    m_out->append(level.m_count == 0 ? "\n" : ",\n");
    ++level.m_count;
    indent(m_baseDepth + int(m_levels.size()));
}

void JsonTextWriter::takeBackValue()
{
    // Only the count changes, not the bytes already written, so the next value's separator is
    // chosen as if one value fewer had come.
    Q_ASSERT(!m_levels.isEmpty() && !m_levels.last().m_isObject && m_levels.last().m_count > 0);
    --m_levels.last().m_count;
}

void JsonTextWriter::key(QLatin1StringView key)
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().m_isObject && !m_isAfterKey);
    Level& level = m_levels.last();
    // Qt orders members by key.
    Q_ASSERT(level.m_count == 0 || level.m_lastKey < key);
    level.m_lastKey = key;
    // The key is written as given, without escaping.
    m_out->append(level.m_count == 0 ? "\n" : ",\n");
    ++level.m_count;
    indent(m_baseDepth + int(m_levels.size()));
    m_out->append('"');
    m_out->append(key.data(), key.size());
    m_out->append("\": ");
    m_isAfterKey = true;
}

void JsonTextWriter::open(char bracket, bool isObject)
{
    beforeValue();
    m_out->append(bracket);
    m_levels.append(Level{0, isObject, {}});
}

void JsonTextWriter::close(char bracket)
{
    Q_ASSERT(!m_levels.isEmpty() && !m_isAfterKey);
    m_levels.removeLast();
    // The closing bracket goes on its own line at the parent's depth; an empty object at top level
    // comes out as "{", then a line break and "}".
    m_out->append('\n');
    indent(m_baseDepth + int(m_levels.size()));
    m_out->append(bracket);
}

void JsonTextWriter::beginObject()
{
    open('{', true);
}

void JsonTextWriter::endObject()
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().m_isObject);
    close('}');
}

void JsonTextWriter::beginArray()
{
    open('[', false);
}

void JsonTextWriter::endArray()
{
    Q_ASSERT(!m_levels.isEmpty() && !m_levels.last().m_isObject);
    close(']');
}

void JsonTextWriter::value(qint64 number)
{
    beforeValue();
    char digits[24];
    char* end = digits + sizeof(digits);
    char* begin = end;
    // Negated as unsigned so that the lowest qint64 has a magnitude too.
    quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    // For -42, the digits fill from the back as "42" and the sign goes in front; 24 bytes hold the
    // 19 digits and sign of any qint64.
    do {
        *--begin = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        *--begin = '-';
    m_out->append(begin, end - begin);
}

void JsonTextWriter::value(bool boolean)
{
    beforeValue();
    m_out->append(boolean ? "true" : "false");
}

void JsonTextWriter::value(const QString& text)
{
    beforeValue();
    m_out->append('"');
    appendEscaped(m_out, text);
    m_out->append('"');
}

void JsonTextWriter::value(QLatin1StringView text)
{
    value(QString(text));
}

void JsonTextWriter::valueDouble(double number)
{
    beforeValue();
    // Numbers with a fraction or beyond 2^53 are rare here: Qt writes them.
    QByteArray text = QJsonDocument(QJsonArray{number}).toJson(QJsonDocument::Compact);
    // Qt writes a one-element array such as "[1.5]"; dropping the first and last byte leaves
    // "1.5".
    m_out->append(text.constData() + 1, text.size() - 2);
}

void JsonTextWriter::appendEscaped(QByteArray* out, const QString& text)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    out->reserve(out->size() + size + 8);
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        // Printable ASCII and 0x7F pass through, with quote and backslash each given a backslash.
        if (unit >= 0x20 && unit < 0x80) {
            if (unit == '"' || unit == '\\')
                out->append('\\');
            out->append(char(unit));
            continue;
        }
        if (unit < 0x20) {
            switch (unit) {
            case '\b':
                out->append("\\b");
                break;
            case '\f':
                out->append("\\f");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\r':
                out->append("\\r");
                break;
            case '\t':
                out->append("\\t");
                break;
            default:
                appendUnicodeEscape(out, unit);
            }
            continue;
        }
        // A valid pair becomes one four-byte UTF-8 sequence and consumes both units.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, units[i + 1]));
            ++i;
            continue;
        }
        if (QChar::isSurrogate(unit)) {
            // A lone half of a pair has no UTF-8 form.
            appendUnicodeEscape(out, unit);
            continue;
        }
        appendUtf8(out, unit);
    }
}
