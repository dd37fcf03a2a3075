#include "tcp_listener/TcpListener.h"

#include "PeerAddressKey.h"
#include "PeerRecordLimiterTable.h"
#include "prime/HostPort.h"
#include "tls_socket/TlsServerContext.h"
#include "tls_socket/TlsServerSocket.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Whether a descriptor lies within the reserve below the process's soft
// limit of open files (given in *limit when asked); never with no limit.
bool isNearDescriptorLimit(qintptr descriptor, qint64* limit = nullptr)
{
    struct rlimit current {};
    if (getrlimit(RLIMIT_NOFILE, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
        return false;
    if (limit != nullptr)
        *limit = qint64(current.rlim_cur);
    return qint64(descriptor) + TcpListener::kReservedDescriptors >= qint64(current.rlim_cur);
}

// Whether the connection behind descriptor was reset by its peer before it
// was taken: the descriptor is good but has no peer any more.
bool hasPeerLeft(qintptr descriptor)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return descriptor >= 0 && ::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) != 0
        && errno == ENOTCONN;
}

} // namespace

// An address literal as written, or the first address of a host name.
QHostAddress TcpListener::resolveListenAddress(const QString& host, QString* error)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        *error = info.error() != QHostInfo::NoError ? info.errorString()
                                                    : QStringLiteral("No address found for the host name");
        return {};
    }
    return info.addresses().constFirst();
}

TcpListener::TcpListener(const HostPort& hostPort, const QSslCertificate& certificate, const QSslKey& privateKey,
                         QObject* parent)
    : QTcpServer(parent)
{
    if (!certificate.isNull()) {
        m_socketSettings.m_isTls = true;
        m_socketSettings.m_tlsContext = TlsServerContext::create(certificate, privateKey);
    }
    m_socketSettings.m_peerRecordLimiters =
        std::make_shared<PeerRecordLimiterTable>(m_socketSettings.m_isTls ? QStringLiteral("TLS client") : QStringLiteral("client"));
    setListenBacklogSize(kListenBacklog);
    const QString requested = hostPort.toHostPortString();
    qDebug().noquote() << QString(QStringLiteral("Starting listening on ") + requested + QStringLiteral("..."));

    QString error;
    const QHostAddress address = resolveListenAddress(hostPort.host(), &error);
    const bool listening = !address.isNull() && listen(address, hostPort.port());
    if (!listening) {
        if (!address.isNull())
            error = errorString();
        // The owner sees isListening() false and ends in order: an exit
        // from here would skip the commit of what the start stored.
        qCritical().noquote() << QString(QStringLiteral("Cannot listen on ") + requested
                                         + QStringLiteral(". Error from QTcpServer: ") + error);
        return;
    }
    connect(this, &QTcpServer::acceptError, this, &TcpListener::onAcceptError);
    const HostPort bound(serverAddress().toString(), serverPort());
    qDebug().noquote() << QString(QStringLiteral("Successfully bound to ") + bound.toHostPortString()
                                  + QStringLiteral(". Waiting for incoming connections."));
}

void TcpListener::onAcceptError(QAbstractSocket::SocketError)
{
    // QTcpServer stops accepting after an error that is not temporary (out
    // of descriptors: EMFILE, ENFILE; out of memory): without a retry the
    // port would stay deaf after the shortage passed.
    pauseForDescriptors(errorString());
}

bool TcpListener::keepDescriptorReserve(qintptr socketDescriptor)
{
    // Descriptors are handed out lowest first: an accepted one this close to
    // the limit means the process holds nearly all it may (another thread
    // took the last free ones since the look after the previous accept).
    // Keeping it would take one the database and the attachment files need.
    qint64 limit = 0;
    if (isNearDescriptorLimit(socketDescriptor, &limit)) {
        ::close(int(socketDescriptor));
        stopAccepting(QStringLiteral("only %1 descriptors are left below the limit of %2")
                          .arg(limit - qint64(socketDescriptor))
                          .arg(limit));
        return false;
    }
    // The next accept would take the lowest free descriptor: when that one
    // lies within the reserve, no accept may follow, whatever is queued.
    const qintptr next = lowestFreeDescriptor();
    if (next < 0 || isNearDescriptorLimit(next, &limit)) {
        stopAccepting(QStringLiteral("only %1 descriptors are left below the limit of %2")
                          .arg(next < 0 ? 0 : limit - qint64(next))
                          .arg(limit));
    }
    return true;
}

void TcpListener::stopAccepting(const QString& reason)
{
    // QTcpServer goes on accepting within one wake-up after pauseAccepting()
    // until the queue is empty; it looks at the pending-connection cap before
    // each accept, so a cap of none ends the round at once. (This listener
    // hands its sockets on and never queues any, so the cap matters
    // nowhere else.)
    if (maxPendingConnections() > 0)
        m_savedMaxPendingConnections = maxPendingConnections();
    setMaxPendingConnections(0);
    pauseAccepting();
    pauseForDescriptors(reason);
}

qintptr TcpListener::lowestFreeDescriptor() const
{
    const int probe = ::fcntl(int(socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (probe >= 0)
        ::close(probe);
    return probe;
}

bool TcpListener::hasDescriptorReserve() const
{
    // The lowest free descriptor tells how many are left.
    const qintptr probe = lowestFreeDescriptor();
    return probe >= 0 && !isNearDescriptorLimit(probe);
}

void TcpListener::pauseForDescriptors(const QString& reason)
{
    ++m_unloggedAcceptErrors;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastAcceptErrorLogMillis == 0 || now - m_lastAcceptErrorLogMillis >= kAcceptErrorLogIntervalMillis) {
        qCritical().noquote().nospace() << "Cannot accept connections on port " << serverPort() << ": " << reason
                                        << " (" << m_unloggedAcceptErrors
                                        << " pauses since the last record). New connections wait in the listen "
                                           "queue; retrying every "
                                        << kAcceptRetryMillis << " ms.";
        m_lastAcceptErrorLogMillis = now;
        m_unloggedAcceptErrors = 0;
    }
    if (m_isRetryScheduled)
        return;
    m_isRetryScheduled = true;
    QTimer::singleShot(kAcceptRetryMillis, this, &TcpListener::retryAccepting);
}

void TcpListener::retryAccepting()
{
    m_isRetryScheduled = false;
    if (!isListening())
        return;
    if (hasDescriptorReserve()) {
        setMaxPendingConnections(m_savedMaxPendingConnections);
        resumeAccepting();
        return;
    }
    m_isRetryScheduled = true;
    QTimer::singleShot(kAcceptRetryMillis, this, &TcpListener::retryAccepting);
}

TcpListener::~TcpListener() = default;

void TcpListener::incomingConnection(qintptr socketDescriptor)
{
    if (!keepDescriptorReserve(socketDescriptor))
        return;
    if (QTcpSocket* socket = createSocket(socketDescriptor, m_socketSettings))
        Q_EMIT newConnection(socket);
}

QTcpSocket* TcpListener::createSocket(qintptr socketDescriptor, const SocketSettings& settings)
{
    if (settings.m_isTls && !settings.m_tlsContext) {
        // The listener said why when it was made; never plain TCP instead.
        ::close(int(socketDescriptor));
        return nullptr;
    }
    bool adopted = false;
    QTcpSocket* socket = nullptr;
    if (!settings.m_isTls) {
        socket = new QTcpSocket();
        adopted = socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite);
    } else {
        auto* tlsSocket = new TlsServerSocket(settings.m_tlsContext);
        socket = tlsSocket;
        if (settings.m_peerCloseAnswerTimeoutMillis > 0)
            tlsSocket->setPeerCloseAnswerTimeout(settings.m_peerCloseAnswerTimeoutMillis);
        // A peer that fails handshake after handshake (a scanner, a client
        // of another protocol) opens a new connection each time: its records
        // are limited by its address.
        QObject::connect(tlsSocket, &QAbstractSocket::errorOccurred, tlsSocket,
                         [tlsSocket, limiters = settings.m_peerRecordLimiters](QAbstractSocket::SocketError error) {
                             if (error != QAbstractSocket::SslHandshakeFailedError)
                                 return;
                             const QHostAddress address = tlsSocket->peerAddress();
                             const std::shared_ptr<PeerRecordLimiter> limiter =
                                 limiters->limiter(peerAddressKey(address));
                             const PeerRecordLimiter::Scope peerScope(limiter.get());
                             qInfo().noquote().nospace() << "Client " << address.toString() << ':' << tlsSocket->peerPort()
                                                         << ": " << tlsSocket->errorString();
                         });
        adopted = tlsSocket->adoptDescriptor(socketDescriptor);
    }
    if (!adopted) {
        if (hasPeerLeft(socketDescriptor)) {
            // Connected and reset before it was taken (a scanner, a client
            // that gave up): an ordinary event any peer can repeat, so its
            // records share one limiter, its address being gone with it.
            const std::shared_ptr<PeerRecordLimiter> limiter =
                settings.m_peerRecordLimiters ? settings.m_peerRecordLimiters->limiter(QStringLiteral("(address unknown)")) : nullptr;
            const PeerRecordLimiter::Scope peerScope(limiter.get());
            qInfo() << "A client left before its connection was taken.";
        } else {
            qCritical() << "Cannot set socket descriptor: " << socketDescriptor << ".";
        }
        // The socket did not adopt the descriptor: close it here so the
        // dropped connection does not leak it.
        ::close(int(socketDescriptor));
        delete socket;
        return nullptr;
    }
    return socket;
}
