#pragma once

#include "PeerRecordLimiter.h"
#include "impl/RecentDatagramWindow.h"
#include "intercom/UserIntercomSummary.h"

#include <QByteArray>
#include <QHostAddress>

namespace udp_datagram_processor_impl {

// What the relay knows of one user session: who it is, whom it talks and
// listens to, where its datagrams come from and the key they are encrypted
// with (the relay's one cipher takes it for each datagram). Owned by the
// connection pool; touched only on the relay's thread.
struct UdpConnection {
    // Takes the next audio channel id of the process-wide counter.
    UdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash);
    UdpConnection(const UdpConnection&) = delete;
    UdpConnection& operator=(const UdpConnection&) = delete;

    // Datagrams remembered per session: about 20 s of a talking client's
    // audio, 8 KiB.
    static constexpr qsizetype kRecentDatagramCapacity = 1024;

    // Replaces the summary; its room lists are kept ascending and without
    // repeats, as the recipient search merges them.
    void setUserIntercomSummary(const UserIntercomSummary& userIntercomSummary);

    qint64 m_userId;
    QByteArray m_userSessionId;
    QByteArray m_userSessionIdHash;
    qint32 m_audioChannelId;
    UserIntercomSummary m_userIntercomSummary;
    bool m_isVoiceEchoEnabled = false;
    // Where the session's audio goes. Null and 0 until the first datagram of
    // the session has been decrypted and has named its session; then its
    // source, until the session's datagrams come from another source (see
    // UdpConnectionPool::takeDatagramSource) or another session takes it.
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    // Another source that the session's latest new datagrams came from, and
    // how many of them in a row; the address moves there once they are
    // enough.
    QHostAddress m_candidateAddress;
    quint16 m_candidatePort = 0;
    int m_candidateDatagramCount = 0;
    // The session's datagrams taken lately: a copy of one is no datagram of
    // the session's client any more.
    RecentDatagramWindow m_recentDatagrams;
    // Empty until the session's first key arrives: nothing is decrypted or
    // sent for the session before that.
    QByteArray m_udpCryptKey;
    // What the session's datagrams make the relay log goes through it: of
    // the records of one place only the first is written, then a count.
    PeerRecordLimiter m_recordLimiter;
};

} // namespace udp_datagram_processor_impl
