#include "impl/UdpDatagramProcessorImpl.h"

#include "impl/UdpAudioDatagram.h"
#include "impl/UdpConnection.h"
#include "impl/UdpConnectionPool.h"
#include "impl/UdpDatagramDispatcher.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <memory>

namespace udp_datagram_processor_impl {

UdpDatagramProcessorImpl::UdpDatagramProcessorImpl()
    : QObject(nullptr)
    , m_pool(new UdpConnectionPool(this))
    , m_dispatcher(new UdpDatagramDispatcher(m_pool, this))
    , m_socket(new QUdpSocket(this))
    , m_unknownSessionLogLimiter(kUnknownSessionLogIntervalMillis)
{
    m_clock.start();
    m_aesCrypt.setPaddingEnabled(false);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpDatagramProcessorImpl::onReadyRead);
    connect(m_socket, &QUdpSocket::errorOccurred, this, &UdpDatagramProcessorImpl::onSocketError);
}

void UdpDatagramProcessorImpl::restartUdpListener(quint16 port, const QHostAddress& address)
{
    m_socket->close();
    if (!m_socket->bind(address, port, QAbstractSocket::ShareAddress)) {
        qCritical() << "Failed to bind UDP socket to port:" << port << "on" << address.toString();
        // The application's event loop runs on the main thread: the quit is
        // posted there.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
    }
}

void UdpDatagramProcessorImpl::onSocketError(QAbstractSocket::SocketError socketError)
{
    qCritical() << "UdpListener socket error:" << socketError << m_socket->errorString();
}

void UdpDatagramProcessorImpl::onReadyRead()
{
    // Datagrams can arrive faster than they are relayed, for as long as any
    // sender likes. After a batch the thread's event loop gets its turn, so
    // the main thread's calls (keys, sessions, the end of the thread) are
    // not held back; the socket reports the datagrams still waiting at once.
    for (int count = 0; count < kMaxDatagramsPerReadyRead && m_socket->hasPendingDatagrams(); ++count)
        processDatagram(m_socket->receiveDatagram());
}

void UdpDatagramProcessorImpl::logUnknownSessionHash()
{
    qint64 suppressedCount = 0;
    if (!m_unknownSessionLogLimiter.tryAcquire(m_clock.elapsed(), &suppressedCount))
        return;
    if (suppressedCount == 0)
        qCritical() << "UdpConnection not found by userSessionIdHash";
    else
        qCritical().nospace() << "UdpConnection not found by userSessionIdHash (and for " << suppressedCount
                              << " more datagrams since the last record)";
}

void UdpDatagramProcessorImpl::processDatagram(const QNetworkDatagram& datagram)
{
    namespace format = udp_audio_datagram;
    QByteArray userSessionIdHash;
    QByteArray ciphertext;
    if (!format::readClientDatagram(datagram.data(), &userSessionIdHash, &ciphertext))
        return;
    UdpConnection* connection = m_pool->findByUserSessionIdHash(userSessionIdHash);
    if (connection == nullptr) {
        logUnknownSessionHash();
        return;
    }
    const PeerRecordLimiter::Scope peerScope(&connection->m_recordLimiter);
    // The hash travels in the clear, so anyone who has seen one datagram can
    // send it with any ciphertext: one too short to hold its initialisation
    // vector is dropped here, before the cipher writes a record for it.
    if (ciphertext.size() < kCiphertextVectorLength)
        return;
    // A copy of a datagram taken for the session, from wherever it comes,
    // is neither relayed again nor moves the session's address.
    const auto vectorStart = qFromUnaligned<quint64>(ciphertext.constData());
    if (connection->m_recentDatagrams.contains(vectorStart))
        return;
    const QByteArray plainText = m_aesCrypt.decrypt(ciphertext, connection->m_udpCryptKey);
    QByteArray userSessionId;
    QByteArray messageBytes;
    if (!format::readSessionMessage(plainText, &userSessionId, &messageBytes)
        || userSessionId != connection->m_userSessionId)
        return;
    // Only a datagram encrypted under the session's key and naming the
    // session can move the session's address: anyone can send a known hash.
    connection->m_recentDatagrams.insert(vectorStart);
    m_pool->takeDatagramSource(connection, datagram.senderAddress(), quint16(datagram.senderPort()));

    // A compressed message announces how large it inflates: more than a
    // datagram carries is refused before anything is inflated.
    const std::unique_ptr<client_server_protocol::NetworkMessage> message(
        client_server_protocol::NetworkMessage::createFromByteArray(messageBytes, format::kMaxPayloadSize));
    if (!message || message->type() != client_server_protocol::TransmitAudioFrameCommand::kType)
        return;
    relayAudioFrame(static_cast<const client_server_protocol::TransmitAudioFrameCommand&>(*message), *connection,
                    datagram);
}

void UdpDatagramProcessorImpl::relayAudioFrame(const client_server_protocol::TransmitAudioFrameCommand& command,
                                               const UdpConnection& sender, const QNetworkDatagram& datagram)
{
    const QList<UdpConnection*> recipients = m_dispatcher->findRecipients(sender);
    if (recipients.isEmpty())
        return;
    const client_server_protocol::AudioFrameEvent event(sender.m_userId, sender.m_audioChannelId,
                                                        command.serializedAudioFrame());
    const QByteArray eventBytes = event.toByteArray(false);
    QNetworkDatagram reply;
    reply.setSender(datagram.destinationAddress(), quint16(datagram.destinationPort()));
    for (UdpConnection* recipient : recipients) {
        // A session that has not sent a valid datagram yet cannot be reached;
        // a send towards the null address would only raise a socket error.
        if (recipient->m_peerAddress.isNull())
            continue;
        const QByteArray ciphertext = m_aesCrypt.encrypt(
            udp_audio_datagram::sessionMessage(recipient->m_userSessionId, eventBytes), recipient->m_udpCryptKey);
        // A frame that fills its sender's datagram no longer fits with the
        // event's own values: it goes nowhere rather than to a failed send.
        if (ciphertext.isEmpty() || ciphertext.size() > udp_audio_datagram::kMaxPayloadSize)
            continue;
        reply.setData(ciphertext);
        reply.setDestination(recipient->m_peerAddress, recipient->m_peerPort);
        m_socket->writeDatagram(reply);
    }
}

} // namespace udp_datagram_processor_impl
