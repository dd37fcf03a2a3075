#pragma once

#include "aes_crypt/AesCrypt.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

class QUdpSocket;

namespace client_server_protocol {
class NetworkMessage;
}

// One audio frame as a test client received it from the relay.
struct ReceivedAudioFrame {
    qint64 senderUserId = 0;
    qint32 audioChannelId = 0;
    QByteArray frame;
};

// A client of the relay on its own UDP socket on 127.0.0.1, with its own
// session id and key, speaking the datagram format as a real client does.
class UdpTestClient {
public:
    // A fresh random session id and key.
    UdpTestClient(qint64 userId, quint16 relayPort);
    // The id and key of a session the server made.
    UdpTestClient(qint64 userId, quint16 relayPort, const QByteArray& userSessionId, const QByteArray& udpCryptKey);
    ~UdpTestClient();

    qint64 userId() const { return m_userId; }
    // Where the client's datagrams go from now on.
    void setRelayPort(quint16 relayPort) { m_relayPort = relayPort; }
    const QByteArray& userSessionId() const { return m_userSessionId; }
    const QByteArray& userSessionIdHash() const { return m_userSessionIdHash; }
    const QByteArray& udpCryptKey() const { return m_udpCryptKey; }

    // An audio frame, as the audio command encrypted under the client's key.
    void sendFrame(const QByteArray& frame);
    // The datagram sendFrame() would send for the frame (each with a vector
    // of its own), to be sent with sendRaw(), by this client or another.
    QByteArray frameDatagram(const QByteArray& frame);
    QByteArray messageDatagram(const client_server_protocol::NetworkMessage& message);
    // Any message, encrypted under the client's key and naming its session.
    void sendMessage(const client_server_protocol::NetworkMessage& message);
    // The bytes of a message (a compressed form too), sent as sendMessage does.
    void sendMessageBytes(const QByteArray& messageBytes);
    // The session-id hash followed by the given bytes as the ciphertext.
    void sendCiphertext(const QByteArray& ciphertext);
    void sendRaw(const QByteArray& payload);

    // Every frame received so far, in order.
    QList<ReceivedAudioFrame> frames();
    QList<QByteArray> frameTexts();
    // Datagrams that did not decrypt to an audio event for this session.
    int undecodableCount();
    // Every datagram received so far, and their bytes, whatever they held.
    int receivedDatagramCount();
    qint64 receivedByteCount();
    // Pumps the event loop until the frame has arrived.
    bool waitForFrame(const QByteArray& frame);

    // A message the relay does not pass on: it only makes the client's
    // address known.
    static const client_server_protocol::NetworkMessage& addressAnnouncement();
    // A UDP port of every address that nothing is bound to right now.
    static quint16 freeUdpPort();

private:
    void receivePending();

    qint64 m_userId;
    quint16 m_relayPort;
    QByteArray m_userSessionId;
    QByteArray m_userSessionIdHash;
    QByteArray m_udpCryptKey;
    AesCrypt m_aesCrypt;
    std::unique_ptr<QUdpSocket> m_socket;
    QList<ReceivedAudioFrame> m_frames;
    int m_undecodableCount = 0;
    int m_receivedDatagramCount = 0;
    qint64 m_receivedByteCount = 0;
};

// Returns once every call made so far on the UdpDatagramProcessor created
// with this parent has run on the relay's thread. The relay drains its socket
// in one go, so a datagram sent after a call may otherwise be read first.
void waitForUdpRelayCalls(const QObject* processorParent);
