#pragma once

#include <QList>
#include <QRandomGenerator>

#include <utility>

namespace initial_data_filler_impl {

// Uniform in [0, n); n must be positive.
inline qint64 randomIndex(qint64 n)
{
    return QRandomGenerator::global()->bounded(n);
}

// Uniform in [a, b] whichever of the two is larger.
inline int randomBetween(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    return int(QRandomGenerator::global()->bounded(qint64(a), qint64(b) + 1));
}

// A uniformly random permutation, in time linear in the count.
template<typename T>
QList<T> shuffled(QList<T> values)
{
    for (qsizetype i = values.size() - 1; i > 0; --i)
        values.swapItemsAt(i, randomIndex(i + 1));
    return values;
}

} // namespace initial_data_filler_impl
