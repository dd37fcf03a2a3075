#pragma once

#include "talmex_server_control_protocol/NetworkMessage.h"

#include <QList>
#include <QObject>
#include <QSslServer>

#include <memory>

class QSslSocket;

// A control server for the tests: a TLS listener on a free 127.0.0.1 port
// that reads the server's framed control messages, keeps them, answers pings
// (unless told to keep silent), and sends messages to the latest connection.
class ControlPeer : public QObject {
public:
    ControlPeer(const QString& certificatePath, const QString& keyPath);
    ~ControlPeer() override;

    quint16 port() const { return m_server.serverPort(); }

    void send(const talmex_server_control_protocol::NetworkMessage& message);
    // Writes bytes as they are (frames, parts of frames).
    void sendRaw(const QByteArray& bytes);
    // Closes the current connection from this side.
    void dropConnection();
    void setAnswersPings(bool answersPings) { m_answersPings = answersPings; }
    // A peer that does not read takes nothing beyond a small buffer: what
    // the server writes waits in the network and then in the server.
    void setReading(bool isReading);

    // Connections whose TLS handshake completed, and handshakes begun.
    int acceptedCount() const { return m_acceptedCount; }
    int handshakeCount() const { return m_handshakeCount; }

    const std::vector<std::unique_ptr<talmex_server_control_protocol::NetworkMessage>>& received() const
    {
        return m_received;
    }
    int receivedCount(talmex_server_control_protocol::NetworkMessageType type) const;
    // The last message of that type, or null.
    const talmex_server_control_protocol::NetworkMessage* last(talmex_server_control_protocol::NetworkMessageType type) const;

private:
    void onPendingConnection();
    void onReadyRead();

    QSslServer m_server;
    QSslSocket* m_socket = nullptr;
    QByteArray m_buffer;
    int m_acceptedCount = 0;
    int m_handshakeCount = 0;
    bool m_answersPings = true;
    bool m_isReading = true;
    std::vector<std::unique_ptr<talmex_server_control_protocol::NetworkMessage>> m_received;
};
