#pragma once

#include "sets/EqualLists.h"
#include "sets/SortedList.h"

#include <QList>
#include <QMap>

#include <algorithm>

// A set of values kept as one ascending list without repeats. Copies share the
// list until one of them changes it.
template <typename T>
class FlatSet {
public:
    FlatSet() = default;
    // Sorts the values ascending and drops repeats.
    FlatSet(const QList<T>& values) : m_values(sorted_list::fromList(values, identity)) {}
    FlatSet(std::initializer_list<T> values) : FlatSet(QList<T>(values)) {}

    // Adds the value at its place; no effect when it is present.
    void insert(const T& value) { sorted_list::insert(m_values, value, identity, false); }
    // True when the value was present and is now removed.
    bool remove(const T& value) { return sorted_list::remove(m_values, value, identity); }
    bool contains(const T& value) const { return sorted_list::indexOf(m_values, value, identity) >= 0; }

    const QList<T>& values() const { return m_values; }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }

    typename QList<T>::const_iterator begin() const { return m_values.cbegin(); }
    typename QList<T>::const_iterator end() const { return m_values.cend(); }

    friend bool operator==(const FlatSet& a, const FlatSet& b) { return equalLists(a.m_values, b.m_values); }

private:
    static const T& identity(const T& value) { return value; }

    QList<T> m_values;
};

// One-to-many relation between ids, such as room to members.
using IdToIdSetMap = QMap<qint64, FlatSet<qint64>>;
