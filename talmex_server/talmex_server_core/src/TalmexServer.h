#pragma once

#include "TalmexServerConfig.h"
#include "attachment_file_storage/AttachmentFileStorageHost.h"

#include <QObject>

#include <memory>

class CallManager;
class Engine;
class HostPort;
class IntercomSummaryManager;
class LoginThrottle;
class OutputBudget;
class PresenceStatusManager;
class PushNotificationSender;
class PushNotificationSettings;
class QTcpSocket;
class SslCertificateManager;
class TalmexServerHealthProbe;
class TcpConnection;
class TcpConnectionPool;
class TcpListener;
class TcpSocketHandOverTarget;
class UnsortedConnectionCounts;
class UdpDatagramProcessor;
class UserSession;
class UserSessionPool;

namespace client_server_protocol {
class NetworkMessage;
}

// The root of the server core: owns the connection pool, the session pool and
// the managers, the TLS listener of the client port and the UDP listener on
// the same port number, hands every accepted socket to protocol detection,
// and republishes every decoded binary message with its connection and every
// socket that speaks HTTP. Main thread only.
class TalmexServer : public QObject, public AttachmentFileStorageHost {
    Q_OBJECT
public:
    // Builds the server core; nothing listens until restartTcpUdpListeners.
    TalmexServer(const TalmexServerConfig& config, Engine* engine, QObject* parent);
    ~TalmexServer() override;

    const TalmexServerConfig& config() const { return m_config; }
    qint64 startUtcMillis() const { return m_startUtcMillis; }
    Engine* engine() const override { return m_engine; }
    TcpConnectionPool* tcpConnectionPool() const { return m_tcpConnectionPool; }
    UserSessionPool* userSessionPool() const { return m_userSessionPool; }
    PresenceStatusManager* presenceStatusManager() const { return m_presenceStatusManager; }
    IntercomSummaryManager* intercomSummaryManager() const { return m_intercomSummaryManager; }
    UdpDatagramProcessor* udpDatagramProcessor() const { return m_udpDatagramProcessor; }
    TcpListener* tcpListener() const { return m_tcpListener; }
    CallManager* callManager() const { return m_callManager; }
    PushNotificationSender* pushNotificationSender() const { return m_pushNotificationSender; }
    TalmexServerHealthProbe* healthProbe() const { return m_healthProbe; }
    SslCertificateManager* sslCertificateManager() const { return m_sslCertificateManager; }
    // The one throttle of failed log-ins that every log-in road asks.
    LoginThrottle* loginThrottle() const { return m_loginThrottle.get(); }
    // Connections per address not sorted yet (TLS handshake included),
    // capped at the sum of the web side's cap and the cap of binary
    // connections that have not logged in (no cap when the latter is 0).
    const UnsortedConnectionCounts& unsortedConnectionCounts() const { return *m_unsortedConnectionCounts; }
    // What the connections of a user, and of an address, may hold in
    // answers not taken (binary connections are charged from their start,
    // and by their user once logged in); null when neither is bounded.
    const std::shared_ptr<OutputBudget>& outputBudget() const { return m_outputBudget; }

    // The address and port the TCP listener is bound to; null before the
    // first restartTcpUdpListeners.
    HostPort listenHostPort() const;

    // Push services (and their token service) for servers made from now on;
    // nullptr restores the production ones and the configured token service.
    // For tests only, which must not reach out of the machine.
    static void setPushNotificationSettingsForTests(const PushNotificationSettings* settings);

    // Hands a socket that speaks HTTP to the receiver of httpRequest; with
    // nobody connected to it the socket is closed.
    void handOverHttpSocket(QTcpSocket* tcpSocket);

    // What the attachment file store asks of its server.
    QString attachmentsDir() const override { return m_config.attachmentsDir(); }
    void sendToClientsOfRoom(qint64 roomId, const client_server_protocol::NetworkMessage& message) override;

Q_SIGNALS:
    // Every message decoded from any binary connection, in arrival order per
    // connection; the message is deleted when the emission returns.
    void networkMessage(const client_server_protocol::NetworkMessage& networkMessage, TcpConnection* connection);
    // Every accepted socket whose first bytes name an HTTP method; the
    // receiver takes the socket over.
    void httpRequest(QTcpSocket* tcpSocket);

public Q_SLOTS:
    // (Re)creates the TLS listener, on the port of the previous one if any,
    // and moves the UDP listener to the same port; false (after a critical
    // record) when the address cannot be listened on.
    bool restartTcpUdpListeners();

private Q_SLOTS:
    void onNetworkMessage(const client_server_protocol::NetworkMessage& networkMessage, TcpConnection* connection);
    // A new certificate: restarts the listeners on a later pass of the event
    // loop, after the writes of the current pass are committed.
    void onSslCertificateChanged();
    // Sends the session's new UDP key to the connection bound to it most
    // recently; a session without connections gets nothing.
    void onUserSessionUdpCryptKeyChanged(UserSession* session);

private:
    TalmexServerConfig m_config;
    qint64 m_startUtcMillis = 0;
    Engine* m_engine = nullptr;
    TcpConnectionPool* m_tcpConnectionPool = nullptr;
    UserSessionPool* m_userSessionPool = nullptr;
    PresenceStatusManager* m_presenceStatusManager = nullptr;
    IntercomSummaryManager* m_intercomSummaryManager = nullptr;
    UdpDatagramProcessor* m_udpDatagramProcessor = nullptr;
    TcpListener* m_tcpListener = nullptr;
    CallManager* m_callManager = nullptr;
    PushNotificationSender* m_pushNotificationSender = nullptr;
    TalmexServerHealthProbe* m_healthProbe = nullptr;
    SslCertificateManager* m_sslCertificateManager = nullptr;
    bool m_isListenerRestartScheduled = false;
    std::unique_ptr<LoginThrottle> m_loginThrottle;
    // Where the socket-worker threads hand accepted sockets back.
    std::shared_ptr<TcpSocketHandOverTarget> m_socketHandOverTarget;
    // Kept across listener restarts, as the connections it counts are.
    std::shared_ptr<UnsortedConnectionCounts> m_unsortedConnectionCounts;
    std::shared_ptr<OutputBudget> m_outputBudget;
};
