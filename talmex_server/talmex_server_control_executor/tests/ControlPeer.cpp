/*
 * Plays the control server's far side for tests: a TLS listener on a local port that keeps only
 * the newest connection, collects the framed messages read from it and can send messages back.
 * Each new connection replaces the socket and clears the read buffer; setReading holds bytes in
 * the socket, and onReadyRead decodes frames and answers ping requests while reading is on.
 */
#include "ControlPeer.h"

#include "serialization/DataFrame.h"
#include "talmex_server_control_protocol/ControlMessages.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <gtest/gtest.h>

ControlPeer::ControlPeer(const QString& certificatePath, const QString& keyPath)
{
    QFile keyFile(keyPath);
    EXPECT_TRUE(keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(QSslCertificate::fromPath(certificatePath));
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // No certificate is asked of the connecting side.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    QObject::connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_handshakeCount; });
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &ControlPeer::onPendingConnection);
    // Port 0 lets the system pick a free port, which port() then reports.
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
}

ControlPeer::~ControlPeer()
{
    delete m_socket;
}

void ControlPeer::onPendingConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_acceptedCount;
        // The previous socket is deleted and its unread bytes dropped, so a half frame from it
        // cannot join the new stream.
        delete m_socket;
        m_buffer.clear();
        m_socket = static_cast<QSslSocket*>(socket);
        // Accepted sockets are children of the server; detached, this class alone deletes them.
        m_socket->setParent(nullptr);
        QObject::connect(m_socket, &QIODevice::readyRead, this, &ControlPeer::onReadyRead);
        // Bytes may already be waiting before readyRead was connected.
        onReadyRead();
    }
}

void ControlPeer::setReading(bool isReading)
{
    m_isReading = isReading;
    if (!m_socket)
        return;
    // 0 lifts Qt's read-buffer limit; 4096 caps what the socket holds while nothing is read.
    m_socket->setReadBufferSize(isReading ? 0 : 4096);
    // Nor does the network take much for it: its receive window stays small.
    if (!isReading)
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    // Collects the bytes held while reading was off.
    if (isReading)
        onReadyRead();
}

void ControlPeer::onReadyRead()
{
    if (!m_isReading)
        return;
    m_buffer += m_socket->readAll();
    for (;;) {
        const DataFrame frame = DataFrame::readFrom(&m_buffer, 8388608);
        // A null frame ends this pass; what stays in m_buffer waits for the next readyRead, which
        // appends to it.
        if (frame.isNull())
            return;
        auto message = talmex_server_control_protocol::NetworkMessage::createFromByteArray(frame.data());
        EXPECT_TRUE(message) << "undecodable control message";
        // An undecodable frame fails the test and is skipped; later frames are still read.
        if (!message)
            continue;
        if (m_answersPings && message->type() == talmex_server_control_protocol::NetworkMessageType::PingRequest) {
            const auto& ping = static_cast<const talmex_server_control_protocol::PingRequest&>(*message);
            // The reply echoes the request's id and client timestamp, and goes out before the
            // request is stored.
            send(talmex_server_control_protocol::PingResponse(ping.requestId(), ping.clientTimestampUtcMillis()));
        }
        m_received.push_back(std::move(message));
    }
}

void ControlPeer::send(const talmex_server_control_protocol::NetworkMessage& message)
{
    ASSERT_TRUE(m_socket);
    // Unlike sendRaw, this does not flush.
    m_socket->write(DataFrame(message.toByteArray()).toByteArray());
}

void ControlPeer::sendRaw(const QByteArray& bytes)
{
    ASSERT_TRUE(m_socket);
    m_socket->write(bytes);
    m_socket->flush();
}

void ControlPeer::dropConnection()
{
    if (m_socket)
        m_socket->abort();
}

int ControlPeer::receivedCount(talmex_server_control_protocol::NetworkMessageType type) const
{
    int count = 0;
    for (const auto& message : m_received)
        count += message->type() == type ? 1 : 0;
    return count;
}

const talmex_server_control_protocol::NetworkMessage* ControlPeer::last(
    talmex_server_control_protocol::NetworkMessageType type) const
{
    for (auto it = m_received.rbegin(); it != m_received.rend(); ++it) {
        // Searched from the newest, so the most recent message of the type is returned.
        if ((*it)->type() == type)
            return it->get();
    }
    return nullptr;
}
