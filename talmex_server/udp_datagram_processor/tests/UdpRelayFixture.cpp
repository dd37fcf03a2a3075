/*
 * Starts a relay on a free loopback port for each test and gives tests helpers that register
 * client sessions, keys, rooms and membership through the processor's facade. SetUp waits for the
 * listener restart to run before any client sends. Tests call waitForRelay after facade calls for
 * the same reason.
 */
#include "UdpRelayFixture.h"

#include "UdpDatagramProcessor.h"
#include "intercom/UserIntercomSummary.h"
#include "room/UserToRoomRelationSet.h"


void UdpRelayFixture::SetUp()
{
    m_owner = std::make_unique<QObject>();
    m_processor = new UdpDatagramProcessor(m_owner.get());
    m_port = UdpTestClient::freeUdpPort();
    ASSERT_NE(m_port, 0);
    m_processor->restartUdpListener(m_port);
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
    // The session is created before its key is set; with withKey false the session exists but no
    // key is set for it.
    m_processor->createUdpConnection(userId, client->userSessionId(), client->userSessionIdHash());
    if (withKey)
        m_processor->setUdpCryptKey(client->userSessionId(), client->udpCryptKey());
    return client;
}

void UdpRelayFixture::setRooms(const UdpTestClient* client, const QList<qint64>& talkRoomIds,
                               const QList<qint64>& listenRoomIds)
{
    // UserIntercomSummary takes the listen rooms before the talk rooms.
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
    waitForUdpRelayCalls(m_owner.get());
}

void UdpRelayFixture::registerAddress(UdpTestClient* client)
{
    client->sendMessage(UdpTestClient::addressAnnouncement());
}
