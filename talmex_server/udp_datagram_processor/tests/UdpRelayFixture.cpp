#include "UdpRelayFixture.h"

#include "UdpDatagramProcessor.h"
#include "impl/UdpAudioDatagram.h"
#include "impl/UdpDatagramProcessorImpl.h"
#include "impl/UdpDatagramProcessorThread.h"
#include "intercom/UserIntercomSummary.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "misc/RandomUtil.h"
#include "room/UserToRoomRelationSet.h"

#include "TestUtil.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

namespace relay_format = udp_datagram_processor_impl::udp_audio_datagram;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

} // namespace

UdpTestClient::UdpTestClient(qint64 userId, quint16 relayPort)
    : m_userId(userId)
    , m_relayPort(relayPort)
    , m_userSessionId(RandomUtil::randomBytes(32))
    , m_userSessionIdHash(client_server_protocol::userSessionIdHash(m_userSessionId))
    , m_udpCryptKey(AesCrypt::generateKey())
    , m_socket(std::make_unique<QUdpSocket>())
{
    m_aesCrypt.setPaddingEnabled(false);
    EXPECT_TRUE(m_socket->bind(QHostAddress::LocalHost, 0));
}

UdpTestClient::~UdpTestClient() = default;

void UdpTestClient::sendFrame(const QByteArray& frame)
{
    sendMessage(client_server_protocol::TransmitAudioFrameCommand(frame));
}

void UdpTestClient::sendMessage(const client_server_protocol::NetworkMessage& message)
{
    sendCiphertext(m_aesCrypt.encrypt(relay_format::sessionMessage(m_userSessionId, message.toByteArray(false)),
                                      m_udpCryptKey));
}

void UdpTestClient::sendCiphertext(const QByteArray& ciphertext)
{
    sendRaw(relay_format::clientDatagram(m_userSessionIdHash, ciphertext));
}

void UdpTestClient::sendRaw(const QByteArray& payload)
{
    ASSERT_EQ(m_socket->writeDatagram(payload, QHostAddress::LocalHost, m_relayPort), payload.size());
}

void UdpTestClient::receivePending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QByteArray data = m_socket->receiveDatagram().data();
        QByteArray userSessionId;
        QByteArray messageBytes;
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

bool UdpTestClient::waitForFrame(const QByteArray& frame)
{
    return test_support::waitUntil([&] { return frameTexts().contains(frame); }, 10000);
}

void UdpRelayFixture::SetUp()
{
    m_owner = std::make_unique<QObject>();
    m_processor = new UdpDatagramProcessor(m_owner.get());
    m_port = freeUdpPort();
    ASSERT_NE(m_port, 0);
    m_processor->listen(m_port);
    waitForRelay();
}

void UdpRelayFixture::TearDown()
{
    m_owner.reset();
    m_clients.clear();
}

UdpTestClient* UdpRelayFixture::addClient(qint64 userId, bool withKey)
{
    m_clients.push_back(std::make_unique<UdpTestClient>(userId, m_port));
    UdpTestClient* client = m_clients.back().get();
    m_processor->createUdpConnection(userId, client->userSessionId(), client->userSessionIdHash());
    if (withKey)
        m_processor->setUdpCryptKey(client->userSessionId(), client->udpCryptKey());
    return client;
}

void UdpRelayFixture::setRooms(const UdpTestClient* client, const QList<qint64>& talkRoomIds,
                               const QList<qint64>& listenRoomIds)
{
    m_processor->setUserIntercomSummary(client->userSessionId(),
                                        UserIntercomSummary(client->userId(), IntercomPeers(listenRoomIds),
                                                            IntercomPeers(talkRoomIds), {}, {}));
}

void UdpRelayFixture::setMembers(const QList<QPair<qint64, qint64>>& userIdRoomIdPairs)
{
    QList<UserToRoomRelation> relations;
    for (const auto& [userId, roomId] : userIdRoomIdPairs)
        relations.append(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    m_processor->setUserToRoomRelations(UserToRoomRelationSet(relations));
}

void UdpRelayFixture::waitForRelay()
{
    // The relay's thread is the facade's sibling; an empty call queued behind
    // the facade's calls returns once they have all run.
    auto* thread = m_owner->findChild<QThread*>();
    ASSERT_NE(thread, nullptr);
    auto* impl = static_cast<udp_datagram_processor_impl::UdpDatagramProcessorThread*>(thread)->impl();
    QMetaObject::invokeMethod(impl, [] {}, Qt::BlockingQueuedConnection);
}

void UdpRelayFixture::registerAddress(UdpTestClient* client)
{
    // A message the relay drops after it has learnt the address.
    client->sendMessage(client_server_protocol::AudioFrameEvent(0, 0, QByteArray("register")));
}
