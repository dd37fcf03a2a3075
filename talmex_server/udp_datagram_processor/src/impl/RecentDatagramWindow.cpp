#include "impl/RecentDatagramWindow.h"

namespace udp_datagram_processor_impl {

RecentDatagramWindow::RecentDatagramWindow(qsizetype capacity)
    : m_capacity(capacity)
{
}

void RecentDatagramWindow::insert(quint64 vectorStart)
{
    if (m_vectorStarts.contains(vectorStart))
        return;
    if (m_order.size() < m_capacity) {
        m_order.append(vectorStart);
    } else {
        m_vectorStarts.remove(m_order.at(m_next));
        m_order[m_next] = vectorStart;
        m_next = (m_next + 1) % m_capacity;
    }
    m_vectorStarts.insert(vectorStart);
}

} // namespace udp_datagram_processor_impl
