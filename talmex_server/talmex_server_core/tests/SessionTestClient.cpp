/*
 * Implements SessionTestClient on top of the connection tests' TestClient: connecting, sending the
 * handshake, and decoding the received frames into messages. takeUntil counts the frames already
 * handed out, so each successful call returns only frames that arrived after the last one it
 * consumed.
 */
#include "SessionTestClient.h"

#include "NetworkMessage.h"
#include "TestUtil.h"
#include "messages/HandshakeAndUdpKeyMessages.h"

#include <QSslSocket>

namespace {

// The version sent in the HandshakeRequest; SessionServerFixture sets the same value on
// connections it marks handshaken.
constexpr qint32 kTestClientProtocolVersion = 21;

} // namespace

bool SessionTestClient::connectTo(quint16 port)
{
    if (!m_client.connectTo(port))
        return false;
    // One byte that no frame starts with: enough for the server to take the
    // client for a binary one, and dropped by its framing.
    m_client.sendRaw(QByteArray("x"));
    return true;
}

void SessionTestClient::sendHandshake()
{
    m_client.sendMessage(client_server_protocol::HandshakeRequest(
        client_server_protocol::Request::nextRequestId(), kTestClientProtocolVersion, HostPort(), QList<qint16>()));
}

QList<SessionTestClient::MessagePtr> SessionTestClient::takeUntil(client_server_protocol::NetworkMessageType type,
                                                                  int timeoutMs)
{
    QList<MessagePtr> taken;
    const bool isFound = test_support::waitUntil(
        [&] {
            const QList<QByteArray>& frames = m_client.frames();
            // Frames decoded in earlier polls of this wait stay in taken, so each poll decodes
            // only the frames that are new since the previous one.
            while (m_takenFrameCount + taken.size() < frames.size()) {
                const qsizetype index = m_takenFrameCount + taken.size();
                // A frame that does not decode gives a null message. It is still kept in order,
                // but it never matches the awaited type.
                taken.append(MessagePtr(client_server_protocol::NetworkMessage::createFromByteArray(frames.at(index))));
                if (taken.last() && taken.last()->type() == type)
                    return true;
            }
            return false;
        },
        timeoutMs);
    // On a time-out nothing is consumed: the frames decoded here are dropped and are decoded again
    // on the next call.
    if (!isFound)
        return {};
    m_takenFrameCount += taken.size();
    return taken;
}

void SessionTestClient::close()
{
    // abort closes the socket at once and discards pending data, with no TLS close exchange.
    m_client.socket()->abort();
}
