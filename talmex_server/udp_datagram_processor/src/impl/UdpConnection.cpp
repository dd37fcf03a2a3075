/*
 * Builds a session's connection state and normalises the room lists of its intercom summary, so
 * the dispatcher can compare them with a sorted merge.
 */
#include "impl/UdpConnection.h"

#include "sets/FlatSet.h"

namespace udp_datagram_processor_impl {

namespace {

// Audio channel ids are never reused within the process; only the relay's
// thread takes them.
qint32 g_lastAudioChannelId = 0;

IntercomPeers sortedIntercomPeers(const IntercomPeers& peers)
{
    // Passing the ids through a FlatSet leaves them ascending and without repeats: [7, 3, 7]
    // becomes [3, 7]. The dispatcher's haveCommonRoom relies on this order.
    return IntercomPeers(FlatSet<qint64>(peers.roomIds()).values());
}

} // namespace

UdpConnection::UdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash)
    : m_userId(userId)
    , m_userSessionId(userSessionId)
    , m_userSessionIdHash(userSessionIdHash)
    , m_audioChannelId(++g_lastAudioChannelId)
    , m_userIntercomSummary(userId, IntercomPeers(), IntercomPeers(), IntercomPeers(), IntercomPeers())
    , m_recentDatagrams(kRecentDatagramCapacity)
    , m_recordLimiter(QStringLiteral("the UDP datagrams of a session of user %1").arg(userId))
{
}

void UdpConnection::setUserIntercomSummary(const UserIntercomSummary& userIntercomSummary)
{
    // A null summary is stored as it is, without its lists being rebuilt.
    if (userIntercomSummary.isNull()) {
        m_userIntercomSummary = userIntercomSummary;
        return;
    }
    m_userIntercomSummary = UserIntercomSummary(userIntercomSummary.userId(),
                                                sortedIntercomPeers(userIntercomSummary.peersToReceiveAudioFrom()),
                                                sortedIntercomPeers(userIntercomSummary.peersToStreamAudioTo()),
                                                sortedIntercomPeers(userIntercomSummary.peersToReceiveCameraFrom()),
                                                sortedIntercomPeers(userIntercomSummary.peersToStreamCameraTo()));
}

} // namespace udp_datagram_processor_impl
