#pragma once

#include <QList>

#include <algorithm>
#include <type_traits>

// The operations shared by every id-ordered collection of the data entities
// (FlatSet, UserSet, RoomSet, UserToRoomRelationSet, TextMessageSet,
// AttachmentSet): a QList kept in ascending key order with one entry per key.
// KeyOf maps an entry to its key; keys are compared with operator<.
namespace sorted_list {

// Sorts a copy of the list by key (stably, so of equal keys the one that came
// first in the list is kept) and drops every later entry with a repeated key.
template <typename T, typename KeyOf>
QList<T> fromList(QList<T> list, KeyOf keyOf)
{
    // Nothing to sort, and sorting would detach (allocate for) an empty list.
    if (list.size() < 2)
        return list;
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return keyOf(a) < keyOf(b); });
    auto last = std::unique(list.begin(), list.end(),
                            [&](const T& a, const T& b) { return !(keyOf(a) < keyOf(b)); });
    list.erase(last, list.end());
    return list;
}

// Index of the first entry whose key is not less than key (list.size() when none).
template <typename T, typename KeyOf, typename Key>
qsizetype lowerBound(const QList<T>& list, const Key& key, KeyOf keyOf)
{
    auto it = std::lower_bound(list.cbegin(), list.cend(), key,
                               [&](const T& entry, const Key& k) { return keyOf(entry) < k; });
    return qsizetype(it - list.cbegin());
}

// Index of the entry with this key, or -1.
template <typename T, typename KeyOf, typename Key>
qsizetype indexOf(const QList<T>& list, const Key& key, KeyOf keyOf)
{
    const qsizetype i = lowerBound(list, key, keyOf);
    if (i < list.size() && !(key < keyOf(list.at(i))))
        return i;
    return -1;
}

// Puts the entry at its place. An entry with an equal key is replaced, or
// kept when replace is false. Larger keys than the last one, the common case
// for freshly issued ids, are appended without a search.
template <typename T, typename KeyOf>
void insert(QList<T>& list, const T& entry, KeyOf keyOf, bool replace = true)
{
    const auto key = keyOf(entry);
    if (list.isEmpty() || keyOf(list.constLast()) < key) {
        list.append(entry);
        return;
    }
    if (!(key < keyOf(list.constLast()))) {
        if (replace)
            list.last() = entry;
        return;
    }
    const qsizetype i = lowerBound(list, key, keyOf);
    if (!(key < keyOf(list.at(i)))) {
        if (replace)
            list[i] = entry;
        return;
    }
    list.insert(i, entry);
}

// Removes the entry with this key; true when there was one.
template <typename T, typename KeyOf, typename Key>
bool remove(QList<T>& list, const Key& key, KeyOf keyOf)
{
    const qsizetype i = indexOf(list, key, keyOf);
    if (i < 0)
        return false;
    list.removeAt(i);
    return true;
}

// The entries, in list order, whose key occurs in keys (a linear search of
// keys per entry).
template <typename T, typename KeyOf, typename Key>
QList<T> filterByKeys(const QList<T>& list, const QList<Key>& keys, KeyOf keyOf)
{
    QList<T> matching;
    for (const T& entry : list) {
        if (keys.contains(keyOf(entry)))
            matching.append(entry);
    }
    return matching;
}

// The key of every entry, in list order.
template <typename T, typename KeyOf>
auto keys(const QList<T>& list, KeyOf keyOf)
{
    QList<std::decay_t<decltype(keyOf(list.first()))>> result;
    result.reserve(list.size());
    for (const T& entry : list)
        result.append(keyOf(entry));
    return result;
}

} // namespace sorted_list
