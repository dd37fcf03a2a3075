#pragma once

#include <QList>

#include <algorithm>

// Whether two lists hold equal values in the same order: sizes, then the
// elements. Qt's own list comparison hands memcmp a null pointer when a list
// of numbers that has been emptied meets one that never held a value, which
// is undefined; the records that keep lists of numbers compare them here.
template <typename T>
bool equalLists(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}
