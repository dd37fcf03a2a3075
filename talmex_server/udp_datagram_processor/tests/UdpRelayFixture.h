#pragma once

#include "UdpTestClient.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPair>

#include <memory>
#include <vector>

class UdpDatagramProcessor;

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
