#pragma once

#include "serialization/ArgList.h"

#include <QVarLengthArray>

// A map from signed 16-bit keys to single typed values. Its byte form is an
// ArgList of alternating Int16 keys and ByteArray values, each byte array the
// byte form of a one-value ArgList, in ascending key order. Cheap to copy: the
// values are one implicitly shared ArgList, the keys a short inline index.
class ArgMap {
public:
    ArgMap() = default;

    // Stores the value under the key, replacing whatever was stored there.
    void insert(qint16 key, bool value);
    void insert(qint16 key, qint8 value);
    void insert(qint16 key, qint32 value);
    void insert(qint16 key, qint64 value);
    void insert(qint16 key, const QList<qint64>& value);
    void insert(qint16 key, const QByteArray& value);
    void insert(qint16 key, const QString& value);
    void insert(qint16 key, const QStringList& value);
    // A string literal would silently turn into a bool: say QString explicitly.
    void insert(qint16 key, const char* value) = delete;

    // False (and *value untouched) when the key is absent or holds another type.
    bool get(qint16 key, bool* value) const;
    bool get(qint16 key, qint8* value) const;
    bool get(qint16 key, qint32* value) const;
    bool get(qint16 key, qint64* value) const;
    bool get(qint16 key, QList<qint64>* value) const;
    bool get(qint16 key, QByteArray* value) const;
    bool get(qint16 key, QString* value) const;
    bool get(qint16 key, QStringList* value) const;

    // The stored value when get() of that type succeeds, else defaultValue.
    template <typename T>
    T value(qint16 key, const T& defaultValue) const
    {
        T result = defaultValue;
        get(key, &result);
        return result;
    }
    QString value(qint16 key, const char* defaultValue) const = delete;

    QByteArray toByteArray() const;
    // On success replaces *argMap as a whole; on failure leaves it unchanged.
    static bool fromByteArray(const QByteArray& bytes, ArgMap* argMap);

private:
    // A key and the index of its value in m_values.
    struct Entry {
        qint16 key;
        qint32 index;
    };
    // Records the value just appended to m_values under the key.
    void setLastValue(qint16 key);
    template <typename T>
    void insertValue(qint16 key, const T& value);
    // Index of the key's value in m_values, -1 when the key is absent.
    qint64 indexOf(qint16 key) const;
    template <typename T>
    bool getValue(qint16 key, T* value, bool (ArgList::*getter)(qint64, T*) const) const;

    // Sorted by key, each key once. Reading a map seldom meets more keys than
    // this, so the index usually lives inside the object without a heap block.
    QVarLengthArray<Entry, 16> m_entries;
    // Every stored value, in the order they came; a replaced value of a read
    // map may stay behind, unindexed.
    ArgList m_values;
};
