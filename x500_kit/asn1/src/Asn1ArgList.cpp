/*
 * Builds and reads a flat run of BER elements, kept as one byte array plus the offset where each
 * element starts. Every appender goes through appendElement, which records the current end as the
 * new offset and then writes tag, length and contents. fromByteArray rebuilds both members from
 * received bytes after walking and checking every element. Readers find an element's bytes through
 * elementView, then getContents checks tag and length before any typed decoding. Nested sequences
 * and sets are parsed only when read, into a separate list.
 */
#include "Asn1ArgList.h"

#include "Asn1Length.h"

#include <limits>

void Asn1ArgList::appendElement(const Asn1Tag& tag, const QByteArray& contents)
{
    // The offset is taken before appending, so it points at the new element's tag octet;
    // elementView relies on offsets rising in append order.
    m_offsets.append(m_data.size());
    m_data.append(tag.toByteArray());
    m_data.append(Asn1Length(quint32(contents.size())).toByteArray());
    m_data.append(contents);
}

QByteArray Asn1ArgList::integerContents(qint32 value)
{
    // Writes the value as four big-endian octets, then trims redundant sign octets. For 200 the
    // octets are 00 00 00 C8 and the loop stops at start 2 because C8 has its top bit set, leaving
    // 00 C8. For -129 the octets are FF FF FF 7F, leaving FF 7F. At most three octets are dropped,
    // so zero gives 00.
    QByteArray bytes(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(quint32(value) >> (8 * (3 - i)));
    // Drop a leading octet while the next one still carries the same sign.
    int start = 0;
    while (start < 3) {
        const quint8 lead = quint8(bytes[start]);
        const bool nextNegative = (quint8(bytes[start + 1]) & 0x80) != 0;
        if ((lead == 0x00 && !nextNegative) || (lead == 0xFF && nextNegative))
            ++start;
        else
            break;
    }
    return bytes.mid(start);
}

bool Asn1ArgList::readIntegerContents(QByteArrayView contents, int* value)
{
    const qsizetype size = contents.size();
    if (size < 1 || size > 5)
        return false;
    if (size == 5 && quint8(contents[0]) != 0)
        return false;
    // Starting from -1 when the first octet's top bit is set sign-extends the big-endian sum: C8
    // gives -1*256+200 = -56. A fifth octet is allowed only as a leading 00, and the range check
    // then refuses 00 80 00 00 00, which is 2^31.
    qint64 result = (quint8(contents[0]) & 0x80) ? -1 : 0;
    for (qsizetype i = 0; i < size; ++i)
        result = (result * 256) + quint8(contents[i]);
    if (result < std::numeric_limits<qint32>::min() || result > std::numeric_limits<qint32>::max())
        return false;
    *value = int(result);
    return true;
}

void Asn1ArgList::appendBoolean(bool value)
{
    appendElement(asn1BooleanTag, QByteArray(1, value ? char(0xFF) : char(0x00)));
}

void Asn1ArgList::appendInteger(int value)
{
    appendElement(asn1IntegerTag, integerContents(value));
}

void Asn1ArgList::appendEnumerated(int value)
{
    appendElement(asn1EnumeratedTag, integerContents(value));
}

void Asn1ArgList::appendNull()
{
    appendElement(asn1NullTag, QByteArray());
}

void Asn1ArgList::appendOctetString(const QByteArray& value)
{
    appendElement(asn1OctetStringTag, value);
}

void Asn1ArgList::appendOctetString(const QString& value)
{
    appendElement(asn1OctetStringTag, value.toUtf8());
}

void Asn1ArgList::appendSequence(const Asn1ArgList& list)
{
    appendElement(asn1SequenceTag, list.m_data);
}

void Asn1ArgList::appendSet(const Asn1ArgList& list)
{
    appendElement(asn1SetTag, list.m_data);
}

void Asn1ArgList::appendContextSpecific(int number, const Asn1ArgList& list)
{
    // The constructed bit is set because the contents are whole elements; the text overload below
    // uses the primitive form.
    appendElement(Asn1Tag(Asn1Tag::ContextSpecific, 1, number), list.m_data);
}

void Asn1ArgList::appendContextSpecific(int number, const QString& text)
{
    appendElement(Asn1Tag(Asn1Tag::ContextSpecific, 0, number), text.toUtf8());
}

QByteArrayView Asn1ArgList::elementView(int index) const
{
    const qint64 begin = m_offsets[index];
    // The last element ends at the data end, which fromByteArray keeps equal to the end of the
    // last kept element.
    const qint64 end = index + 1 < m_offsets.size() ? m_offsets[index + 1] : m_data.size();
    return QByteArrayView(m_data).sliced(begin, end - begin);
}

bool Asn1ArgList::getContents(int index, const Asn1Tag& requiredTag, QByteArrayView* contents) const
{
    if (index < 0 || index >= count())
        return false;
    QByteArrayView rest = elementView(index);
    int tagSize = 0;
    const Asn1Tag tag = Asn1Tag::read(rest, &tagSize);
    // The null check comes first because equality compares only class, constructed bit and number.
    if (tag.isNull() || !(tag == requiredTag))
        return false;
    rest = rest.sliced(tagSize);
    const Asn1Length length = Asn1Length::fromByteArray(rest);
    if (length.isNull() || length.value() < 0)
        return false;
    rest = rest.sliced(length.encodedSize());
    if (rest.size() < length.value())
        return false;
    *contents = rest.first(length.value());
    return true;
}

bool Asn1ArgList::getInteger(int index, int* value) const
{
    QByteArrayView contents;
    return getContents(index, asn1IntegerTag, &contents) && readIntegerContents(contents, value);
}

bool Asn1ArgList::getEnumerated(int index, int* value) const
{
    QByteArrayView contents;
    return getContents(index, asn1EnumeratedTag, &contents) && readIntegerContents(contents, value);
}

bool Asn1ArgList::getOctetString(int index, QByteArray* value) const
{
    QByteArrayView contents;
    if (!getContents(index, asn1OctetStringTag, &contents))
        return false;
    *value = contents.toByteArray();
    return true;
}

bool Asn1ArgList::getOctetString(int index, QString* value) const
{
    QByteArrayView contents;
    if (!getContents(index, asn1OctetStringTag, &contents))
        return false;
    *value = QString::fromUtf8(contents);
    return true;
}

bool Asn1ArgList::getSequence(int index, Asn1ArgList* value) const
{
    qint64 elementCount = 0;
    // The maximum int keeps every element, so the returned count is not needed.
    return getSequence(index, value, std::numeric_limits<int>::max(), &elementCount);
}

bool Asn1ArgList::getSet(int index, Asn1ArgList* value) const
{
    qint64 elementCount = 0;
    return getSet(index, value, std::numeric_limits<int>::max(), &elementCount);
}

bool Asn1ArgList::getSequence(int index, Asn1ArgList* value, int maxElements, qint64* elementCount) const
{
    QByteArrayView contents;
    return getContents(index, asn1SequenceTag, &contents)
        && fromByteArray(contents.toByteArray(), value, maxElements, elementCount);
}

bool Asn1ArgList::getSet(int index, Asn1ArgList* value, int maxElements, qint64* elementCount) const
{
    QByteArrayView contents;
    return getContents(index, asn1SetTag, &contents)
        && fromByteArray(contents.toByteArray(), value, maxElements, elementCount);
}

bool Asn1ArgList::getRaw(int index, bool withHeader, QByteArray* value) const
{
    if (index < 0 || index >= count())
        return false;
    QByteArrayView bytes = elementView(index);
    // Without the header, the tag and length octets are skipped, and the bytes after them up to
    // the element's end are returned.
    if (!withHeader) {
        int tagSize = 0;
        if (Asn1Tag::read(bytes, &tagSize).isNull())
            return false;
        bytes = bytes.sliced(tagSize);
        const Asn1Length length = Asn1Length::fromByteArray(bytes);
        if (length.isNull())
            return false;
        bytes = bytes.sliced(length.encodedSize());
    }
    *value = bytes.toByteArray();
    return true;
}

Asn1Tag Asn1ArgList::tagAt(int index) const
{
    if (index < 0 || index >= count())
        return Asn1Tag();
    int tagSize = 0;
    return Asn1Tag::read(elementView(index), &tagSize);
}

bool Asn1ArgList::fromByteArray(const QByteArray& data, Asn1ArgList* list)
{
    qint64 elementCount = 0;
    return fromByteArray(data, list, std::numeric_limits<int>::max(), &elementCount);
}

// Walks every element, even past maxElements, so a malformed tail still fails the whole parse;
// offsets and data are kept only for the first maxElements. With maxElements 1 and 02 01 05 04 00,
// offsets are [0], keptEnd stops at 3 and elementCount is 2. The list is assigned only after the
// walk succeeds, so on failure it is left as it was. Empty data succeeds with no elements.
bool Asn1ArgList::fromByteArray(const QByteArray& data, Asn1ArgList* list, int maxElements, qint64* elementCount)
{
    const QByteArrayView view(data);
    QList<qint64> offsets;
    qint64 count = 0;
    // Where the kept elements end: the data kept holds nothing beyond.
    qint64 keptEnd = 0;
    qint64 position = 0;
    while (position < view.size()) {
        if (count < maxElements)
            offsets.append(position);
        int tagSize = 0;
        if (Asn1Tag::read(view.sliced(position), &tagSize).isNull())
            return false;
        position += tagSize;
        const Asn1Length length = Asn1Length::fromByteArray(view.sliced(position));
        if (length.isNull() || length.value() < 0)
            return false;
        position += length.encodedSize();
        // This is checked before advancing, so a length larger than the remaining data fails the
        // parse instead of moving position past the end.
        if (position + length.value() > view.size())
            return false;
        position += length.value();
        if (++count <= maxElements)
            keptEnd = position;
    }
    list->m_offsets = std::move(offsets);
    list->m_data = keptEnd == view.size() ? data : data.left(keptEnd);
    *elementCount = count;
    return true;
}
