/*
 * Keeps one heap-allocated Entry per key in a hash that owns them; clear() and the destructor
 * delete them all.
 */
#include "misc/KeyedStats.h"

#include <algorithm>

KeyedStats::Entry::Entry(int key)
    : m_key(key)
{
}

qint64 KeyedStats::Entry::totalMillis() const
{
    return m_total / 1000000;
}

KeyedStats::~KeyedStats()
{
    clear();
}

void KeyedStats::add(int key, qint64 value)
{
    // operator[] inserts a null pointer for a new key, so the entry is created on its first add.
    Entry*& entry = m_entries[key];
    if (entry == nullptr)
        entry = new Entry(key);
    ++entry->m_count;
    entry->m_total += value;
}

QList<KeyedStats::Entry*> KeyedStats::sortedEntries() const
{
    QList<Entry*> entries = m_entries.values();
    std::sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->m_total > b->m_total; });
    return entries;
}

void KeyedStats::clear()
{
    qDeleteAll(m_entries);
    m_entries.clear();
}
