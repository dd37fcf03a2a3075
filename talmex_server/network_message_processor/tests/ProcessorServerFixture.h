#pragma once

#include "ProcessorTestClient.h"
#include "ProcessorTestDatabase.h"
#include "push_notification_sender/PushNotificationSettings.h"
#include "tcp_connection/TcpConnection.h"

#include <QList>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class NetworkMessageProcessor;
class TalmexServer;
class TalmexServerConfig;
class TcpConnection;

// A real TalmexServer over the test database, listening with TLS on
// 127.0.0.1 and an ephemeral port, wired to a network message processor as
// the application wires it; and binary clients that talk to it.
class ProcessorServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Where the server's pushes go: a closed port of the machine unless a
    // test starts push peers.
    virtual PushNotificationSettings pushNotificationSettings() const;
    // Settings of the server besides its listen address and time-outs.
    virtual void configureServer(TalmexServerConfig*) const {}

    // A new client, connected and encrypted, whose handshake (protocol 21,
    // compression refused) has been answered; its connection on the server
    // side is returned through connection when asked.
    ProcessorTestClient* connectClient(TcpConnection** connection = nullptr);
    // The same from another loopback address (127.x.y.z): another peer.
    ProcessorTestClient* connectClientFrom(const QString& localAddress);
    // A new client that has sent nothing yet; the server makes its
    // connection (the last of m_connections) when its first bytes arrive.
    ProcessorTestClient* connectSilentClient(const QString& localAddress = QString());
    // Logs the client in as the user with the test password; the session id.
    QByteArray logIn(ProcessorTestClient* client, qint64 userId);

private:
    ProcessorTestClient* connectClientFrom(const QString& localAddress, TcpConnection** connection);

public:
    // Runs posted events and deferred deletions.
    static void passEventLoop();

protected:
    static QString userName(qint64 userId) { return QStringLiteral("user%1").arg(userId); }

    std::unique_ptr<ProcessorTestDatabase> m_db;
    TalmexServer* m_server = nullptr;
    NetworkMessageProcessor* m_processor = nullptr;
    quint16 m_port = 0;
    // Every connection the server made, in order; null once gone.
    QList<QPointer<TcpConnection>> m_connections;
    std::vector<std::unique_ptr<ProcessorTestClient>> m_clients;
};
