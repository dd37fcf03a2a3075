/*
 * A test client for the binary protocol over a TLS socket. Outgoing messages are serialized
 * uncompressed, wrapped in a DataFrame, written and flushed at once. Incoming bytes collect in
 * m_buffer. readSome cuts whole frames from it and parses them into m_inbox, and takeUntil hands
 * out the front of the inbox up to a match. Every wait blocks, bounded by a QDeadlineTimer.
 * setReceiveWindow must come before connectToServer, because it is applied while binding.
 */
#include "BinaryProtocolClient.h"

#include "NetworkMessage.h"
#include "serialization/DataFrame.h"

#include <QDeadlineTimer>
#include <QHostAddress>

#include <sys/socket.h>

namespace talmex_server_app_test {

namespace {

// Frames above this are not expected from the server.
constexpr int kMaxClientFrameDataLength = client_server_protocol::NetworkMessage::MaxFrameDataLength;

} // namespace

bool BinaryProtocolClient::connectToServer(int timeoutMs)
{
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (!m_localAddress.isEmpty() && !m_socket.bind(QHostAddress(m_localAddress), 0))
        return false;
    // The socket has a descriptor for setsockopt only once it is bound, so without a local address
    // it is bound to loopback first.
    if (m_receiveWindow > 0) {
        // The kernel's window is fixed before the connection opens.
        if (m_localAddress.isEmpty() && !m_socket.bind(QHostAddress::LocalHost, 0))
            return false;
        ::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &m_receiveWindow, sizeof m_receiveWindow);
        // Caps Qt's own buffer as well, so the socket does not drain the kernel window into memory
        // while the test is not reading.
        m_socket.setReadBufferSize(m_receiveWindow);
    }
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    return m_socket.waitForEncrypted(timeoutMs);
}

void BinaryProtocolClient::send(const client_server_protocol::NetworkMessage& message)
{
    m_socket.write(DataFrame(message.toByteArray(false)).toByteArray());
    m_socket.flush();
}

void BinaryProtocolClient::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

qint64 BinaryProtocolClient::writeQueued(int timeoutMs)
{
    // waitForBytesWritten returns once some bytes leave, so the result may still be above zero.
    if (m_socket.bytesToWrite() + m_socket.encryptedBytesToWrite() > 0)
        m_socket.waitForBytesWritten(timeoutMs);
    return m_socket.bytesToWrite() + m_socket.encryptedBytesToWrite();
}

void BinaryProtocolClient::sendTogether(const QList<const client_server_protocol::NetworkMessage*>& messages)
{
    QByteArray bytes;
    for (const client_server_protocol::NetworkMessage* message : messages)
        bytes.append(DataFrame(message->toByteArray(false)).toByteArray());
    m_socket.write(bytes);
    m_socket.flush();
}

void BinaryProtocolClient::closeWrite()
{
    m_socket.flush();
    ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
}

bool BinaryProtocolClient::isClosedByServer(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // The floor of 1 ms keeps each wait finite when remainingTime is 0 or -1.
        if (m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            m_buffer.append(m_socket.readAll());
    }
    return m_socket.state() != QAbstractSocket::ConnectedState;
}

bool BinaryProtocolClient::readSome(int timeoutMs)
{
    // Bytes already buffered by the socket are taken without waiting; the method gives false only
    // when nothing came in time.
    if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(timeoutMs))
        return false;
    m_buffer.append(m_socket.readAll());
    for (;;) {
        // Frames are taken from the front of m_buffer until none is complete, and a partial frame
        // waits for the next call.
        const DataFrame frame = DataFrame::readFrom(&m_buffer, kMaxClientFrameDataLength);
        if (frame.isNull())
            return true;
        client_server_protocol::NetworkMessage* message =
            client_server_protocol::NetworkMessage::createFromByteArray(frame.data());
        // A frame that does not parse into a message is dropped without a trace.
        if (message != nullptr)
            m_inbox.append(MessagePtr(message));
    }
}

QList<BinaryProtocolClient::MessagePtr> BinaryProtocolClient::takeUntil(const Match& match, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (qsizetype i = 0; i < m_inbox.size(); ++i) {
            if (match(*m_inbox.at(i))) {
                // With a match at index 2, three messages are returned, and later ones stay for
                // the next call.
                const QList<MessagePtr> taken = m_inbox.first(i + 1);
                m_inbox.remove(0, i + 1);
                return taken;
            }
        }
        // A timeout returns empty and leaves unmatched messages in the inbox.
        if (deadline.hasExpired() || !readSome(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
}

bool BinaryProtocolClient::waitForDisconnected(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() != QAbstractSocket::UnconnectedState) {
        if (deadline.hasExpired())
            return false;
        // The result is ignored. Reading lets the socket notice the close, and anything sent
        // before it lands in the inbox.
        readSome(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

} // namespace talmex_server_app_test
