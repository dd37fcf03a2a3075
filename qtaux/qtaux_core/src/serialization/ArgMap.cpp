#include "serialization/ArgMap.h"

template <typename T>
void ArgMap::insertValue(qint16 key, const T& value)
{
    ArgList list;
    list.append(value);
    m_map.insert(key, list);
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

namespace {

// Looks the key up and reads value 0 of its list with the given getter.
template <typename T, typename Getter>
bool getValue(const QMap<qint16, ArgList>& map, qint16 key, T* value, Getter getter)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return false;
    return (it.value().*getter)(0, value);
}

} // namespace

bool ArgMap::get(qint16 key, bool* value) const
{
    return getValue(m_map, key, value, &ArgList::getBool);
}

bool ArgMap::get(qint16 key, qint8* value) const
{
    return getValue(m_map, key, value, &ArgList::getInt8);
}

bool ArgMap::get(qint16 key, qint32* value) const
{
    return getValue(m_map, key, value, &ArgList::getInt32);
}

bool ArgMap::get(qint16 key, qint64* value) const
{
    return getValue(m_map, key, value, &ArgList::getInt64);
}

bool ArgMap::get(qint16 key, QList<qint64>* value) const
{
    return getValue(m_map, key, value, &ArgList::getInt64List);
}

bool ArgMap::get(qint16 key, QByteArray* value) const
{
    return getValue(m_map, key, value, &ArgList::getByteArray);
}

bool ArgMap::get(qint16 key, QString* value) const
{
    return getValue(m_map, key, value, &ArgList::getString);
}

bool ArgMap::get(qint16 key, QStringList* value) const
{
    return getValue(m_map, key, value, &ArgList::getStringList);
}

QByteArray ArgMap::toByteArray() const
{
    ArgList list;
    for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it) {
        list.append(it.key());
        list.append(it.value().toByteArray());
    }
    return list.toByteArray();
}

bool ArgMap::fromByteArray(const QByteArray& bytes, ArgMap* argMap)
{
    ArgList list;
    if (!ArgList::fromByteArray(bytes, &list))
        return false;
    if (list.size() % 2 != 0)
        return false;
    QMap<qint16, ArgList> map;
    for (qint64 i = 0; i < list.size(); i += 2) {
        qint16 key = 0;
        if (!list.getInt16(i, &key))
            return false;
        QByteArray entryBytes;
        if (!list.getByteArray(i + 1, &entryBytes))
            return false;
        ArgList entry;
        if (!ArgList::fromByteArray(entryBytes, &entry) || entry.size() != 1)
            return false;
        map.insert(key, entry);
    }
    argMap->m_map = std::move(map);
    return true;
}
