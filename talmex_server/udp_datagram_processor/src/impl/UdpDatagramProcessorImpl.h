#pragma once

#include "aes_crypt/AesCrypt.h"
#include "impl/LogRateLimiter.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

class QNetworkDatagram;
class QUdpSocket;

namespace client_server_protocol {
class TransmitAudioFrameCommand;
}

namespace udp_datagram_processor_impl {

struct UdpConnection;
class UdpConnectionPool;
class UdpDatagramDispatcher;

// The relay on its own thread: receives every datagram of the socket, checks
// and decrypts it, and sends each listener of the sender its own encrypted
// copy of the audio frame. Rejected datagrams get no answer.
class UdpDatagramProcessorImpl : public QObject {
public:
    UdpDatagramProcessorImpl();

    UdpConnectionPool* pool() const { return m_pool; }
    UdpDatagramDispatcher* dispatcher() const { return m_dispatcher; }

    void restartUdpListener(quint16 port, const QHostAddress& address);
    void onSocketError(QAbstractSocket::SocketError socketError);
    void processDatagram(const QNetworkDatagram& datagram);
    void relayAudioFrame(const client_server_protocol::TransmitAudioFrameCommand& command,
                         const UdpConnection& sender, const QNetworkDatagram& datagram);

    // Datagrams read in one go before the event loop runs again.
    static constexpr int kMaxDatagramsPerReadyRead = 64;
    // Every ciphertext starts with the 16-byte initialisation vector of
    // AES-256-CTR.
    static constexpr qsizetype kCiphertextVectorLength = 16;
    // Unknown session hashes are logged at most once per this interval.
    static constexpr qint64 kUnknownSessionLogIntervalMillis = 10000;

private:
    void onReadyRead();
    void logUnknownSessionHash();

    UdpConnectionPool* m_pool;
    UdpDatagramDispatcher* m_dispatcher;
    QUdpSocket* m_socket;
    QElapsedTimer m_clock;
    LogRateLimiter m_unknownSessionLogLimiter;
    // One cipher for every session: each call sets the session's key and a
    // vector of its own, and only the relay's thread uses it.
    AesCrypt m_aesCrypt;
};

} // namespace udp_datagram_processor_impl
