#pragma once

#include <QHash>
#include <QMap>

namespace storage_cache_impl {

// A bounded map from id to value that forgets the least recently used entry
// first. Every insertion and every hit takes the next use sequence from one
// counter per value type that never resets, so no two entries tie and the
// smallest sequence is always the one to evict.
template <typename Value>
class LruMap {
public:
    explicit LruMap(qsizetype maxSize) : m_maxSize(maxSize) {}

    // The value of the id, made the most recently used; nullptr when absent.
    const Value* touch(qint64 id)
    {
        const auto it = m_index.find(id);
        if (it == m_index.end())
            return nullptr;
        m_useOrder.remove(it->useSequence);
        it->useSequence = s_useSequenceCounter++;
        m_useOrder.insert(it->useSequence, id);
        return &it->value;
    }

    // The value from memory (a use), else load(id) kept unless null; the
    // null value when load finds nothing.
    template <typename Load>
    Value getOrLoad(qint64 id, Load load)
    {
        if (const Value* held = touch(id))
            return *held;
        const Value value = load(id);
        if (!value.isNull())
            insert(id, value);
        return value;
    }

    // Replaces an entry of the id, then evicts down to the bound; the entry
    // just inserted is the most recent and is never the one evicted.
    void insert(qint64 id, const Value& value)
    {
        remove(id);
        const qint64 useSequence = s_useSequenceCounter++;
        m_index.insert(id, Node{value, useSequence});
        m_useOrder.insert(useSequence, id);
        while (m_index.size() > m_maxSize) {
            const auto oldest = m_useOrder.begin();
            m_index.remove(oldest.value());
            m_useOrder.erase(oldest);
        }
    }

    void remove(qint64 id)
    {
        const auto it = m_index.find(id);
        if (it == m_index.end())
            return;
        m_useOrder.remove(it->useSequence);
        m_index.erase(it);
    }

    void clear()
    {
        m_index.clear();
        m_useOrder.clear();
    }

    bool contains(qint64 id) const { return m_index.contains(id); }
    qsizetype size() const { return m_index.size(); }
    qsizetype maxSize() const { return m_maxSize; }

private:
    struct Node {
        Value value;
        qint64 useSequence;
    };

    static inline qint64 s_useSequenceCounter = 0;

    QHash<qint64, Node> m_index;
    QMap<qint64, qint64> m_useOrder; // use sequence -> id, oldest first
    qsizetype m_maxSize;
};

} // namespace storage_cache_impl
