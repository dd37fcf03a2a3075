#pragma once

#include "NetworkMessage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>

class QSslSocket;

// What the tests of the server core use to talk to it as a client does.
namespace connection_test {

// A self-signed P-256 certificate made once per test run.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey privateKey;
    // PEM files of both, kept for the test run.
    QString certificatePath;
    QString privateKeyPath;
};
const TestCertificate& testCertificate();

// Replaces the clock of every timer context by one that stands still until
// the test moves it forward; restored at destruction.
class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    void advance(qint64 millis);
};

// A TLS client on the test's thread: sends frames and collects the frames
// and messages it receives.
class TestClient : public QObject {
public:
    TestClient();
    ~TestClient() override;

    // Connects and completes the TLS handshake; false on failure.
    bool connectTo(quint16 port);
    void sendMessage(const client_server_protocol::NetworkMessage& message, bool isCompressed = false);
    void sendRaw(const QByteArray& bytes);
    // Once everything written has reached the kernel, ends the sending
    // side with a FIN (the client still reads); false when it never did.
    bool finishSending();
    // Stops taking bytes from the kernel once this many are buffered.
    void setReadBufferSize(qint64 size);

    // The data of every complete frame received so far.
    const QList<QByteArray>& frames() const { return m_frames; }
    QList<std::shared_ptr<client_server_protocol::NetworkMessage>> messages() const;
    bool waitForFrames(int count, int timeoutMs = 10000);
    bool waitForDisconnected(int timeoutMs = 10000);
    bool isConnected() const;
    QSslSocket* socket() const { return m_socket; }

private:
    void onReadyRead();

    QSslSocket* m_socket;
    QByteArray m_buffer;
    QList<QByteArray> m_frames;
    bool m_wasDisconnected = false;
};

} // namespace connection_test
