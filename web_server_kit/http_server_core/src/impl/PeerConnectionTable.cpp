#include "impl/PeerConnectionTable.h"

#include "PeerRecordLimiter.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>

namespace http_server_core_impl {

namespace {
// How often addresses without connections are looked for.
constexpr qint64 kSweepIntervalMillis = 10000;
} // namespace

PeerConnectionTable::PeerConnectionTable() = default;

PeerConnectionTable::~PeerConnectionTable() = default;

QString PeerConnectionTable::peerName(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

std::shared_ptr<PeerRecordLimiter> PeerConnectionTable::admit(const QString& peer, int maxConnections)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastSweepMillis >= kSweepIntervalMillis)
        dropForgottenPeers(now);
    Peer& entry = m_peers[peer];
    if (!entry.m_limiter)
        entry.m_limiter = std::make_shared<PeerRecordLimiter>(QStringLiteral("HTTP client ") + peer);
    if (entry.m_connections >= maxConnections) {
        const PeerRecordLimiter::Scope scope(entry.m_limiter.get());
        qWarning().noquote() << "HTTP connection from" << peer << "refused:" << entry.m_connections
                             << "connections of this address are open.";
        return nullptr;
    }
    ++entry.m_connections;
    return entry.m_limiter;
}

void PeerConnectionTable::release(const QString& peer)
{
    const auto it = m_peers.find(peer);
    if (it == m_peers.end())
        return;
    --it->m_connections;
    it->m_lastEndMillis = QDateTime::currentMSecsSinceEpoch();
}

void PeerConnectionTable::dropForgottenPeers(qint64 now)
{
    m_lastSweepMillis = now;
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (it->m_connections <= 0 && now - it->m_lastEndMillis >= PeerRecordLimiter::ReportIntervalMillis)
            it = m_peers.erase(it);
        else
            ++it;
    }
}

} // namespace http_server_core_impl
