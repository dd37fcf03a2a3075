#include "ConnectionTestSupport.h"

#include "TestCertificates.h"
#include "TestUtil.h"
#include "prime/GreenTimerContext.h"
#include "prime/HostPort.h"
#include "serialization/DataFrame.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_listener/TcpListener.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace connection_test {

namespace {

std::atomic<qint64> g_clockOffsetMillis{0};

qint64 offsetClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed() + 1000000 + g_clockOffsetMillis.load();
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

const TestCertificate& testCertificate()
{
    static const TestCertificate certificate = [] {
        TestCertificate made;
        QTemporaryDir dir;
        QString certificatePath;
        QString keyPath;
        if (test_support::makeSelfSignedCertificate(dir.path(), QStringLiteral("connection-test"), &certificatePath,
                                                    &keyPath)) {
            made.certificate = QSslCertificate(readWhole(certificatePath));
            made.privateKey = QSslKey(readWhole(keyPath), QSsl::Ec);
        }
        return made;
    }();
    return certificate;
}

FakeClock::FakeClock()
{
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
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(m_socket, &QSslSocket::readyRead, this, &TestClient::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, [this] { m_wasDisconnected = true; });
}

TestClient::~TestClient() = default;

bool TestClient::connectTo(quint16 port)
{
    m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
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
        const DataFrame frame = DataFrame::readFrom(&m_buffer, 64 * 1024 * 1024);
        if (frame.isNull())
            break;
        m_frames.append(frame.data());
    }
}

ConnectionServer::ConnectionServer()
    : m_listener(new TcpListener(HostPort(QStringLiteral("127.0.0.1"), 0), testCertificate().certificate,
                                 testCertificate().privateKey, this))
    , m_pool(new TcpConnectionPool(this))
{
    connect(m_listener, &TcpListener::newConnection, this, [this](QTcpSocket* socket) {
        auto* sslSocket = qobject_cast<QSslSocket*>(socket);
        // Handed over on a later pass, outside the socket's own signal, as
        // protocol detection does: the socket moves to another thread.
        connect(sslSocket, &QSslSocket::encrypted, this, [this, sslSocket] {
            disconnect(sslSocket, nullptr, this, nullptr);
            QTimer::singleShot(0, this, [this, sslSocket] { m_created.append(m_pool->createConnection(sslSocket)); });
        });
    });
    connect(m_pool, &TcpConnectionPool::networkMessage, this,
            [this](const client_server_protocol::NetworkMessage& message, TcpConnection* connection) {
                m_received.append({std::shared_ptr<client_server_protocol::NetworkMessage>(message.clone()),
                                   QPointer<TcpConnection>(connection)});
            });
}

ConnectionServer::~ConnectionServer()
{
    delete m_pool;
    m_pool = nullptr;
}

quint16 ConnectionServer::port() const
{
    return m_listener->serverPort();
}

bool ConnectionServer::waitForConnections(int count, int timeoutMs)
{
    return test_support::waitUntil([this, count] { return m_pool->count() >= count; }, timeoutMs);
}

std::unique_ptr<TestClient> ConnectionServer::connectClient(TcpConnection** connection)
{
    auto client = std::make_unique<TestClient>();
    const int before = int(m_created.size());
    EXPECT_TRUE(client->connectTo(port()));
    EXPECT_TRUE(test_support::waitUntil([this, before] { return m_created.size() > before; }, 10000));
    *connection = m_created.size() > before ? m_created.last() : nullptr;
    return client;
}

bool ConnectionServer::waitForReceived(int count, int timeoutMs)
{
    return test_support::waitUntil([this, count] { return m_received.size() >= count; }, timeoutMs);
}

} // namespace connection_test
