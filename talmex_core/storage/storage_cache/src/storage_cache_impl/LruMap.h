#pragma once

#include <QHash>
#include <QMap>

#include <limits>

namespace storage_cache_impl {

// A bounded map from id to value that forgets the least recently used entry
// first. Every insertion and every hit takes the next use sequence from one
// counter per value type that never resets, so no two entries tie and the
// smallest sequence is always the one to evict. Besides the number of
// entries, the weight of the values held together may be bounded (a value's
// weight being, say, the memory it holds).
template <typename Value>
class LruMap {
public:
    using Weight = qsizetype (*)(const Value&);

    explicit LruMap(qsizetype maxSize) : m_maxSize(maxSize) {}
    LruMap(qsizetype maxSize, qsizetype maxWeight, Weight weight)
        : m_maxSize(maxSize), m_maxWeight(maxWeight), m_weight(weight)
    {
    }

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

    // Replaces an entry of the id, then evicts down to the bounds; the entry
    // just inserted is the most recent and is never the one evicted.
    void insert(qint64 id, const Value& value)
    {
        remove(id);
        const qint64 useSequence = s_useSequenceCounter++;
        m_index.insert(id, Node{value, useSequence});
        m_useOrder.insert(useSequence, id);
        m_heldWeight += weightOf(value);
        while (m_index.size() > m_maxSize || (m_heldWeight > m_maxWeight && m_index.size() > 1)) {
            const auto oldest = m_useOrder.begin();
            const auto evicted = m_index.find(oldest.value());
            m_heldWeight -= weightOf(evicted->value);
            m_index.erase(evicted);
            m_useOrder.erase(oldest);
        }
    }

    void remove(qint64 id)
    {
        const auto it = m_index.find(id);
        if (it == m_index.end())
            return;
        m_heldWeight -= weightOf(it->value);
        m_useOrder.remove(it->useSequence);
        m_index.erase(it);
    }

    void clear()
    {
        m_index.clear();
        m_useOrder.clear();
        m_heldWeight = 0;
    }

    bool contains(qint64 id) const { return m_index.contains(id); }
    qsizetype size() const { return m_index.size(); }
    qsizetype maxSize() const { return m_maxSize; }
    qsizetype weight() const { return m_heldWeight; }

private:
    qsizetype weightOf(const Value& value) const { return m_weight != nullptr ? m_weight(value) : 0; }

    struct Node {
        Value value;
        qint64 useSequence;
    };

    static inline qint64 s_useSequenceCounter = 0;

    QHash<qint64, Node> m_index;
    QMap<qint64, qint64> m_useOrder; // use sequence -> id, oldest first
    qsizetype m_maxSize;
    qsizetype m_maxWeight = std::numeric_limits<qsizetype>::max();
    Weight m_weight = nullptr;
    qsizetype m_heldWeight = 0;
};

} // namespace storage_cache_impl
