#pragma once

#include <QHash>
#include <QString>

// Entries by key (a user name, a peer address, a connection) for counts that
// time out. Once the table has doubled since it was last swept, the entries
// the owner calls stale are dropped: spraying keys cannot grow it without
// bound, and a table of steady size is not walked on every use.
template<typename Entry>
class PerKeyTable {
public:
    QHash<QString, Entry>& entries() { return m_entries; }
    const QHash<QString, Entry>& entries() const { return m_entries; }

    // isStale(const Entry&) tells the entries to drop when a sweep is due.
    template<typename IsStale>
    void dropStaleWhenGrown(IsStale&& isStale)
    {
        if (m_entries.size() < m_sweepAtSize)
            return;
        m_entries.removeIf([&](const typename QHash<QString, Entry>::iterator& it) { return isStale(it.value()); });
        m_sweepAtSize = qMax(kMinSweepSize, 2 * m_entries.size());
    }

private:
    static constexpr qsizetype kMinSweepSize = 1024;

    QHash<QString, Entry> m_entries;
    qsizetype m_sweepAtSize = kMinSweepSize;
};
