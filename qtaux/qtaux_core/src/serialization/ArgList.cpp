/*
 * Keeps a list of typed values as one byte form: each value is a one-byte tag followed by a
 * little-endian payload, and m_valueOffsets holds where each value starts. The append methods
 * write at the end through appendValue; the get methods find a value by index through payload,
 * which checks its tag, and read it back. fromByteArray walks outside bytes with checkList before
 * taking them, and checkedValueSize measures one value the same way, so the readers and valueText
 * then take the lengths they find without checking them again. remove shifts the later offsets;
 * toString prints the values under a length budget.
 */
#include "serialization/ArgList.h"

#include "serialization/ArgType.h"

#include <QSize>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Every value starts with a one-byte tag; lists, strings, byte arrays and nested lists follow it
// with a 32-bit little-endian length or count.
constexpr qint64 kTagSize = 1;
constexpr qint64 kLengthSize = 4;

qint32 readInt32At(const char* p)
{
    return qFromLittleEndian<qint32>(p);
}

// Reads the 32-bit length or count at pos; false when it is cut off by the end
// or negative (a negative length would make the walk stand still or go back).
bool readLength(const char* data, qint64 size, qint64 pos, qint32* length)
{
    // Example: with size 10 and pos 7, bytes 7 to 10 would be needed, so the read fails.
    if (pos + kLengthSize > size)
        return false;
    *length = readInt32At(data + pos);
    return *length >= 0;
}

// Width of one element of a number list, 0 for every other tag.
qint64 elementWidth(quint8 tag)
{
    switch (tag) {
    case ArgType::Int8List:
    case ArgType::UInt8List:
        return 1;
    case ArgType::Int16List:
    case ArgType::UInt16List:
        return 2;
    case ArgType::Int32List:
    case ArgType::UInt32List:
    case ArgType::FloatList:
        return 4;
    case ArgType::Int64List:
    case ArgType::UInt64List:
    case ArgType::DoubleList:
        return 8;
    default:
        return 0;
    }
}

// Whole size (tag included) of the fixed-size types, 0 for every other tag.
qint64 fixedValueSize(quint8 tag)
{
    // Example: Int32 is one tag byte plus 4, so 5; Rect holds four 32-bit numbers, so 1 + 16 = 17.
    switch (tag) {
    case ArgType::Bool:
    case ArgType::Int8:
    case ArgType::UInt8:
        return 2;
    case ArgType::Int16:
    case ArgType::UInt16:
        return 3;
    case ArgType::Int32:
    case ArgType::UInt32:
    case ArgType::Float:
        return 5;
    case ArgType::Int64:
    case ArgType::UInt64:
    case ArgType::Double:
    case ArgType::Point:
    case ArgType::Size:
        return 9;
    case ArgType::Rect:
        return 17;
    default:
        return 0;
    }
}

// Declared ahead because checkedValueEnd and checkList call each other for nested lists.
bool checkList(const char* data, qint64 size, QList<qint64>* offsets, int depth, qint64* valuesLeft);

// End of the value whose tag byte is at pos, or -1 when the value is cut off by
// size or malformed. depth counts the nested lists around it; valuesLeft, when
// given, is what the values of nested lists may still count.
qint64 checkedValueEnd(const char* data, qint64 size, qint64 pos, int depth, qint64* valuesLeft = nullptr)
{
    // The tag byte is read without a bound check: callers keep pos below size.
    const quint8 tag = quint8(ArgType::fromInt(quint8(data[pos])));
    qint64 next = 0;
    if (const qint64 fixed = fixedValueSize(tag)) {
        // Fixed values get no bound check here, only the final next > size test: an Int32 at pos 8
        // of 12 bytes ends at 13 and fails.
        next = pos + fixed;
    } else if (const qint64 width = elementWidth(tag)) {
        qint32 count = 0;
        if (!readLength(data, size, pos + kTagSize, &count))
            return -1;
        // The count fits in 31 bits and the width is at most 8, so the product stays well inside
        // qint64; example: an Int16List with count 3 at pos 0 ends at 1 + 4 + 6 = 11.
        next = pos + kTagSize + kLengthSize + qint64(count) * width;
    } else {
        switch (tag) {
        case ArgType::ByteArray:
        case ArgType::String: {
            qint32 length = 0;
            if (!readLength(data, size, pos + kTagSize, &length))
                return -1;
            next = pos + kTagSize + kLengthSize + length;
            break;
        }
        case ArgType::ArgList: {
            qint32 length = 0;
            if (!readLength(data, size, pos + kTagSize, &length))
                return -1;
            next = pos + kTagSize + kLengthSize + length;
            // The nested bytes must lie inside this range before they are walked, and each level
            // adds one to depth, so nesting deeper than MaxNestingDepth fails instead of recursing
            // without end.
            if (next > size || depth + 1 > ArgList::MaxNestingDepth)
                return -1;
            // The nested walk is bounded by its own length and shares valuesLeft, so values inside
            // nested lists count against the same limit; their offsets are not kept.
            if (!checkList(data + pos + kTagSize + kLengthSize, length, nullptr, depth + 1, valuesLeft))
                return -1;
            break;
        }
        case ArgType::StringList: {
            // Peers write no negative count, but a count of zero or less has
            // always meant an empty list: keep accepting it.
            if (pos + kTagSize + kLengthSize > size)
                return -1;
            // A negative count skips the loop below; getStringList and valueText run the same i <
            // count loop, so they also see an empty list.
            const qint32 count = readInt32At(data + pos + kTagSize);
            next = pos + kTagSize + kLengthSize;
            for (qint32 i = 0; i < count; ++i) {
                qint32 length = 0;
                if (!readLength(data, size, next, &length))
                    return -1;
                next += kLengthSize + length;
                // Each item is checked against size as soon as it is added, so a count of millions
                // over a few bytes fails at the first item that runs past the end.
                if (next > size)
                    return -1;
            }
            break;
        }
        default:
            return -1;
        }
    }
    // Fixed values, number lists, byte arrays and strings are bounded only by this test.
    return next > size ? -1 : next;
}

// Walks a byte form value by value. True when the values fill [data, data + size)
// exactly; the offset of every value is appended to offsets when it is given.
// depth counts the nested lists around this one. valuesLeft, when given, is
// how many more values (nested ones included) the walk may meet; it fails
// past that.
bool checkList(const char* data, qint64 size, QList<qint64>* offsets, int depth, qint64* valuesLeft = nullptr)
{
    qint64 pos = 0;
    // A value that ends exactly at size ends the walk, and one that runs past it has already
    // returned -1; an empty range is a valid empty list.
    while (pos < size) {
        // The count drops before each value is walked: a limit of 2 lets two values through and
        // fails at the third, and a limit of 0 accepts only an empty range.
        if (valuesLeft != nullptr && --*valuesLeft < 0)
            return false;
        if (offsets)
            offsets->append(pos);
        pos = checkedValueEnd(data, size, pos, depth, valuesLeft);
        if (pos < 0)
            return false;
    }
    return true;
}

// The seven-and-three rule of the list texts: up to 7 elements all shown, else
// the first three, " .. ", the last three.
template <typename ElementText>
QString elementsText(qint64 count, ElementText elementText)
{
    QString text;
    // Joins the elements from index from up to index to - 1 with commas; the caller puts " .. "
    // between the two ranges.
    auto appendRange = [&](qint64 from, qint64 to) {
        for (qint64 i = from; i < to; ++i) {
            if (i > from)
                text += QLatin1String(", ");
            text += elementText(i);
        }
    };
    // Example: ten elements print those at 0, 1, 2, then " .. ", then those at 7, 8, 9.
    if (count <= 7) {
        appendRange(0, count);
    } else {
        appendRange(0, 3);
        text += QLatin1String(" .. ");
        appendRange(count - 3, count);
    }
    return text;
}

QString doubleText(double value)
{
    // Six significant digits: 3.14159265 prints 3.14159.
    return QString::number(value, 'g', 6);
}

template <typename T>
QString numberText(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return doubleText(double(value));
    else
        return QString::number(value);
}

template <typename T>
T readAt(const char* p)
{
    if constexpr (std::is_floating_point_v<T>) {
        using Raw = std::conditional_t<sizeof(T) == 4, quint32, quint64>;
        // Floating values are swapped as integer bits of the same width, then copied bitwise into
        // the float.
        const Raw raw = qFromLittleEndian<Raw>(p);
        T value;
        std::memcpy(&value, &raw, sizeof(T));
        return value;
    } else {
        return qFromLittleEndian<T>(p);
    }
}

template <typename T>
QString numberListText(const QString& elementName, const char* payload)
{
    // The count and the elements are read without checks; callers pass only values that a
    // checkList walk has passed.
    const qint32 count = readInt32At(payload);
    const char* elements = payload + kLengthSize;
    // Example: an Int16List holding 2 and -1 prints "Int16List(2)[2, -1]".
    return elementName + QLatin1String("List(") + QString::number(count) + QLatin1String(")[")
        + elementsText(count, [&](qint64 i) { return numberText(readAt<T>(elements + i * qint64(sizeof(T)))); })
        + QLatin1Char(']');
}

// Declared ahead because valueText and listText call each other for nested lists.
QString valueText(const char* value, qsizetype budget);

// A value list's text stops taking values once it is this long and names how
// many it left out; nested lists share the budget of the list around them. The
// text goes into log records about lists that a peer sent: a list of millions
// of values, or nested lists of long ones, would otherwise fill the log.
constexpr qsizetype kMaxListTextLength = 4096;
// A string longer than this prints its head and its length.
constexpr qsizetype kMaxStringTextLength = 256;

// The text of one string value: long ones are cut, their length shown.
QString stringText(const char* utf8, qint32 length)
{
    // At most 4 UTF-8 bytes per character: decode no more than is shown.
    const qint32 decoded = std::min<qint64>(length, kMaxStringTextLength * 4 + 4);
    QString text = QString::fromUtf8(utf8, decoded);
    // Kept whole only when every byte was decoded and the text fits; 300 ASCII bytes decode whole
    // but exceed 256 characters, so they are cut. Example: 10000 bytes decode only 1028 and print
    // 256 characters, then "... (10000 bytes)".
    if (decoded == length && text.size() <= kMaxStringTextLength)
        return text;
    text.truncate(kMaxStringTextLength);
    return text + QStringLiteral("... (%1 bytes)").arg(length);
}

QString valuesText(const char* data, const QList<qint64>& offsets, qsizetype budget)
{
    QString text = QStringLiteral("ArgList[");
    for (qint64 i = 0; i < offsets.size(); ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        // The budget is tested before each value, so the value that crosses it still prints (a
        // nested list up to what is left of the budget); after it the rest are only counted, as in
        // "ArgList[Int32:1, .. 5 more]".
        if (text.size() >= budget) {
            text += QLatin1String(".. ") + QString::number(offsets.size() - i) + QLatin1String(" more");
            break;
        }
        text += valueText(data + offsets[i], budget - text.size());
    }
    text += QLatin1Char(']');
    return text;
}

QString listText(const char* data, qint64 size, qsizetype budget)
{
    QList<qint64> offsets;
    // A nested list is walked again from depth 0 only to find its value offsets.
    if (!checkList(data, size, &offsets, 0))
        return QStringLiteral("ArgList[]");
    return valuesText(data, offsets, budget);
}

// Text of the (already checked) value whose tag byte is at value; a nested
// list takes at most budget characters.
QString valueText(const char* value, qsizetype budget)
{
    const ArgType::Value type = ArgType::fromInt(quint8(value[0]));
    const char* p = value + kTagSize;
    const QString name = ArgType::name(type);
    const QString prefix = name + QLatin1Char(':');
    switch (type) {
    case ArgType::Bool:
        // Any non-zero byte reads as true.
        return prefix + (p[0] != 0 ? QLatin1String("true") : QLatin1String("false"));
    case ArgType::Int8:
        return prefix + numberText(readAt<qint8>(p));
    case ArgType::UInt8:
        return prefix + numberText(readAt<quint8>(p));
    case ArgType::Int16:
        return prefix + numberText(readAt<qint16>(p));
    case ArgType::UInt16:
        return prefix + numberText(readAt<quint16>(p));
    case ArgType::Int32:
        return prefix + numberText(readAt<qint32>(p));
    case ArgType::UInt32:
        return prefix + numberText(readAt<quint32>(p));
    case ArgType::Int64:
        return prefix + numberText(readAt<qint64>(p));
    case ArgType::UInt64:
        return prefix + numberText(readAt<quint64>(p));
    case ArgType::Float:
        return prefix + numberText(readAt<float>(p));
    case ArgType::Double:
        return prefix + numberText(readAt<double>(p));
    case ArgType::Int8List:
        return numberListText<qint8>(QStringLiteral("Int8"), p);
    case ArgType::UInt8List:
        return numberListText<quint8>(QStringLiteral("UInt8"), p);
    case ArgType::Int16List:
        return numberListText<qint16>(QStringLiteral("Int16"), p);
    case ArgType::UInt16List:
        return numberListText<quint16>(QStringLiteral("UInt16"), p);
    case ArgType::Int32List:
        return numberListText<qint32>(QStringLiteral("Int32"), p);
    case ArgType::UInt32List:
        return numberListText<quint32>(QStringLiteral("UInt32"), p);
    case ArgType::Int64List:
        return numberListText<qint64>(QStringLiteral("Int64"), p);
    case ArgType::UInt64List:
        return numberListText<quint64>(QStringLiteral("UInt64"), p);
    case ArgType::FloatList:
        return numberListText<float>(QStringLiteral("Float"), p);
    case ArgType::DoubleList:
        return numberListText<double>(QStringLiteral("Double"), p);
    case ArgType::ArgList:
        // A nested list's text gets what is left of the outer list's budget.
        return listText(p + kLengthSize, readInt32At(p), budget);
    case ArgType::ByteArray: {
        const qint32 count = readInt32At(p);
        const char* bytes = p + kLengthSize;
        return name + QLatin1Char('(') + QString::number(count) + QLatin1String(")[")
            + elementsText(count, [&](qint64 i) { return QString::number(qint8(bytes[i])); })
            + QLatin1Char(']');
    }
    case ArgType::String:
        return name + QLatin1Char('[') + stringText(p + kLengthSize, readInt32At(p)) + QLatin1Char(']');
    case ArgType::StringList: {
        const qint32 count = readInt32At(p);
        QString text = name + QLatin1Char('[');
        const char* item = p + kLengthSize;
        for (qint32 i = 0; i < count; ++i) {
            const qint32 length = readInt32At(item);
            if (i > 0)
                text += QLatin1String(", ");
            // The same budget rule as in valuesText, using the budget that the enclosing list
            // passed down.
            if (text.size() >= budget) {
                text += QLatin1String(".. ") + QString::number(count - i) + QLatin1String(" more");
                break;
            }
            text += stringText(item + kLengthSize, length);
            item += kLengthSize + length;
        }
        return text + QLatin1Char(']');
    }
    case ArgType::Point:
    case ArgType::Size:
        return name + QLatin1Char('[') + numberText(readAt<qint32>(p)) + QLatin1String(", ")
            + numberText(readAt<qint32>(p + 4)) + QLatin1Char(']');
    case ArgType::Rect:
        // Four Int32s, printed as "Rect[1, 2, 3x4]".
        return name + QLatin1Char('[') + numberText(readAt<qint32>(p)) + QLatin1String(", ")
            + numberText(readAt<qint32>(p + 4)) + QLatin1String(", ")
            + numberText(readAt<qint32>(p + 8)) + QLatin1Char('x')
            + numberText(readAt<qint32>(p + 12)) + QLatin1Char(']');
    default:
        // A tag with no text form prints its type name alone.
        return name;
    }
}

} // namespace

// Records the offset, then grows m_bytes and writes the tag; the returned pointer stays valid only
// until m_bytes grows again, so callers fill the payload at once.
char* ArgList::appendValue(quint8 tag, qsizetype payloadSize)
{
    const qsizetype offset = m_bytes.size();
    m_valueOffsets.append(offset);
    m_bytes.resize(offset + kTagSize + payloadSize);
    char* p = m_bytes.data() + offset;
    *p = char(tag);
    return p + kTagSize;
}

template <typename T>
void ArgList::appendScalar(quint8 tag, T value)
{
    // sizeof(T) payload bytes after the tag, in little-endian order.
    qToLittleEndian<T>(value, appendValue(tag, sizeof(T)));
}

template <typename T>
void ArgList::appendNumberList(quint8 tag, const QList<T>& value)
{
    const qsizetype count = value.size();
    // Layout: tag, a qint32 count, then the elements in little-endian order; an empty list is the
    // tag plus four zero bytes.
    char* p = appendValue(tag, kLengthSize + count * qsizetype(sizeof(T)));
    qToLittleEndian<qint32>(qint32(count), p);
    if (count > 0)
        qToLittleEndian<T>(value.constData(), count, p + kLengthSize);
}

void ArgList::append(bool value)
{
    *appendValue(ArgType::Bool, 1) = value ? 1 : 0;
}

void ArgList::append(qint8 value)
{
    appendScalar(ArgType::Int8, value);
}

void ArgList::append(qint16 value)
{
    appendScalar(ArgType::Int16, value);
}

void ArgList::append(quint16 value)
{
    appendScalar(ArgType::UInt16, value);
}

void ArgList::append(qint32 value)
{
    appendScalar(ArgType::Int32, value);
}

void ArgList::append(quint32 value)
{
    appendScalar(ArgType::UInt32, value);
}

void ArgList::append(qint64 value)
{
    appendScalar(ArgType::Int64, value);
}

void ArgList::append(double value)
{
    // The double is stored as its 64 raw bits in a quint64, so appendScalar swaps it like an
    // integer; getDouble reads it back through the floating path of readAt.
    quint64 raw;
    std::memcpy(&raw, &value, sizeof(raw));
    appendScalar(ArgType::Double, raw);
}

void ArgList::append(const QList<qint16>& value)
{
    appendNumberList(ArgType::Int16List, value);
}

void ArgList::append(const QList<qint64>& value)
{
    appendNumberList(ArgType::Int64List, value);
}

void ArgList::append(const ArgList& value)
{
    // Take the nested bytes first: appending a list to itself then holds the
    // list as it was before this call.
    const QByteArray nested = value.m_bytes;
    // The nested list goes in as its raw bytes behind a byte length, not a value count; getArgList
    // rebuilds its offsets on read.
    char* p = appendValue(ArgType::ArgList, kLengthSize + nested.size());
    qToLittleEndian<qint32>(qint32(nested.size()), p);
    std::memcpy(p + kLengthSize, nested.constData(), size_t(nested.size()));
}

void ArgList::append(const QByteArray& value)
{
    char* p = appendValue(ArgType::ByteArray, kLengthSize + value.size());
    qToLittleEndian<qint32>(qint32(value.size()), p);
    std::memcpy(p + kLengthSize, value.constData(), size_t(value.size()));
}

void ArgList::append(const QString& value)
{
    // The length is counted in UTF-8 bytes, not characters: "é" stores length 2.
    const QByteArray utf8 = value.toUtf8();
    char* p = appendValue(ArgType::String, kLengthSize + utf8.size());
    qToLittleEndian<qint32>(qint32(utf8.size()), p);
    std::memcpy(p + kLengthSize, utf8.constData(), size_t(utf8.size()));
}

void ArgList::append(const QStringList& value)
{
    // Items vary in length, so this appends straight to m_bytes instead of sizing the value first
    // through appendValue; each item is a qint32 UTF-8 byte length followed by its bytes.
    m_valueOffsets.append(m_bytes.size());
    m_bytes.append(char(ArgType::StringList));
    char count[kLengthSize];
    qToLittleEndian<qint32>(qint32(value.size()), count);
    m_bytes.append(count, kLengthSize);
    for (const QString& item : value) {
        const QByteArray utf8 = item.toUtf8();
        char length[kLengthSize];
        qToLittleEndian<qint32>(qint32(utf8.size()), length);
        m_bytes.append(length, kLengthSize);
        m_bytes.append(utf8);
    }
}

void ArgList::append(const QSize& value)
{
    char* p = appendValue(ArgType::Size, 8);
    qToLittleEndian<qint32>(value.width(), p);
    qToLittleEndian<qint32>(value.height(), p + 4);
}

qint64 ArgList::checkedValueSize(const char* value, qint64 size)
{
    // An empty range has no tag to read, so it fails before the walk; otherwise the result is the
    // byte size of the first value at depth 0, or -1. Bytes after that value are not looked at.
    return size > 0 ? checkedValueEnd(value, size, 0, 0) : -1;
}

void ArgList::appendCheckedValue(const char* value, qint64 size)
{
    // Copied by hand: QByteArray::append costs more than the copy on short values.
    const qsizetype offset = m_bytes.size();
    // The caller must pass a range that checkedValueSize measured; it is copied as given.
    m_valueOffsets.append(offset);
    m_bytes.resize(offset + size);
    std::memcpy(m_bytes.data() + offset, value, size_t(size));
}

qint64 ArgList::valueSize(qint64 index) const
{
    // A value ends where the next one begins, and the last one ends at the end of m_bytes;
    // example: offsets 0 and 5 in 14 bytes give sizes 5 and 9. index must be valid.
    const qint64 end = index + 1 < m_valueOffsets.size() ? m_valueOffsets[index + 1] : m_bytes.size();
    return end - m_valueOffsets[index];
}

bool ArgList::fromByteArray(const QByteArray& bytes, ArgList* argList)
{
    // -1 puts no limit on the count of values.
    return fromByteArray(bytes, argList, -1);
}

bool ArgList::fromByteArray(const QByteArray& bytes, ArgList* argList, qint64 maxValueCount)
{
    QList<qint64> offsets;
    qint64 valuesLeft = maxValueCount;
    // argList is left unchanged when the walk fails; on success it takes the new offsets and the
    // same bytes.
    if (!checkList(bytes.constData(), bytes.size(), &offsets, 0, maxValueCount < 0 ? nullptr : &valuesLeft))
        return false;
    argList->m_valueOffsets = std::move(offsets);
    argList->m_bytes = bytes;
    return true;
}

const char* ArgList::payload(qint64 index, quint8 tag) const
{
    if (index < 0 || index >= m_valueOffsets.size())
        return nullptr;
    const char* value = m_bytes.constData() + m_valueOffsets[index];
    // The index and the tag are both checked, so a get of the wrong type returns false and leaves
    // *value as it was.
    if (quint8(*value) != tag)
        return nullptr;
    return value + kTagSize;
}

template <typename T>
bool ArgList::getScalar(qint64 index, quint8 tag, T* value) const
{
    const char* p = payload(index, tag);
    if (!p)
        return false;
    *value = readAt<T>(p);
    return true;
}

template <typename T>
bool ArgList::getNumberList(qint64 index, quint8 tag, QList<T>* value) const
{
    const char* p = payload(index, tag);
    if (!p)
        return false;
    const qint32 count = readInt32At(p);
    if (count == 0) {
        // resize(0) would still allocate for a list that has never held anything.
        value->clear();
        return true;
    }
    value->resize(count);
    // Floating lists are read one element at a time through the bit copy in readAt; integer lists
    // are swapped in a single call.
    if constexpr (std::is_floating_point_v<T>) {
        for (qint32 i = 0; i < count; ++i)
            (*value)[i] = readAt<T>(p + kLengthSize + qint64(sizeof(T)) * i);
    } else if (count > 0) {
        qFromLittleEndian<T>(p + kLengthSize, count, value->data());
    }
    return true;
}

bool ArgList::getBool(qint64 index, bool* value) const
{
    const char* p = payload(index, ArgType::Bool);
    if (!p)
        return false;
    *value = *p != 0;
    return true;
}

bool ArgList::getInt8(qint64 index, qint8* value) const
{
    return getScalar(index, ArgType::Int8, value);
}

bool ArgList::getInt16(qint64 index, qint16* value) const
{
    return getScalar(index, ArgType::Int16, value);
}

bool ArgList::getUInt16(qint64 index, quint16* value) const
{
    return getScalar(index, ArgType::UInt16, value);
}

bool ArgList::getInt32(qint64 index, qint32* value) const
{
    return getScalar(index, ArgType::Int32, value);
}

bool ArgList::getUInt32(qint64 index, quint32* value) const
{
    return getScalar(index, ArgType::UInt32, value);
}

bool ArgList::getInt64(qint64 index, qint64* value) const
{
    return getScalar(index, ArgType::Int64, value);
}

bool ArgList::getDouble(qint64 index, double* value) const
{
    return getScalar(index, ArgType::Double, value);
}

bool ArgList::getInt16List(qint64 index, QList<qint16>* value) const
{
    return getNumberList(index, ArgType::Int16List, value);
}

bool ArgList::getInt32List(qint64 index, QList<qint32>* value) const
{
    return getNumberList(index, ArgType::Int32List, value);
}

bool ArgList::getUInt32List(qint64 index, QList<quint32>* value) const
{
    return getNumberList(index, ArgType::UInt32List, value);
}

bool ArgList::getInt64List(qint64 index, QList<qint64>* value) const
{
    return getNumberList(index, ArgType::Int64List, value);
}

bool ArgList::getUInt64List(qint64 index, QList<quint64>* value) const
{
    return getNumberList(index, ArgType::UInt64List, value);
}

bool ArgList::getFloatList(qint64 index, QList<float>* value) const
{
    return getNumberList(index, ArgType::FloatList, value);
}

bool ArgList::getDoubleList(qint64 index, QList<double>* value) const
{
    return getNumberList(index, ArgType::DoubleList, value);
}

bool ArgList::getArgList(qint64 index, ArgList* value) const
{
    const char* p = payload(index, ArgType::ArgList);
    if (!p)
        return false;
    // The nested bytes are copied and walked again from depth 0, with no limit on the count of
    // values.
    return fromByteArray(QByteArray(p + kLengthSize, readInt32At(p)), value);
}

bool ArgList::getByteArray(qint64 index, QByteArray* value) const
{
    const char* p = payload(index, ArgType::ByteArray);
    if (!p)
        return false;
    *value = QByteArray(p + kLengthSize, readInt32At(p));
    return true;
}

bool ArgList::getString(qint64 index, QString* value) const
{
    const char* p = payload(index, ArgType::String);
    if (!p)
        return false;
    *value = QString::fromUtf8(p + kLengthSize, readInt32At(p));
    return true;
}

bool ArgList::getStringList(qint64 index, QStringList* value) const
{
    const char* p = payload(index, ArgType::StringList);
    if (!p)
        return false;
    const qint32 count = readInt32At(p);
    // Cleared before reading; reserve runs only for a positive count, so a negative count gives an
    // empty list.
    value->clear();
    if (count > 0)
        value->reserve(count);
    const char* item = p + kLengthSize;
    for (qint32 i = 0; i < count; ++i) {
        const qint32 length = readInt32At(item);
        value->append(QString::fromUtf8(item + kLengthSize, length));
        item += kLengthSize + length;
    }
    return true;
}

bool ArgList::getSize(qint64 index, QSize* value) const
{
    const char* p = payload(index, ArgType::Size);
    if (!p)
        return false;
    *value = QSize(readAt<qint32>(p), readAt<qint32>(p + 4));
    return true;
}

bool ArgList::remove(qint64 index)
{
    if (index < 0 || index >= m_valueOffsets.size())
        return false;
    const qint64 begin = m_valueOffsets[index];
    // The size is taken while the offset is still there, because valueSize needs it; example:
    // removing a value of 9 bytes moves every later offset back by 9.
    const qint64 removed = valueSize(index);
    m_valueOffsets.remove(index);
    for (qint64 i = index; i < m_valueOffsets.size(); ++i)
        m_valueOffsets[i] -= removed;
    m_bytes.remove(begin, removed);
    return true;
}

bool ArgList::removeLast()
{
    return remove(size() - 1);
}

QString ArgList::toString() const
{
    // The whole text is capped at kMaxListTextLength characters, plus the rest of the value that
    // crosses that limit.
    return valuesText(m_bytes.constData(), m_valueOffsets, kMaxListTextLength);
}
