#pragma once

#include "prime/HostPort.h"
#include "talmex_server_control_executor/TalmexServerControlExecutor.h"

class QTimer;

namespace talmex_server_control_protocol {
class NetworkMessage;
class CreateOrUpdateAdminAccountCommand;
} // namespace talmex_server_control_protocol

namespace talmex_server_control_executor_impl {

class ClientConnection;

class TalmexServerControlExecutorImpl : public TalmexServerControlExecutor {
    Q_OBJECT
public:
    static constexpr int DefaultPingIntervalMillis = 30000;
    // Ping periods without any message after which the connection is renewed.
    static constexpr int IdlePingPeriods = 3;

    TalmexServerControlExecutorImpl(Engine* engine, const HostPort& controlServerHostPort,
                                    const HostPort& listenHostPort, QObject* parent,
                                    int pingIntervalMillis = DefaultPingIntervalMillis);

    void start() override;
    void sendMessageToServer(const talmex_server_control_protocol::NetworkMessage& message);

    Engine* engine() const { return m_engine; }
    const HostPort& listenHostPort() const { return m_listenHostPort; }
    ClientConnection* connection() const { return m_connection; }

    // The file whose CA certificates the control server's certificate must
    // chain to, beside the database file.
    static QString caFilePath(Engine* engine);

Q_SIGNALS:
    void incomingMessage(const talmex_server_control_protocol::NetworkMessage& message);

public Q_SLOTS:
    void onIncomingMessage(const QByteArray& message);
    void onConnectedToServer();
    void sendPingRequestToServer();

private:
    Engine* m_engine;
    ClientConnection* m_connection;
    HostPort m_listenHostPort;
};

// Carries out the messages the executor receives.
class NetworkMessageProcessor : public QObject {
public:
    explicit NetworkMessageProcessor(TalmexServerControlExecutorImpl* executor);

    // Creates the administrator, or gives an existing administrator the
    // command's password hash when the command is newer. An existing user
    // who is not an administrator is never changed.
    static void createOrUpdateAdminAccount(Engine* engine,
                                           const talmex_server_control_protocol::CreateOrUpdateAdminAccountCommand& command);

private:
    void dispatch(const talmex_server_control_protocol::NetworkMessage& message);

    TalmexServerControlExecutorImpl* m_executor;
};

} // namespace talmex_server_control_executor_impl
