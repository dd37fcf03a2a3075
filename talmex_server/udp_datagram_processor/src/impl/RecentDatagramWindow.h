#pragma once

#include <QList>

namespace udp_datagram_processor_impl {

// The last datagrams taken for one session, each by the start of its
// initialisation vector: a client draws a fresh vector for every datagram,
// and a copy of a datagram, or one with its ciphertext altered, keeps it (a
// changed vector no longer decrypts to the session). Holds at most its
// capacity, the oldest going first, in one list of 8 bytes each: a look-up
// reads it through, which costs less than the datagram's decryption.
class RecentDatagramWindow {
public:
    explicit RecentDatagramWindow(qsizetype capacity);

    bool contains(quint64 vectorStart) const;
    void insert(quint64 vectorStart);

private:
    qsizetype m_capacity;
    // Oldest first once full, from m_next on.
    QList<quint64> m_order;
    qsizetype m_next = 0;
};

} // namespace udp_datagram_processor_impl
