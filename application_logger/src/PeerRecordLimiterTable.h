#pragma once

#include "PeerRecordLimiter.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

// The record limiters of peers known by their address, for records about
// connections that come and go (a peer that fails one handshake after
// another opens a new connection each time): the records of one address are
// limited together, whichever connection they are about. A peer keeps its
// limiter until it has written no record for
// PeerRecordLimiter::ReportIntervalMillis; of at most MaxPeers kept, the one
// idle longest goes first. A limiter that goes reports what it counted.
// Thread-safe.
class PeerRecordLimiterTable {
public:
    static constexpr qsizetype MaxPeers = 1024;

    // peerKind names the peers in the limiters' reports ("TLS client").
    explicit PeerRecordLimiterTable(const QString& peerKind);
    ~PeerRecordLimiterTable();
    PeerRecordLimiterTable(const PeerRecordLimiterTable&) = delete;
    PeerRecordLimiterTable& operator=(const PeerRecordLimiterTable&) = delete;

    // The limiter of the peer at address, made on first use.
    std::shared_ptr<PeerRecordLimiter> limiter(const QString& address);

private:
    struct Entry {
        std::shared_ptr<PeerRecordLimiter> limiter;
        qint64 lastUseMillis = 0;
    };

    // Takes the idle entries out (and, when a new peer needs room in a full
    // table, the one idle longest), for the caller to drop outside the lock.
    QList<std::shared_ptr<PeerRecordLimiter>> takeIdle(qint64 now, bool needsRoom);

    QMutex m_mutex;
    QString m_peerKind;
    QHash<QString, Entry> m_entries;
};
