#pragma once

#include "aes_crypt/AesCrypt.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

class QUdpSocket;
class UdpDatagramProcessor;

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
    UdpTestClient(qint64 userId, quint16 relayPort);
    ~UdpTestClient();

    qint64 userId() const { return m_userId; }
    const QByteArray& userSessionId() const { return m_userSessionId; }
    const QByteArray& userSessionIdHash() const { return m_userSessionIdHash; }
    const QByteArray& udpCryptKey() const { return m_udpCryptKey; }

    // An audio frame, as the audio command encrypted under the client's key.
    void sendFrame(const QByteArray& frame);
    // Any message, encrypted under the client's key and naming its session.
    void sendMessage(const client_server_protocol::NetworkMessage& message);
    // The session-id hash followed by the given bytes as the ciphertext.
    void sendCiphertext(const QByteArray& ciphertext);
    void sendRaw(const QByteArray& payload);

    // Every frame received so far, in order.
    QList<ReceivedAudioFrame> frames();
    QList<QByteArray> frameTexts();
    // Datagrams that did not decrypt to an audio event for this session.
    int undecodableCount();
    // Pumps the event loop until the frame has arrived.
    bool waitForFrame(const QByteArray& frame);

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
};

// A relay listening on a free port of its own, and clients that talk to it.
class UdpRelayFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A client whose session the relay knows, with its key unless told not to.
    UdpTestClient* addClient(qint64 userId, bool withKey = true);
    // Rooms the session talks to and listens to.
    void setRooms(const UdpTestClient* client, const QList<qint64>& talkRoomIds, const QList<qint64>& listenRoomIds);
    void setMembers(const QList<QPair<qint64, qint64>>& userIdRoomIdPairs);
    // Returns when every facade call made so far has run on the relay's thread.
    void waitForRelay();
    // The client makes its address known with a datagram the relay does not
    // relay. The relay reads its socket in order: any datagram sent later
    // finds the address learnt.
    void registerAddress(UdpTestClient* client);

    std::unique_ptr<QObject> m_owner;
    UdpDatagramProcessor* m_processor = nullptr;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<UdpTestClient>> m_clients;
};
