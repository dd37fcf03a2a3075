#pragma once

#include <QByteArray>
#include <QHash>

#include <deque>

namespace http_request_processor_impl {

// Entries waiting their turn, one queue per caller, taken round-robin: the
// oldest entry of each caller that has any, caller after caller in the order
// they came. However many entries one caller queues, another caller's entry
// waits behind at most one entry of each other caller with entries waiting.
template <typename T>
class FairQueue {
public:
    // A caller is listed exactly while it has entries.
    bool isEmpty() const { return m_callers.empty(); }

    void append(const QByteArray& caller, T entry)
    {
        auto it = m_entriesByCaller.find(caller);
        if (it == m_entriesByCaller.end()) {
            it = m_entriesByCaller.insert(caller, std::deque<T>());
            m_callers.push_back(caller);
        }
        it->push_back(std::move(entry));
    }

    // The entry takeNext would take; the queue must not be empty.
    const T& peekNext() const { return m_entriesByCaller.find(m_callers.front())->front(); }

    // The oldest entry of the caller whose turn it is; the queue must not be
    // empty.
    T takeNext()
    {
        const QByteArray caller = m_callers.front();
        m_callers.pop_front();
        const auto it = m_entriesByCaller.find(caller);
        T entry = std::move(it->front());
        it->pop_front();
        if (it->empty())
            m_entriesByCaller.erase(it);
        else
            m_callers.push_back(caller);
        return entry;
    }

private:
    QHash<QByteArray, std::deque<T>> m_entriesByCaller;
    // The callers with entries, whose turn comes first at the front.
    std::deque<QByteArray> m_callers;
};

} // namespace http_request_processor_impl
