#include "SessionTestClient.h"

#include "NetworkMessage.h"
#include "TestUtil.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "serialization/DataFrame.h"

namespace {

constexpr int kClientMaxFrameDataLength = 8 * 1024 * 1024;
constexpr qint32 kTestClientProtocolVersion = 21;

} // namespace

SessionTestClient::SessionTestClient(quint16 port, bool useTls)
{
    QObject::connect(&m_socket, &QSslSocket::readyRead, this, &SessionTestClient::onReadyRead);
    QObject::connect(&m_socket, &QSslSocket::disconnected, this, [this] { m_isDisconnected = true; });
    if (useTls) {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    } else {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    // One byte that no frame starts with: enough for the server to take the
    // client for a binary one, and dropped by its framing.
    m_socket.write(QByteArray("x"));
}

void SessionTestClient::sendHandshake()
{
    const client_server_protocol::HandshakeRequest handshake(client_server_protocol::Request::nextRequestId(),
                                                             kTestClientProtocolVersion, HostPort(), QList<qint16>());
    m_socket.write(DataFrame(handshake.toByteArray(false)).toByteArray());
}

bool SessionTestClient::waitForConnected()
{
    return test_support::waitUntil([this] {
        return m_socket.state() == QAbstractSocket::ConnectedState
            && (m_socket.mode() == QSslSocket::UnencryptedMode || m_socket.isEncrypted());
    });
}

void SessionTestClient::onReadyRead()
{
    m_buffer.append(m_socket.readAll());
    for (;;) {
        const DataFrame frame = DataFrame::readFrom(&m_buffer, kClientMaxFrameDataLength);
        if (frame.isNull())
            break;
        m_inbox.append(MessagePtr(client_server_protocol::NetworkMessage::createFromByteArray(frame.data())));
    }
}

QList<SessionTestClient::MessagePtr> SessionTestClient::takeUntil(client_server_protocol::NetworkMessageType type,
                                                                  int timeoutMs)
{
    qsizetype found = -1;
    test_support::waitUntil(
        [&] {
            for (qsizetype i = 0; i < m_inbox.size(); ++i) {
                if (m_inbox.at(i) && m_inbox.at(i)->type().value() == type.value()) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (found < 0)
        return {};
    const QList<MessagePtr> taken = m_inbox.mid(0, found + 1);
    m_inbox.remove(0, found + 1);
    return taken;
}

