/*
 * Gives the connection tests a client side of the server: a certificate made once and read back
 * from its PEM files, a clock that moves only when a test advances it, and a TLS socket that sends
 * frames and collects what it receives. The client lives on the test's thread, and its wait
 * methods report whether a condition came true within a time limit. Received bytes pile up in one
 * buffer, and each frame is moved to the frame list as soon as it is whole, so frames() and
 * messages() only ever show complete frames.
 */
#include "TlsTestClient.h"

#include "TestCertificates.h"
#include "TestUtil.h"
#include "prime/GreenTimerContext.h"
#include "serialization/DataFrame.h"

#include <QFile>
#include <QSslSocket>
#include <QTemporaryDir>

#include <atomic>

#include <sys/socket.h>

namespace connection_test {

namespace {

// Milliseconds the test has moved the clock forward; atomic, so any thread may read it while the
// test advances it.
std::atomic<qint64> g_clockOffsetMillis{0};

// Example: after advance(31500) from a fresh FakeClock it returns 1031500.
qint64 offsetClock()
{
    // Stands still between the test's steps, so that a slow run (sanitizers,
    // a loaded machine) cannot reach a deadline by itself.
    return 1000000 + g_clockOffsetMillis.load();
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    // An empty array when the file cannot be opened, which gives a null certificate or key.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

const TestCertificate& testCertificate()
{
    // Made on the first call only, as a function-local static; the directory is static too, so the
    // PEM files stay for the whole run.
    static const TestCertificate certificate = [] {
        static QTemporaryDir dir;
        TestCertificate made;
        // When making fails, certificate and key stay default-constructed, that is null.
        if (test_support::makeSelfSignedCertificate(dir.path(), QStringLiteral("connection-test"),
                                                    &made.certificatePath, &made.privateKeyPath)) {
            made.certificate = QSslCertificate(readWhole(made.certificatePath));
            // Read as an elliptic-curve key, to match the P-256 certificate.
            made.privateKey = QSslKey(readWhole(made.privateKeyPath), QSsl::Ec);
        }
        return made;
    }();
    return certificate;
}

FakeClock::FakeClock()
{
    // Zeroed before the clock is installed, so each test starts from the base time.
    g_clockOffsetMillis = 0;
    GreenTimerContext::setClockForTests(&offsetClock);
}

FakeClock::~FakeClock()
{
    GreenTimerContext::setClockForTests(nullptr);
    g_clockOffsetMillis = 0;
}

void FakeClock::advance(qint64 millis)
{
    g_clockOffsetMillis += millis;
}

TestClient::TestClient()
    : m_socket(new QSslSocket(this))
{
    // The server's certificate is self-signed, so peer verification is off.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(m_socket, &QSslSocket::readyRead, this, &TestClient::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, [this] { m_wasDisconnected = true; });
}

TestClient::~TestClient() = default;

bool TestClient::connectTo(quint16 port)
{
    m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // True only when the handshake completed: a disconnect ends the wait early, and 10 s without
    // either gives false.
    return test_support::waitUntil([this] { return m_socket->isEncrypted() || m_wasDisconnected; }, 10000)
           && m_socket->isEncrypted();
}

void TestClient::sendMessage(const client_server_protocol::NetworkMessage& message, bool isCompressed)
{
    sendRaw(DataFrame(message.toByteArray(isCompressed)).toByteArray());
}

void TestClient::sendRaw(const QByteArray& bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

bool TestClient::finishSending()
{
    // Both the plain and the encrypted queues must be empty, so the FIN cannot overtake data still
    // inside the TLS layer.
    if (!test_support::waitUntil(
            [this] { return m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0; }, 10000))
        return false;
    // Half-closes the kernel socket directly, without a TLS close_notify; reading goes on.
    return ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR) == 0;
}

void TestClient::setReadBufferSize(qint64 size)
{
    m_socket->setReadBufferSize(size);
}

QList<std::shared_ptr<client_server_protocol::NetworkMessage>> TestClient::messages() const
{
    QList<std::shared_ptr<client_server_protocol::NetworkMessage>> result;
    for (const QByteArray& frame : m_frames)
        result.append(std::shared_ptr<client_server_protocol::NetworkMessage>(
            client_server_protocol::NetworkMessage::createFromByteArray(frame)));
    return result;
}

bool TestClient::waitForFrames(int count, int timeoutMs)
{
    return test_support::waitUntil([this, count] { return m_frames.size() >= count; }, timeoutMs);
}

bool TestClient::waitForDisconnected(int timeoutMs)
{
    return test_support::waitUntil([this] { return m_wasDisconnected; }, timeoutMs);
}

bool TestClient::isConnected() const
{
    return !m_wasDisconnected && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TestClient::onReadyRead()
{
    m_buffer.append(m_socket->readAll());
    for (;;) {
        // Takes whole frames off the front of the buffer, with 64 MiB as the limit; a null frame
        // ends the loop until more bytes arrive.
        const DataFrame frame = DataFrame::readFrom(&m_buffer, 64 * 1024 * 1024);
        if (frame.isNull())
            break;
        m_frames.append(frame.data());
    }
}

} // namespace connection_test
