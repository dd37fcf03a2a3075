/*
 * Hands out one shared limiter per peer address, under a mutex. Each lookup first removes the
 * entries idle for the report interval and, when a new address would overflow the table, the one
 * idle longest. The removed limiters are released after the lock is dropped.
 */
#include "PeerRecordLimiterTable.h"

#include <QDateTime>

PeerRecordLimiterTable::PeerRecordLimiterTable(const QString& peerKind) : m_peerKind(peerKind) {}

PeerRecordLimiterTable::~PeerRecordLimiterTable() = default;

std::shared_ptr<PeerRecordLimiter> PeerRecordLimiterTable::limiter(const QString& address)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<std::shared_ptr<PeerRecordLimiter>> gone;
    std::shared_ptr<PeerRecordLimiter> result;
    {
        QMutexLocker locker(&m_mutex);
        // The new-peer flag is computed before operator[] inserts the address, so only an address
        // not yet in the table can evict another entry.
        gone = takeIdle(now, !m_entries.contains(address));
        Entry& entry = m_entries[address];
        if (!entry.limiter)
            entry.limiter = std::make_shared<PeerRecordLimiter>(m_peerKind + QLatin1Char(' ') + address);
        entry.lastUseMillis = now;
        result = entry.limiter;
    }
    // The limiters that go report their counts here, outside the lock.
    gone.clear();
    return result;
}

QList<std::shared_ptr<PeerRecordLimiter>> PeerRecordLimiterTable::takeIdle(qint64 now, bool needsRoom)
{
    QList<std::shared_ptr<PeerRecordLimiter>> taken;
    m_entries.removeIf([&](const QHash<QString, Entry>::iterator& it) {
        if (now - it->lastUseMillis < PeerRecordLimiter::ReportIntervalMillis)
            return false;
        taken.append(it->limiter);
        return true;
    });
    // Example: with 1024 entries still active, the one with the smallest lastUseMillis is taken,
    // so inserting the new address keeps the table at 1024.
    if (!needsRoom || m_entries.size() < MaxPeers)
        return taken;
    auto oldest = m_entries.cbegin();
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->lastUseMillis < oldest->lastUseMillis)
            oldest = it;
    }
    taken.append(m_entries.take(oldest.key()).limiter);
    return taken;
}
