#include "TcpSocketReceiver.h"

#include "TalmexServer.h"
#include "PeerAddressKey.h"
#include "prime/GreenTimer.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_connection_impl/TcpSocketWorker.h"
#include "tcp_connection_impl/TcpSocketWorkerThread.h"
#include "tls_socket/SocketThreadMove.h"
#include "tls_socket/TlsServerSocket.h"

#include <QDebug>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 kPeekedByteCount = 8;

const QList<QByteArray>& httpMethodNames()
{
    static const QList<QByteArray> names = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                            "CONNECT", "OPTIONS", "TRACE", "PATCH"};
    return names;
}

// An object on its way to the main thread, owned by the queued call that
// carries it until its new owner takes it. A call that never runs (the
// server went first) deletes it in its own thread.
class SocketInFlight {
public:
    explicit SocketInFlight(QObject* object) : m_object(object) {}
    SocketInFlight(const SocketInFlight&) = delete;
    SocketInFlight& operator=(const SocketInFlight&) = delete;
    ~SocketInFlight()
    {
        if (m_object == nullptr)
            return;
        if (m_object->thread() == QThread::currentThread())
            delete m_object;
        else
            m_object->deleteLater();
    }

    QObject* take() { return std::exchange(m_object, nullptr); }

private:
    QObject* m_object;
};

// The shared key of the peer behind an accepted descriptor; empty when the
// peer is gone already.
QString peerKeyOf(qintptr descriptor)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    return peerAddressKey(QHostAddress(reinterpret_cast<const sockaddr*>(&peer)));
}

// Closes with a reset: nothing of a refused connection waits in the kernel.
void resetDescriptor(qintptr descriptor)
{
    const linger reset{1, 0};
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(int(descriptor));
}

} // namespace

UnsortedConnectionCounts::Place::Place(std::shared_ptr<UnsortedConnectionCounts> counts, QString key)
    : m_counts(std::move(counts))
    , m_key(std::move(key))
{
}

UnsortedConnectionCounts::Place::~Place()
{
    m_counts->giveBack(m_key);
}

std::shared_ptr<UnsortedConnectionCounts::Place>
UnsortedConnectionCounts::take(const std::shared_ptr<UnsortedConnectionCounts>& counts, const QString& key)
{
    {
        QMutexLocker locker(&counts->m_mutex);
        int& count = counts->m_counts[key];
        if (counts->m_maxPerAddress > 0 && count >= counts->m_maxPerAddress) {
            if (!counts->m_refusedKeys.contains(key)) {
                counts->m_refusedKeys.insert(key);
                qWarning().noquote() << QStringLiteral("Refusing connections from %1: %2 of its connections are in "
                                                       "their TLS handshake or have not shown their protocol yet.")
                                            .arg(key)
                                            .arg(count);
            }
            return nullptr;
        }
        ++count;
    }
    return std::make_shared<Place>(counts, key);
}

int UnsortedConnectionCounts::count(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_counts.value(key);
}

void UnsortedConnectionCounts::giveBack(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_counts.find(key);
    if (it == m_counts.end())
        return;
    if (--it.value() <= 0)
        m_counts.erase(it);
    else if (it.value() >= m_maxPerAddress)
        return;
    m_refusedKeys.remove(key);
}

TcpSocketHandOverTarget::TcpSocketHandOverTarget(TalmexServer* server)
    : m_server(server)
{
}

void TcpSocketHandOverTarget::detach()
{
    QMutexLocker locker(&m_mutex);
    m_server = nullptr;
}

void TcpSocketHandOverTarget::handOverWorker(tcp_connection_impl::TcpSocketWorker* worker)
{
    QMutexLocker locker(&m_mutex);
    // At the end of the process the socket-worker threads stop before the
    // handshake threads deliver what was left queued to them, while the
    // server may still exist: a socket detected then has nowhere to go.
    tcp_connection_impl::TcpSocketWorkerThread* workerThread =
        m_server != nullptr ? tcp_connection_impl::TcpSocketWorkerThreadList::instance()->randomThread() : nullptr;
    if (workerThread == nullptr) {
        delete worker;
        return;
    }
    // Pushed from its handshake thread to the thread that serves it from now on.
    moveSocketToThread(worker, workerThread);
    // Posted while the server is sure to exist; if it goes before the call
    // runs, the call is dropped and the worker deleted with it.
    auto inFlight = std::make_shared<SocketInFlight>(worker);
    TalmexServer* server = m_server;
    QMetaObject::invokeMethod(
        server,
        [server, inFlight] {
            server->tcpConnectionPool()->createConnection(
                static_cast<tcp_connection_impl::TcpSocketWorker*>(inFlight->take()));
        },
        Qt::QueuedConnection);
}

void TcpSocketHandOverTarget::handOverHttpSocket(QTcpSocket* tcpSocket)
{
    QMutexLocker locker(&m_mutex);
    if (m_server == nullptr) {
        delete tcpSocket;
        return;
    }
    // Pushed from its own thread, with its unread bytes.
    moveSocketToThread(tcpSocket, m_server->thread());
    auto inFlight = std::make_shared<SocketInFlight>(tcpSocket);
    TalmexServer* server = m_server;
    QMetaObject::invokeMethod(
        server, [server, inFlight] { server->handOverHttpSocket(static_cast<QTcpSocket*>(inFlight->take())); },
        Qt::QueuedConnection);
}

TcpSocketWorkerListener::TcpSocketWorkerListener(const HostPort& hostPort, const QSslCertificate& certificate,
                                                 const QSslKey& privateKey,
                                                 std::shared_ptr<TcpSocketHandOverTarget> target,
                                                 std::shared_ptr<UnsortedConnectionCounts> unsortedCounts,
                                                 QObject* parent)
    : TcpListener(hostPort, certificate, privateKey, parent)
    , m_target(std::move(target))
    , m_unsortedCounts(std::move(unsortedCounts))
{
}

void TcpSocketWorkerListener::incomingConnection(qintptr socketDescriptor)
{
    if (!keepDescriptorReserve(socketDescriptor))
        return;
    // Counted from the accept: a peer that only opens connections and
    // leaves its handshakes unfinished holds no more than its cap of them.
    std::shared_ptr<UnsortedConnectionCounts::Place> place;
    if (m_unsortedCounts != nullptr && m_unsortedCounts->maxPerAddress() > 0) {
        const QString key = peerKeyOf(socketDescriptor);
        // A peer that is gone already is dropped as the socket is made.
        if (!key.isEmpty()) {
            place = UnsortedConnectionCounts::take(m_unsortedCounts, key);
            if (place == nullptr) {
                resetDescriptor(socketDescriptor);
                return;
            }
        }
    }
    // The settings travel with the descriptor: a restart's new certificate
    // applies to the sockets accepted from then on only. The place goes with
    // the call (and with it, should the call never run).
    QObject* context = tcp_connection_impl::TcpSocketWorkerThreadList::handshakeInstance()->randomThread()->context();
    QMetaObject::invokeMethod(
        context,
        [socketDescriptor, settings = socketSettings(), target = m_target, place, context] {
            if (QTcpSocket* socket = TcpListener::createSocket(socketDescriptor, settings))
                new TcpSocketReceiver(socket, target, place, context);
        },
        Qt::QueuedConnection);
}

TcpSocketReceiver::TcpSocketReceiver(QTcpSocket* tcpSocket, std::shared_ptr<TcpSocketHandOverTarget> target,
                                     std::shared_ptr<UnsortedConnectionCounts::Place> place, QObject* parent)
    : QObject(parent)
    , m_tcpSocket(tcpSocket)
    , m_target(std::move(target))
    , m_place(std::move(place))
{
    // Bounded from its birth: it only peeks until the decision, and what a
    // peer streams meanwhile waits in the kernel.
    m_tcpSocket->setReadBufferSize(tcp_connection_impl::TcpSocketWorker::kSocketReadBufferSizeBeforeLogIn);
    auto* firstDataTimer = new GreenTimer(this);
    firstDataTimer->setInterval(kFirstDataTimeoutMillis);
    firstDataTimer->setSingleShot(true);
    connect(firstDataTimer, &GreenTimer::timeout, this, &QObject::deleteLater);
    firstDataTimer->start();

    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &TcpSocketReceiver::onDataMaybeAvailable);
    connect(m_tcpSocket, &QTcpSocket::disconnected, this, &QObject::deleteLater);

    // Catches bytes that arrived before anybody listened, and a readyRead
    // that does not come again.
    auto* resniffTimer = new GreenTimer(this);
    resniffTimer->setInterval(kResniffIntervalMillis);
    connect(resniffTimer, &GreenTimer::timeout, this, &TcpSocketReceiver::onDataMaybeAvailable);
    resniffTimer->start();
}

TcpSocketReceiver::~TcpSocketReceiver()
{
    delete m_tcpSocket;
}

TcpSocketReceiver::Detection TcpSocketReceiver::detect(const QByteArray& firstBytes)
{
    if (firstBytes.isEmpty())
        return Detection::NeedMoreData;
    bool isPrefixOfName = false;
    for (const QByteArray& name : httpMethodNames()) {
        if (firstBytes.startsWith(name))
            return Detection::Http;
        if (name.startsWith(firstBytes))
            isPrefixOfName = true;
    }
    return isPrefixOfName ? Detection::NeedMoreData : Detection::Binary;
}

void TcpSocketReceiver::onDataMaybeAvailable()
{
    if (m_tcpSocket == nullptr)
        return;
    // A TLS socket shows its decrypted bytes without keeping a read buffer
    // for the rest of the connection.
    const auto* tlsSocket = qobject_cast<TlsServerSocket*>(m_tcpSocket);
    const Detection detection = detect(tlsSocket != nullptr ? tlsSocket->peekDecrypted(kPeekedByteCount)
                                                            : m_tcpSocket->peek(kPeekedByteCount));
    if (detection == Detection::NeedMoreData)
        return;
    auto* guider = new TcpSocketGuider(m_tcpSocket, detection == Detection::Http, m_target, parent());
    connect(this, &QObject::destroyed, guider, [guider] {
        QTimer::singleShot(0, Qt::PreciseTimer, guider, [guider] { guider->handOver(); });
    });
    m_tcpSocket = nullptr;
    deleteLater();
}

TcpSocketGuider::TcpSocketGuider(QTcpSocket* tcpSocket, bool isHttp, std::shared_ptr<TcpSocketHandOverTarget> target,
                                 QObject* parent)
    : QObject(parent)
    , m_tcpSocket(tcpSocket)
    , m_isHttp(isHttp)
    , m_target(std::move(target))
{
}

TcpSocketGuider::~TcpSocketGuider()
{
    // Still held only when the thread ended before the hand-over.
    delete m_tcpSocket;
}

void TcpSocketGuider::handOver()
{
    QTcpSocket* socket = std::exchange(m_tcpSocket, nullptr);
    if (m_isHttp)
        m_target->handOverHttpSocket(socket);
    else
        m_target->handOverWorker(new tcp_connection_impl::TcpSocketWorker(socket));
    deleteLater();
}
