/*
 * Drives a TLS socket to the test server. Outgoing messages are serialised uncompressed and
 * wrapped in a frame. Incoming bytes pile up in a buffer and are cut into frames, and each frame
 * is decoded into the inbox together with its raw data. Tests read the inbox through takeUntil,
 * which removes everything up to the first message of a wanted type.
 */
#include "ProcessorTestClient.h"

#include "TestUtil.h"

#include <QHostAddress>
#include "NetworkMessage.h"
#include "serialization/DataFrame.h"

namespace {

// Frames are read with the protocol's own limit on frame data, the same limit a protocol peer
// works with.
constexpr int kTestClientMaxFrameDataLength = client_server_protocol::NetworkMessage::MaxFrameDataLength;

} // namespace

ProcessorTestClient::ProcessorTestClient(quint16 port, const QString& localAddress)
{
    QObject::connect(&m_socket, &QSslSocket::readyRead, this, &ProcessorTestClient::onReadyRead);
    QObject::connect(&m_socket, &QSslSocket::disconnected, this, [this] { m_isDisconnected = true; });
    // The server's certificate is not checked, so the test server can present any certificate.
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Binding before connecting fixes the source address, so one test can act as several peers;
    // port 0 lets the system pick the local port.
    if (!localAddress.isEmpty())
        m_socket.bind(QHostAddress(localAddress), 0);
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

bool ProcessorTestClient::waitForEncrypted()
{
    return test_support::waitUntil([this] { return m_socket.isEncrypted(); });
}

void ProcessorTestClient::send(const client_server_protocol::NetworkMessage& message)
{
    // The false writes the message uncompressed, which matches the handshake in which the fixture
    // refuses compression.
    m_socket.write(DataFrame(message.toByteArray(false)).toByteArray());
}

void ProcessorTestClient::onReadyRead()
{
    m_buffer.append(m_socket.readAll());
    // One read can bring several frames, so frames are taken until a null frame ends the loop.
    for (;;) {
        const DataFrame frame = DataFrame::readFrom(&m_buffer, kTestClientMaxFrameDataLength);
        if (frame.isNull())
            break;
        // The decoded message may be null; takeUntil skips such entries, but the raw frame data is
        // kept either way.
        m_inbox.append(
            {MessagePtr(client_server_protocol::NetworkMessage::createFromByteArray(frame.data())), frame.data()});
    }
}

QList<ProcessorTestClient::Received> ProcessorTestClient::takeUntil(client_server_protocol::NetworkMessageType type,
                                                                    int timeoutMs)
{
    // Stays -1 when the wait ends without a match, and the call then returns an empty list.
    qsizetype found = -1;
    test_support::waitUntil(
        [&] {
            for (qsizetype i = 0; i < m_inbox.size(); ++i) {
                if (m_inbox.at(i).message && m_inbox.at(i).message->type() == type) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (found < 0)
        return {};
    // The match and everything before it are handed back and removed, so a later call sees only
    // what arrived after the match.
    const QList<Received> taken = m_inbox.mid(0, found + 1);
    m_inbox.remove(0, found + 1);
    return taken;
}
