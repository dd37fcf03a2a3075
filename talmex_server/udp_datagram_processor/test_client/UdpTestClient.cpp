/*
 * Acts as a relay client in tests. It binds a local UDP socket, wraps each message as the relay
 * expects (a session message, AES-encrypted under its key, inside a client datagram with the hash)
 * and sends it to the relay's port. Reading is lazy: each query first drains the socket through
 * receivePending, which counts what arrived and keeps the audio frame events addressed to this
 * session.
 */
#include "UdpTestClient.h"

#include "impl/UdpAudioDatagram.h"
#include "impl/UdpDatagramProcessorImpl.h"
#include "impl/UdpDatagramProcessorThread.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "misc/RandomUtil.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

namespace {

namespace relay_format = udp_datagram_processor_impl::udp_audio_datagram;

} // namespace

UdpTestClient::UdpTestClient(qint64 userId, quint16 relayPort)
    : UdpTestClient(userId, relayPort, RandomUtil::randomBytes(32), AesCrypt::generateKey())
{
}

UdpTestClient::UdpTestClient(qint64 userId, quint16 relayPort, const QByteArray& userSessionId,
                             const QByteArray& udpCryptKey)
    : m_userId(userId)
    , m_relayPort(relayPort)
    , m_userSessionId(userSessionId)
    , m_userSessionIdHash(client_server_protocol::userSessionIdHash(m_userSessionId))
    , m_udpCryptKey(udpCryptKey)
    , m_socket(std::make_unique<QUdpSocket>())
{
    // Padding is off, as it is on the relay's cipher, so both sides write and read the same
    // ciphertext form.
    m_aesCrypt.setPaddingEnabled(false);
    // Port 0 lets the system choose a free port; a failed bind fails the test but does not stop
    // construction.
    EXPECT_TRUE(m_socket->bind(QHostAddress::LocalHost, 0));
}

UdpTestClient::~UdpTestClient() = default;

void UdpTestClient::sendFrame(const QByteArray& frame)
{
    sendRaw(frameDatagram(frame));
}

QByteArray UdpTestClient::frameDatagram(const QByteArray& frame)
{
    return messageDatagram(client_server_protocol::TransmitAudioFrameCommand(frame));
}

void UdpTestClient::sendMessage(const client_server_protocol::NetworkMessage& message)
{
    sendMessageBytes(message.toByteArray(false));
}

void UdpTestClient::sendMessageBytes(const QByteArray& messageBytes)
{
    // Takes raw message bytes, so a test can send bytes that do not form a valid message.
    sendCiphertext(m_aesCrypt.encrypt(relay_format::sessionMessage(m_userSessionId, messageBytes), m_udpCryptKey));
}

QByteArray UdpTestClient::messageDatagram(const client_server_protocol::NetworkMessage& message)
{
    return relay_format::clientDatagram(
        m_userSessionIdHash,
        m_aesCrypt.encrypt(relay_format::sessionMessage(m_userSessionId, message.toByteArray(false)), m_udpCryptKey));
}

void UdpTestClient::sendCiphertext(const QByteArray& ciphertext)
{
    sendRaw(relay_format::clientDatagram(m_userSessionIdHash, ciphertext));
}

void UdpTestClient::sendRaw(const QByteArray& payload)
{
    // ASSERT_EQ returns from this function only, not from the calling test.
    ASSERT_EQ(m_socket->writeDatagram(payload, QHostAddress::LocalHost, m_relayPort), payload.size());
}

void UdpTestClient::receivePending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QByteArray data = m_socket->receiveDatagram().data();
        ++m_receivedDatagramCount;
        m_receivedByteCount += data.size();
        QByteArray userSessionId;
        QByteArray messageBytes;
        // Anything that does not decrypt to a session message naming this client's own session
        // counts as undecodable, as does any message type other than an audio frame event.
        if (!relay_format::readSessionMessage(m_aesCrypt.decrypt(data, m_udpCryptKey), &userSessionId, &messageBytes)
            || userSessionId != m_userSessionId) {
            ++m_undecodableCount;
            continue;
        }
        const std::unique_ptr<client_server_protocol::NetworkMessage> message(
            client_server_protocol::NetworkMessage::createFromByteArray(messageBytes));
        if (!message || message->type() != client_server_protocol::AudioFrameEvent::kType) {
            ++m_undecodableCount;
            continue;
        }
        const auto& event = static_cast<const client_server_protocol::AudioFrameEvent&>(*message);
        m_frames.append({event.senderUserId(), event.audioChannelId(), event.serializedAudioFrame()});
    }
}

QList<ReceivedAudioFrame> UdpTestClient::frames()
{
    receivePending();
    return m_frames;
}

QList<QByteArray> UdpTestClient::frameTexts()
{
    QList<QByteArray> texts;
    for (const ReceivedAudioFrame& frame : frames())
        texts.append(frame.frame);
    return texts;
}

int UdpTestClient::undecodableCount()
{
    receivePending();
    return m_undecodableCount;
}

int UdpTestClient::receivedDatagramCount()
{
    receivePending();
    return m_receivedDatagramCount;
}

qint64 UdpTestClient::receivedByteCount()
{
    receivePending();
    return m_receivedByteCount;
}

bool UdpTestClient::waitForFrame(const QByteArray& frame)
{
    // Polls through test_support::waitUntil with a limit of 10000, draining the socket on each
    // check.
    return test_support::waitUntil([&] { return frameTexts().contains(frame); }, 10000);
}

quint16 UdpTestClient::freeUdpPort()
{
    QUdpSocket probe;
    // The port is free only at the moment of the probe, since the probe releases it when it goes
    // out of scope; 0 means the bind failed.
    if (!probe.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

const client_server_protocol::NetworkMessage& UdpTestClient::addressAnnouncement()
{
    // Built once, with user and channel 0. Its type is not TransmitAudioFrameCommand, so the relay
    // relays nothing for it. As a valid datagram of the session it still goes through
    // takeDatagramSource.
    static const client_server_protocol::AudioFrameEvent announcement(0, 0, QByteArray("address"));
    return announcement;
}

void waitForUdpRelayCalls(const QObject* processorParent)
{
    using udp_datagram_processor_impl::UdpDatagramProcessorThread;
    // The relay's thread is a child of the facade's parent.
    const auto threads = processorParent->findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly);
    int found = 0;
    for (QThread* thread : threads) {
        // Matched by the object name that the thread sets in its constructor.
        if (thread->objectName() != QLatin1String("udp_datagram_processor_impl::UdpDatagramProcessorThread::"
                                                  "UdpDatagramProcessorThread"))
            continue;
        ++found;
        // An empty functor queued with a blocking connection returns only after the relay's thread
        // has run every call queued before it.
        QMetaObject::invokeMethod(static_cast<UdpDatagramProcessorThread*>(thread)->impl(), [] {},
                                  Qt::BlockingQueuedConnection);
    }
    EXPECT_EQ(found, 1);
}
