#pragma once

#include <QHash>
#include <QList>

// Counts and sums values per integer key, and lists the keys by their sums.
class KeyedStats {
public:
    class Entry {
    public:
        explicit Entry(int key);

        // The total in whole milliseconds, for totals added in nanoseconds.
        qint64 totalMillis() const;

        int m_key = 0;
        qint64 m_count = 0;
        qint64 m_total = 0;
    };

    KeyedStats() = default;
    ~KeyedStats();
    KeyedStats(const KeyedStats&) = delete;
    KeyedStats& operator=(const KeyedStats&) = delete;

    void add(int key, qint64 value);
    // Every entry, largest total first; the entries stay owned by the table.
    QList<Entry*> sortedEntries() const;
    void clear();

private:
    QHash<int, Entry*> m_entries;
};
