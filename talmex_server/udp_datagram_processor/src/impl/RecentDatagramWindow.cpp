/*
 * Remembers a bounded set of vector starts in one list, which each look-up scans from end to end.
 */
#include "impl/RecentDatagramWindow.h"

#include <algorithm>

namespace udp_datagram_processor_impl {

RecentDatagramWindow::RecentDatagramWindow(qsizetype capacity)
    : m_capacity(capacity)
{
}

bool RecentDatagramWindow::contains(quint64 vectorStart) const
{
    return std::find(m_order.cbegin(), m_order.cend(), vectorStart) != m_order.cend();
}

void RecentDatagramWindow::insert(quint64 vectorStart)
{
    // A vector start already held is not stored a second time, so no slot holds a repeat.
    if (contains(vectorStart))
        return;
    if (m_order.size() < m_capacity) {
        m_order.append(vectorStart);
    } else {
        // Once full, the oldest slot is overwritten and m_next steps on: with capacity 3 and
        // m_next 2, the next insert writes slot 2 and m_next becomes 0.
        m_order[m_next] = vectorStart;
        m_next = (m_next + 1) % m_capacity;
    }
}

} // namespace udp_datagram_processor_impl
