/*
 * Keeps a key-sorted index of key and value-position entries over one ArgList of values. insert
 * appends the value and records its position. get finds the position by binary search and reads it
 * with the matching typed ArgList getter. toByteArray walks the index in key order and writes each
 * value as a ByteArray after its Int16 key. fromByteArray reads that form back in one pass,
 * copying each value's bytes into the shared list and indexing it the same way insert does.
 */
#include "serialization/ArgMap.h"

#include "serialization/ArgType.h"

#include <QtEndian>

#include <algorithm>

// Keys appended in rising order, as a well-formed byte form delivers them, take the fast path with
// no search. A smaller or equal key is placed by binary search, so m_entries stays sorted whatever
// the order of calls.
void ArgMap::setLastValue(qint16 key)
{
    const qint32 index = qint32(m_values.size() - 1);
    if (m_entries.isEmpty() || m_entries.back().key < key) {
        m_entries.append({key, index});
        return;
    }
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, qint16 k) { return entry.key < k; });
    // An existing key is repointed to the new value; in a read map the old value stays in m_values
    // with no entry.
    if (it != m_entries.end() && it->key == key)
        it->index = index;
    else
        m_entries.insert(it, {key, index});
}

template <typename T>
void ArgMap::insertValue(qint16 key, const T& value)
{
    // Drop the value being replaced so that repeated inserts do not pile up.
    const qint64 old = indexOf(key);
    // ArgList::remove shifts every later value down one place, so each entry past the removed one
    // must follow it; e.g. removing index 1 of three values turns stored index 2 into 1.
    if (old >= 0) {
        m_values.remove(old);
        for (Entry& entry : m_entries) {
            if (entry.index > old)
                --entry.index;
        }
    }
    m_values.append(value);
    setLastValue(key);
}

void ArgMap::insert(qint16 key, bool value)
{
    insertValue(key, value);
}

void ArgMap::insert(qint16 key, qint8 value)
{
    insertValue(key, value);
}

void ArgMap::insert(qint16 key, qint32 value)
{
    insertValue(key, value);
}

void ArgMap::insert(qint16 key, qint64 value)
{
    insertValue(key, value);
}

void ArgMap::insert(qint16 key, const QList<qint64>& value)
{
    insertValue(key, value);
}

void ArgMap::insert(qint16 key, const QByteArray& value)
{
    insertValue(key, value);
}

void ArgMap::insert(qint16 key, const QString& value)
{
    insertValue(key, value);
}

void ArgMap::insert(qint16 key, const QStringList& value)
{
    insertValue(key, value);
}

qint64 ArgMap::indexOf(qint16 key) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                     [](const Entry& entry, qint16 k) { return entry.key < k; });
    return it != m_entries.end() && it->key == key ? it->index : -1;
}

template <typename T>
bool ArgMap::getValue(qint16 key, T* value, bool (ArgList::*getter)(qint64, T*) const) const
{
    const qint64 index = indexOf(key);
    // A key holding another type fails inside the getter itself, which leaves *value untouched.
    return index >= 0 && (m_values.*getter)(index, value);
}

bool ArgMap::get(qint16 key, bool* value) const
{
    return getValue(key, value, &ArgList::getBool);
}

bool ArgMap::get(qint16 key, qint8* value) const
{
    return getValue(key, value, &ArgList::getInt8);
}

bool ArgMap::get(qint16 key, qint32* value) const
{
    return getValue(key, value, &ArgList::getInt32);
}

bool ArgMap::get(qint16 key, qint64* value) const
{
    return getValue(key, value, &ArgList::getInt64);
}

bool ArgMap::get(qint16 key, QList<qint64>* value) const
{
    return getValue(key, value, &ArgList::getInt64List);
}

bool ArgMap::get(qint16 key, QByteArray* value) const
{
    return getValue(key, value, &ArgList::getByteArray);
}

bool ArgMap::get(qint16 key, QString* value) const
{
    return getValue(key, value, &ArgList::getString);
}

bool ArgMap::get(qint16 key, QStringList* value) const
{
    return getValue(key, value, &ArgList::getStringList);
}

QByteArray ArgMap::toByteArray() const
{
    ArgList list;
    const char* values = m_values.m_bytes.constData();
    // Entries, not m_values, drive the output, so keys come out ascending and values left
    // unindexed by a repeated key are dropped.
    for (const Entry& entry : m_entries) {
        list.append(entry.key);
        // A one-value list's byte form is that value's bytes.
        list.append(QByteArray::fromRawData(values + m_values.m_valueOffsets[entry.index],
                                            m_values.valueSize(entry.index)));
    }
    return list.toByteArray();
}

bool ArgMap::fromByteArray(const QByteArray& bytes, ArgMap* argMap)
{
    // One walk over the pairs, checking what ArgList::fromByteArray and a
    // one-value ArgList per entry would check, copying each value into one list.
    constexpr qint64 kKeySize = 3;    // Int16 tag and payload
    constexpr qint64 kHeaderSize = 5; // ByteArray tag and length
    // The smallest possible pair is the key, the header and two bytes of value. It only sizes the
    // reservation, e.g. 100 input bytes reserve room for 10 offsets.
    constexpr qint64 kMinPairSize = kKeySize + kHeaderSize + 2;
    const char* data = bytes.constData();
    const qint64 size = bytes.size();
    // The map is built aside and moved in only after every pair has passed, so a failure leaves
    // *argMap as it was; empty bytes yield an empty map and true.
    ArgMap map;
    map.m_values.m_bytes.reserve(size);
    map.m_values.m_valueOffsets.reserve(size / kMinPairSize);
    qint64 pos = 0;
    while (pos < size) {
        if (quint8(data[pos]) != ArgType::Int16 || pos + kKeySize > size)
            return false;
        const qint16 key = qFromLittleEndian<qint16>(data + pos + 1);
        pos += kKeySize;
        if (pos + kHeaderSize > size || quint8(data[pos]) != ArgType::ByteArray)
            return false;
        const qint32 length = qFromLittleEndian<qint32>(data + pos + 1);
        pos += kHeaderSize;
        // A length larger than the bytes that remain fails here, before anything is read past the
        // buffer.
        if (length < 0 || length > size - pos)
            return false;
        const char* entry = data + pos;
        // The byte array must hold exactly one value: a cut-off value, a second value or trailing
        // bytes make the two sizes differ.
        if (ArgList::checkedValueSize(entry, length) != length)
            return false;
        map.m_values.appendCheckedValue(entry, length);
        // Keys may arrive in any order; a repeated key keeps the later value.
        map.setLastValue(key);
        pos += length;
    }
    *argMap = std::move(map);
    return true;
}
