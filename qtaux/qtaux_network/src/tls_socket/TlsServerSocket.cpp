#include "tls_socket/TlsServerSocket.h"

#include "tls_socket/TlsServerContext.h"

#include "prime/GreenTimer.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEvent>
#include <QHostAddress>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

namespace {

constexpr int kRecordPlainSize = 16384;
// Pieces handed over shared below this size are copied into the queue:
// each piece costs the queue an allocation and an entry besides its bytes.
constexpr qsizetype kMinSharedPieceSize = 4096;
// Decrypted bytes taken in one pass of the event loop at most.
constexpr qint64 kMaxReadPerPass = 256 * 1024;
// Output freed untaken (see finish()), in bytes, from which its pages are
// given back to the system.
constexpr qint64 kReleasedOutputToTrim = 1024 * 1024;
// A trim walks the free blocks of every arena, each locked meanwhile: tens
// of milliseconds in a large and scattered heap, more than making a
// megabyte of output takes. Trims take at most a quarter of the time,
// however often peers make the server drop output, unless this much has
// been freed since the last one (making it took longer than a trim).
constexpr int kTrimTimeShareDivisor = 4;
constexpr qint64 kReleasedOutputToTrimAtOnce = 8 * 1024 * 1024;

std::atomic<qint64> g_untrimmedOutput{0};
std::atomic<qint64> g_nextTrimNanos{0};
std::atomic_flag g_isTrimming = ATOMIC_FLAG_INIT;

qint64 steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void releaseFreedOutput(qint64 bytes)
{
    if (bytes <= 0)
        return;
    const qint64 untrimmed = g_untrimmedOutput.fetch_add(bytes) + bytes;
    if (untrimmed < kReleasedOutputToTrim)
        return;
    const qint64 start = steadyNanos();
    if ((untrimmed < kReleasedOutputToTrimAtOnce && start < g_nextTrimNanos.load()) || g_isTrimming.test_and_set())
        return;
    g_untrimmedOutput.store(0);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const qint64 end = steadyNanos();
    g_nextTrimNanos.store(end + (end - start) * (kTrimTimeShareDivisor - 1));
    g_isTrimming.clear();
}

// A socket BIO whose writes never raise SIGPIPE on a peer that has gone.
int tlsBioWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(int(BIO_get_fd(bio, nullptr)), data, size_t(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return int(n);
}

int tlsBioRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(int(BIO_get_fd(bio, nullptr)), data, size_t(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    // The peer's FIN, as the socket BIO tells it: OpenSSL takes it for a
    // close_notify (the context ignores an unexpected end).
    if (n == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return int(n);
}

const BIO_METHOD* tlsBioMethod()
{
    static const BIO_METHOD* const method = [] {
        // Everything but reads and writes (descriptor, flush, ...) is the
        // plain socket BIO's.
        const BIO_METHOD* socketMethod = BIO_s_socket();
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "server socket");
        BIO_meth_set_write(m, tlsBioWrite);
        BIO_meth_set_read(m, tlsBioRead);
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socketMethod));
        BIO_meth_set_create(m, BIO_meth_get_create(socketMethod));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(socketMethod));
        BIO_meth_set_puts(m, BIO_meth_get_puts(socketMethod));
        return m;
    }();
    return method;
}

QString openSslErrorText(int sslError)
{
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    if (text.isEmpty())
        text = sslError == SSL_ERROR_SYSCALL && errno != 0 ? QString::fromLocal8Bit(strerror(errno))
                                                           : QStringLiteral("The remote host closed the connection");
    return text;
}

qint64 steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TlsServerSocket::TlsServerSocket(std::shared_ptr<const TlsServerContext> context, QObject* parent)
    : QTcpSocket(parent)
    , m_context(std::move(context))
{
}

TlsServerSocket::~TlsServerSocket()
{
    // Gone without a word: the base destructor must not act on a
    // connection it never had.
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_ssl != nullptr)
        SSL_free(m_ssl);
    if (m_descriptor >= 0) {
        // Gone with answers the peer has not taken (an abort, or a close
        // still waiting for the peer): a reset, so that the kernel does not
        // keep them for a peer that may never take them.
        if (hasUnsentKernelBytes()) {
            const linger reset{1, 0};
            ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(m_descriptor);
    }
    setSocketState(QAbstractSocket::UnconnectedState);
}

bool TlsServerSocket::adoptDescriptor(qintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (fd < 0 || m_descriptor >= 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    BIO* bio = BIO_new(tlsBioMethod());
    m_ssl = bio != nullptr ? SSL_new(m_context->handle()) : nullptr;
    if (m_ssl == nullptr) {
        BIO_free(bio);
        return false;
    }
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    SSL_set_bio(m_ssl, bio, bio);
    SSL_set_accept_state(m_ssl);
    m_descriptor = fd;

    QHostAddress address;
    quint16 port = 0;
    address.setAddress(reinterpret_cast<const sockaddr*>(&peer));
    port = peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port)
                                      : ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    setPeerAddress(address);
    setPeerPort(port);
    address.setAddress(reinterpret_cast<const sockaddr*>(&local));
    port = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port)
                                       : ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    setLocalAddress(address);
    setLocalPort(port);
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    setSocketState(QAbstractSocket::ConnectedState);

    // Children, so that they move with the socket to another thread.
    m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TlsServerSocket::onReadable);
    m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TlsServerSocket::onWritable);
    return true;
}

QString TlsServerSocket::protocolName() const
{
    return m_isEncrypted && m_ssl != nullptr ? QString::fromLatin1(SSL_get_version(m_ssl)) : QString();
}

void TlsServerSocket::setOwnerHoldsInput(bool holds)
{
    m_isOwnerAccounting = true;
    m_ownerHoldsInput = holds;
    if (!holds && m_isPeerClosed)
        scheduleEndCheck();
}

void TlsServerSocket::abortDroppingUntaken()
{
    if (m_ssl == nullptr || (m_outSize == 0 && !hasUnsentKernelBytes())) {
        abort();
        return;
    }
    QIODevice::close();
    m_in = QByteArray();
    m_inPosition = 0;
    resetAndFinish(QAbstractSocket::SocketTimeoutError, QStringLiteral("The peer takes nothing of what is sent"));
}

qint64 TlsServerSocket::bufferedBytes() const
{
    qint64 bytes = m_in.capacity();
    for (const QByteArray& piece : m_out)
        bytes += piece.capacity();
    return bytes;
}

int TlsServerSocket::unsentKernelBytes() const
{
    int queued = 0;
    if (m_descriptor < 0 || ::ioctl(m_descriptor, SIOCOUTQ, &queued) != 0 || queued <= 0)
        return 0;
    // A connection the peer has reset keeps its count of unacknowledged
    // bytes, but the kernel will never send them.
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE)
        return 0;
    return queued;
}

bool TlsServerSocket::hasUnsentKernelBytes() const
{
    return unsentKernelBytes() > 0;
}

qint64 TlsServerSocket::takenBytes() const
{
    if (m_ssl == nullptr || m_descriptor < 0)
        return 0;
    const int queued = unsentKernelBytes();
    // What went into the kernel less what the kernel still holds.
    return qint64(BIO_number_written(SSL_get_wbio(m_ssl))) - queued;
}

void TlsServerSocket::armTimer(SocketTimer* timer, void (TlsServerSocket::*slot)(), int millis)
{
    // A child made in the socket's thread, started there: it never runs
    // while the socket moves (see suspendForThreadMove).
    if (timer->m_timer == nullptr) {
        timer->m_timer = new QTimer(this);
        timer->m_timer->setSingleShot(true);
        connect(timer->m_timer, &QTimer::timeout, this, slot);
    }
    if (m_isMovingThread)
        timer->m_dueMillisOnArrival = steadyMillis() + millis;
    else
        timer->m_timer->start(millis);
}

void TlsServerSocket::disarmTimers()
{
    for (SocketTimer* timer : {&m_peerCloseAnswerTimer, &m_closeDrainTimer}) {
        timer->m_dueMillisOnArrival = -1;
        if (timer->m_timer != nullptr)
            timer->m_timer->stop();
    }
    m_kernelLookDueMillisOnArrival = -1;
    if (m_kernelLookTimer != nullptr)
        m_kernelLookTimer->stop();
}

void TlsServerSocket::scheduleKernelLook()
{
    // A green timer: the looks of all the sockets of a thread are taken on
    // one tick of its timer context, so that many waiting sockets cost no
    // operating-system timer each.
    if (m_kernelLookTimer == nullptr) {
        m_kernelLookTimer = new GreenTimer(this);
        m_kernelLookTimer->setSingleShot(true);
        connect(m_kernelLookTimer, &GreenTimer::timeout, this, &TlsServerSocket::onKernelLook);
    }
    if (m_isMovingThread) {
        if (m_kernelLookDueMillisOnArrival < 0)
            m_kernelLookDueMillisOnArrival = steadyMillis() + m_kernelLookIntervalMillis;
    } else if (!m_kernelLookTimer->isActive()) {
        m_kernelLookTimer->start(m_kernelLookIntervalMillis);
    }
}

bool TlsServerSocket::isKernelLookScheduled() const
{
    return m_isMovingThread ? m_kernelLookDueMillisOnArrival >= 0
                            : m_kernelLookTimer != nullptr && m_kernelLookTimer->isActive();
}

void TlsServerSocket::suspendForThreadMove()
{
    if (m_isMovingThread)
        return;
    // Qt would carry a running timer over and register it again behind the
    // events already queued for the socket: a timer stopped by one of those
    // (the end after a peer's close, a close) would be registered anew and
    // fire after the socket is gone. And Qt switches an enabled notifier on
    // again whatever the socket decided meanwhile. So nothing runs on the
    // way: what is armed is remembered and armed again on arrival, and what
    // the socket arms on the way waits for its arrival too.
    m_isMovingThread = true;
    const qint64 now = steadyMillis();
    for (SocketTimer* timer : {&m_peerCloseAnswerTimer, &m_closeDrainTimer}) {
        if (timer->m_timer == nullptr || !timer->m_timer->isActive())
            continue;
        timer->m_dueMillisOnArrival = now + std::max(0, timer->m_timer->remainingTime());
        timer->m_timer->stop();
    }
    if (m_kernelLookTimer != nullptr && m_kernelLookTimer->isActive()) {
        m_kernelLookDueMillisOnArrival = now + m_kernelLookTimer->remainingTime();
        m_kernelLookTimer->stop();
    }
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier != nullptr)
            notifier->setEnabled(false);
    }
}

void TlsServerSocket::resumeAfterThreadMove()
{
    if (!m_isMovingThread)
        return;
    m_isMovingThread = false;
    const qint64 now = steadyMillis();
    for (SocketTimer* timer : {&m_peerCloseAnswerTimer, &m_closeDrainTimer}) {
        const qint64 due = std::exchange(timer->m_dueMillisOnArrival, -1);
        if (due >= 0 && timer->m_timer != nullptr)
            timer->m_timer->start(int(std::clamp<qint64>(due - now, 0, INT_MAX)));
    }
    if (const qint64 due = std::exchange(m_kernelLookDueMillisOnArrival, -1); due >= 0 && m_kernelLookTimer != nullptr)
        m_kernelLookTimer->start(std::max<qint64>(0, due - now));
    updateReadNotifier();
    updateWriteNotifier();
}

bool TlsServerSocket::event(QEvent* event)
{
    // Sent on the old thread before the move, ahead of moving the events
    // queued for the socket: what is queued here goes with them.
    if (event->type() == QEvent::ThreadChange && !m_isMovingThread) {
        qCritical() << "A TLS socket moves to another thread other than by moveSocketToThread; suspended for the way.";
        suspendForThreadMove();
        QMetaObject::invokeMethod(this, &TlsServerSocket::resumeAfterThreadMove, Qt::QueuedConnection);
    }
    return QTcpSocket::event(event);
}

void TlsServerSocket::resetAndFinish(QAbstractSocket::SocketError error, const QString& text)
{
    if (m_ssl == nullptr)
        return;
    // Closed with a reset: the kernel drops at once what the peer never took
    // instead of keeping it (and the connection) while it waits in vain.
    const linger reset{1, 0};
    ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    fail(error, text);
}

QByteArray TlsServerSocket::peekDecrypted(qint64 maxSize) const
{
    return m_in.mid(m_inPosition, qsizetype(std::min<qint64>(maxSize, m_in.size() - m_inPosition)));
}

qint64 TlsServerSocket::bytesAvailable() const
{
    return QIODevice::bytesAvailable() + (m_in.size() - m_inPosition);
}

qint64 TlsServerSocket::bytesToWrite() const
{
    return m_outSize;
}

bool TlsServerSocket::canReadLine() const
{
    return QIODevice::canReadLine() || m_in.indexOf('\n', m_inPosition) >= 0;
}

void TlsServerSocket::close()
{
    // Abort and close both come here: what the kernel takes at once still
    // goes, the rest is dropped, and nothing is left to read.
    QIODevice::close();
    m_in = QByteArray();
    m_inPosition = 0;
    if (state() == QAbstractSocket::UnconnectedState)
        return;
    if (m_isEncrypted)
        sendRecords();
    if (endsAsAfterPeerClose(false) || state() == QAbstractSocket::UnconnectedState)
        return;
    clearOutput();
    updateWriteNotifier();
    if (m_isEncrypted && hasUnsentKernelBytes()) {
        closeOnceTaken();
        return;
    }
    finish(true);
}

void TlsServerSocket::disconnectFromHost()
{
    if (state() == QAbstractSocket::UnconnectedState || endsAsAfterPeerClose(true))
        return;
    if (m_isEncrypted && (m_outSize > 0 || hasUnsentKernelBytes())) {
        closeOnceTaken();
        return;
    }
    finish(true);
}

void TlsServerSocket::closeOnceTaken()
{
    // The owner's close waits until the peer has taken what is pending, here
    // and in the kernel: a peer that has not taken it all within the close's
    // time is then reset, rather than leaving the kernel to hold the answers,
    // and the connection, for a peer that may never take them.
    if (state() != QAbstractSocket::ClosingState) {
        setSocketState(QAbstractSocket::ClosingState);
        Q_EMIT stateChanged(QAbstractSocket::ClosingState);
        armTimer(&m_closeDrainTimer, &TlsServerSocket::onCloseDrainTimeout, m_closeDrainTimeoutMillis);
    }
    endClosingOnceTaken();
}

void TlsServerSocket::endClosingOnceTaken()
{
    if (m_ssl == nullptr || state() != QAbstractSocket::ClosingState || m_outSize != 0)
        return;
    if (hasUnsentKernelBytes()) {
        scheduleKernelLook();
        return;
    }
    finish(true);
}

void TlsServerSocket::onKernelLook()
{
    // The kernel says nothing when the peer takes bytes: the socket looks.
    // While the peer takes, it looks again soon; while it takes nothing,
    // less and less often (a peer that takes nothing at all is dropped at
    // its time, the look only ends the connection sooner once all is taken).
    if (noteTaking())
        m_kernelLookIntervalMillis = kKernelDrainCheckMillis;
    else
        m_kernelLookIntervalMillis = std::min(2 * m_kernelLookIntervalMillis, kMaxKernelLookIntervalMillis);
    // One look for both ends that wait for the kernel: the owner's close,
    // and the end after the peer's close.
    if (state() == QAbstractSocket::ClosingState) {
        endClosingOnceTaken();
        return;
    }
    endIfPeerClosedAndAnswered();
    // While anything waits for a closed peer, what it takes is followed: of
    // answers still being written, and while the owner still runs requests.
    if (m_isPeerClosed && state() == QAbstractSocket::ConnectedState && (m_outSize > 0 || hasUnsentKernelBytes()))
        scheduleKernelLook();
}

bool TlsServerSocket::noteTaking()
{
    const qint64 taken = takenBytes();
    if (taken <= m_lastTakenBytes)
        return false;
    m_lastTakenBytes = taken;
    m_lastTakingMillis = steadyMillis();
    return true;
}

bool TlsServerSocket::endsAsAfterPeerClose(bool sendsPending)
{
    // The owner's close of a connection whose peer has closed ends as the
    // socket's own end after that close does: once the peer has taken what
    // the kernel holds, or at the peer-close answer time with a reset of a
    // peer that has not. Closing at once would leave the kernel holding the
    // answers, and the connection, for a peer that may never take them.
    if (!m_isPeerClosed || !m_isEncrypted || m_ssl == nullptr || state() != QAbstractSocket::ConnectedState)
        return false;
    if (!sendsPending) {
        clearOutput();
        updateWriteNotifier();
    }
    if (m_outSize == 0 && !hasUnsentKernelBytes())
        return false;
    m_isOwnerClosing = true;
    endIfPeerClosedAndAnswered();
    return true;
}

void TlsServerSocket::onCloseDrainTimeout()
{
    if (state() == QAbstractSocket::ClosingState)
        resetAndFinish(QAbstractSocket::SocketTimeoutError, QStringLiteral("The peer took too long to take the last bytes"));
}

void TlsServerSocket::setReadBufferSize(qint64 size)
{
    m_readLimit = size;
    QTcpSocket::setReadBufferSize(size);
    resumeReading();
}

void TlsServerSocket::setSocketOption(QAbstractSocket::SocketOption option, const QVariant& value)
{
    if (m_descriptor < 0)
        return;
    int flag = value.toInt();
    if (option == QAbstractSocket::LowDelayOption)
        ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
    else if (option == QAbstractSocket::KeepAliveOption)
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_KEEPALIVE, &flag, sizeof flag);
}

QVariant TlsServerSocket::socketOption(QAbstractSocket::SocketOption option)
{
    int flag = 0;
    socklen_t length = sizeof flag;
    if (m_descriptor < 0)
        return {};
    if (option == QAbstractSocket::LowDelayOption
        && ::getsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &flag, &length) == 0)
        return flag;
    if (option == QAbstractSocket::KeepAliveOption
        && ::getsockopt(m_descriptor, SOL_SOCKET, SO_KEEPALIVE, &flag, &length) == 0)
        return flag;
    return {};
}

bool TlsServerSocket::waitForConnected(int)
{
    return state() == QAbstractSocket::ConnectedState;
}

bool TlsServerSocket::waitForReadyRead(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    const qint64 before = bytesAvailable();
    // With the read buffer full nothing more is taken in.
    while (bytesAvailable() == before && state() != QAbstractSocket::UnconnectedState && !m_isReadingPaused
           && !m_isPeerClosed) {
        if (!waitForProgress(deadline))
            return false;
    }
    return bytesAvailable() > before;
}

bool TlsServerSocket::waitForBytesWritten(int msecs)
{
    if (bytesToWrite() == 0)
        return false;
    const QDeadlineTimer deadline(msecs);
    const qint64 before = bytesToWrite();
    while (bytesToWrite() == before && state() != QAbstractSocket::UnconnectedState) {
        if (!waitForProgress(deadline))
            return false;
    }
    return bytesToWrite() < before;
}

bool TlsServerSocket::waitForDisconnected(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    while (state() != QAbstractSocket::UnconnectedState) {
        if (!waitForProgress(deadline))
            return false;
    }
    return true;
}

bool TlsServerSocket::waitForProgress(const QDeadlineTimer& deadline)
{
    if (m_ssl == nullptr)
        return false;
    // A blocking owner hears of the bytes sent within its wait, as the end
    // after a peer's close waits for that.
    if (m_isReportScheduled) {
        reportBytesWritten();
        return true;
    }
    // Decrypted records OpenSSL already holds never show on the descriptor.
    const bool readsOn = !m_isReadingPaused && !m_isPeerClosed;
    if (m_isEncrypted && readsOn && SSL_pending(m_ssl) > 0) {
        onReadable();
        return true;
    }
    const bool wantsWrite = m_handshakeWantsWrite || (m_isEncrypted && m_outSize > 0);
    // An end that waits for the peer to take what the kernel holds looks
    // again now and then: the descriptor tells nothing of that.
    const bool awaitsKernel = isKernelLookScheduled();
    pollfd entry{m_descriptor, short((readsOn ? POLLIN : 0) | (wantsWrite ? POLLOUT : 0)), 0};
    int ready = 0;
    do {
        // The time left, never a fresh time-out per wake-up.
        qint64 remaining = deadline.remainingTime();
        if (awaitsKernel)
            remaining = remaining < 0 ? kKernelDrainCheckMillis : std::min<qint64>(remaining, kKernelDrainCheckMillis);
        ready = ::poll(&entry, 1, remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX)));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0 || (ready == 0 && (!awaitsKernel || deadline.hasExpired())))
        return false;
    if ((entry.revents & POLLOUT) != 0)
        onWritable();
    if ((entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
        onReadable();
    // The timer of that look never fires without an event loop; a reset
    // peer wakes the poll at once, with nothing left to read.
    if (awaitsKernel && m_ssl != nullptr)
        onKernelLook();
    return true;
}

qint64 TlsServerSocket::readData(char* data, qint64 maxSize)
{
    const qint64 size = std::min<qint64>(maxSize, m_in.size() - m_inPosition);
    if (size <= 0)
        return state() == QAbstractSocket::UnconnectedState ? -1 : 0;
    std::copy_n(m_in.constData() + m_inPosition, size, data);
    consume(size);
    return size;
}

qint64 TlsServerSocket::readLineData(char* data, qint64 maxSize)
{
    const qsizetype end = m_in.indexOf('\n', m_inPosition);
    const qint64 lineSize = end >= 0 ? end + 1 - m_inPosition : m_in.size() - m_inPosition;
    return readData(data, std::min(maxSize, lineSize));
}

qint64 TlsServerSocket::skipData(qint64 maxSize)
{
    const qint64 size = std::min<qint64>(maxSize, m_in.size() - m_inPosition);
    consume(size);
    return size;
}

void TlsServerSocket::consume(qint64 size)
{
    m_inPosition += qsizetype(size);
    // What the owner takes it has to answer; what it has not taken yet
    // keeps the socket open on its own.
    if (size > 0)
        m_hasUnansweredInput = true;
    if (m_inPosition >= m_in.size()) {
        // Nothing kept while idle.
        m_in = QByteArray();
        m_inPosition = 0;
        if (m_isPeerClosed)
            scheduleEndCheck();
    }
    resumeReading();
}

void TlsServerSocket::appendInput(const char* data, qint64 size)
{
    const qsizetype unread = m_in.size() - m_inPosition;
    if (m_in.capacity() - m_in.size() < size) {
        if (m_inPosition >= unread && m_in.capacity() - unread >= size) {
            // What was read goes; moving the rest costs no more than what
            // was read since the last move.
            char* front = m_in.data();
            std::memmove(front, front + m_inPosition, size_t(unread));
            m_in.truncate(unread);
        } else {
            // A new buffer of the unread bytes, grown in steps but never
            // past the read limit and one record.
            const qsizetype needed = unread + qsizetype(size);
            const qsizetype cap = m_readLimit > 0 ? qsizetype(m_readLimit) + kRecordPlainSize : 2 * needed;
            QByteArray grown;
            grown.reserve(std::max(needed, std::min(2 * needed, cap)));
            grown.append(m_in.constData() + m_inPosition, unread);
            m_in = std::move(grown);
        }
        m_inPosition = 0;
    }
    m_in.append(data, qsizetype(size));
}

void TlsServerSocket::resumeReading()
{
    // Reading resumes once half the read-ahead has been taken: the owner's
    // small reads then do not make the buffer move its bytes for every record.
    if (!m_isReadingPaused || m_isPeerClosed || (m_readLimit > 0 && m_in.size() - m_inPosition > m_readLimit / 2))
        return;
    m_isReadingPaused = false;
    updateReadNotifier();
    // Records OpenSSL already holds raise no notification.
    QMetaObject::invokeMethod(this, &TlsServerSocket::onReadable, Qt::QueuedConnection);
}

qint64 TlsServerSocket::writeData(const char* data, qint64 size)
{
    if (!admitOutput(size))
        return -1;
    queueCopy(data, size);
    m_outSize += size;
    m_hasUnansweredInput = false;
    if (m_isEncrypted)
        sendRecords();
    return size;
}

void TlsServerSocket::queueCopy(const char* data, qint64 size)
{
    // Small writes gather in the last piece, so the queue stays short;
    // larger ones are a piece each, copied once and never moved. A gathering
    // piece grows by doubling but never past one record: left to its own
    // growth, a full piece of small writes (a stream's pongs) would take
    // twice its bytes, room that no count of pending bytes sees.
    if (size > 0 && !m_out.isEmpty() && m_out.constLast().size() + size <= kRecordPlainSize) {
        QByteArray& last = m_out.last();
        const qsizetype needed = last.size() + qsizetype(size);
        if (needed > last.capacity())
            last.reserve(std::min<qsizetype>(kRecordPlainSize, std::max(needed, 2 * last.size())));
        last.append(data, qsizetype(size));
    } else if (size > 0)
        m_out.append(QByteArray(data, qsizetype(size)));
}

qint64 TlsServerSocket::writeShared(const QList<QByteArray>& pieces)
{
    qint64 size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    if (!admitOutput(size))
        return -1;
    for (const QByteArray& piece : pieces) {
        // A small piece is gathered like a small write: held as a piece of
        // its own, each would cost the queue more than its bytes.
        if (piece.size() < kMinSharedPieceSize)
            queueCopy(piece.constData(), piece.size());
        else
            m_out.append(piece);
    }
    m_outSize += size;
    m_hasUnansweredInput = false;
    if (m_isEncrypted)
        sendRecords();
    return size;
}

bool TlsServerSocket::admitOutput(qint64 size)
{
    // Nothing more after the owner's own close, even while the end waits
    // for the peer.
    if (state() != QAbstractSocket::ConnectedState || m_isOwnerClosing) {
        setErrorString(QStringLiteral("The socket is not connected"));
        return false;
    }
    if (m_outSize + size > kMaxPendingOutput) {
        // A peer that takes nothing while the server writes on would cost
        // memory without end: the connection goes, from the event loop
        // rather than inside this write.
        setErrorString(QStringLiteral("The peer takes nothing of what is sent"));
        if (!m_isOverflowScheduled) {
            m_isOverflowScheduled = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    resetAndFinish(QAbstractSocket::SocketResourceError,
                                   QStringLiteral("More than %1 bytes wait for the peer").arg(kMaxPendingOutput));
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    return true;
}

void TlsServerSocket::onReadable()
{
    if (m_ssl == nullptr)
        return;
    if (!m_isEncrypted && !continueHandshake())
        return;
    if (readRecords())
        Q_EMIT readyRead();
}

void TlsServerSocket::onWritable()
{
    if (m_ssl == nullptr)
        return;
    if (!m_isEncrypted) {
        if (continueHandshake() && readRecords())
            Q_EMIT readyRead();
        return;
    }
    if (m_handshakeWantsWrite) {
        // A read that had to answer the peer (a key update) goes on.
        m_handshakeWantsWrite = false;
        updateWriteNotifier();
        if (!m_isPeerClosed && readRecords())
            Q_EMIT readyRead();
        if (m_ssl == nullptr)
            return;
    }
    sendRecords();
}

bool TlsServerSocket::continueHandshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    m_handshakeWantsWrite = false;
    if (result != 1) {
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ) {
            updateWriteNotifier();
            return false;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            m_handshakeWantsWrite = true;
            updateWriteNotifier();
            return false;
        }
        fail(QAbstractSocket::SslHandshakeFailedError,
             QStringLiteral("TLS handshake failed: ") + openSslErrorText(error));
        return false;
    }
    m_isEncrypted = true;
    updateWriteNotifier();
    Q_EMIT encrypted();
    if (m_ssl != nullptr && m_outSize > 0)
        sendRecords();
    return m_ssl != nullptr;
}

bool TlsServerSocket::readRecords()
{
    bool hasNewBytes = false;
    char buffer[kRecordPlainSize];
    qint64 readInThisPass = 0;
    while (m_ssl != nullptr && !m_isPeerClosed) {
        // A peer that sends as fast as the loop reads would keep it here
        // for good, its bytes piling up unseen: the owner hears of each
        // share, and the notifier brings the rest.
        if (readInThisPass >= kMaxReadPerPass) {
            // Bytes OpenSSL already holds raise no notification.
            if (SSL_pending(m_ssl) > 0)
                QMetaObject::invokeMethod(this, &TlsServerSocket::onReadable, Qt::QueuedConnection);
            break;
        }
        if (m_readLimit > 0 && m_in.size() - m_inPosition >= m_readLimit) {
            m_isReadingPaused = true;
            updateReadNotifier();
            break;
        }
        ERR_clear_error();
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n > 0) {
            appendInput(buffer, n);
            readInThisPass += n;
            hasNewBytes = true;
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_READ)
            break;
        if (error == SSL_ERROR_WANT_WRITE) {
            // A key update to answer: write readiness brings the rest.
            m_handshakeWantsWrite = true;
            updateWriteNotifier();
            break;
        }
        if (hasNewBytes)
            Q_EMIT readyRead();
        hasNewBytes = false;
        if (m_ssl == nullptr)
            break;
        if (error != SSL_ERROR_ZERO_RETURN && (error != SSL_ERROR_SYSCALL || ERR_peek_error() != 0)) {
            fail(QAbstractSocket::SslInternalError, openSslErrorText(error));
            break;
        }
        // A close in the middle of a record cuts the stream: the connection
        // is broken rather than ended.
        if (SSL_has_pending(m_ssl) != 0) {
            fail(QAbstractSocket::RemoteHostClosedError,
                 QStringLiteral("The remote host closed the connection in the middle of a record"));
            break;
        }
        onPeerClosed();
    }
    return hasNewBytes;
}

void TlsServerSocket::sendRecords()
{
    qint64 written = 0;
    char gathered[kRecordPlainSize];
    while (m_ssl != nullptr && m_outSize > 0) {
        const int length =
            m_retryLength > 0 ? m_retryLength : int(std::min<qint64>(m_outSize, kRecordPlainSize));
        // A record within the first piece is encrypted where it lies; one
        // spanning pieces is gathered first (a retry may come from another
        // place as long as its bytes are the same, and they are: the queue
        // only grows at its end meanwhile).
        const char* plain = m_out.constFirst().constData() + m_outPosition;
        if (m_out.constFirst().size() - m_outPosition < length) {
            qsizetype position = m_outPosition;
            int taken = 0;
            for (auto piece = m_out.cbegin(); taken < length; ++piece, position = 0) {
                const int part = int(std::min<qsizetype>(piece->size() - position, length - taken));
                std::copy_n(piece->constData() + position, part, gathered + taken);
                taken += part;
            }
            plain = gathered;
        }
        ERR_clear_error();
        const int n = SSL_write(m_ssl, plain, length);
        if (n > 0) {
            m_retryLength = 0;
            dropSent(n);
            written += n;
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
            m_retryLength = length;
            break;
        }
        fail(QAbstractSocket::RemoteHostClosedError, openSslErrorText(error));
        return;
    }
    if (m_outSize == 0)
        clearOutput();
    updateWriteNotifier();
    if (written > 0 && m_isPeerClosed) {
        // What a closed peer takes of its answers keeps its connection: the
        // kernel took these because the peer took what it held before.
        noteTaking();
        scheduleKernelLook();
    }
    if (written > 0) {
        // Reported from the event loop, never inside write().
        m_unreportedBytesWritten += written;
        if (!m_isReportScheduled) {
            m_isReportScheduled = true;
            QMetaObject::invokeMethod(this, &TlsServerSocket::reportBytesWritten, Qt::QueuedConnection);
        }
    }
    if (state() == QAbstractSocket::ClosingState && m_outSize == 0)
        endClosingOnceTaken();
}

void TlsServerSocket::dropSent(qint64 size)
{
    m_outSize -= size;
    while (size > 0) {
        const qint64 left = m_out.constFirst().size() - m_outPosition;
        if (size < left) {
            m_outPosition += qsizetype(size);
            return;
        }
        size -= left;
        m_out.removeFirst();
        m_outPosition = 0;
    }
}

void TlsServerSocket::clearOutput()
{
    // Nothing kept while idle.
    m_out = QList<QByteArray>();
    m_outPosition = 0;
    m_outSize = 0;
}

void TlsServerSocket::reportBytesWritten()
{
    m_isReportScheduled = false;
    const qint64 written = std::exchange(m_unreportedBytesWritten, 0);
    if (written > 0)
        Q_EMIT bytesWritten(written);
    endIfPeerClosedAndAnswered();
}

void TlsServerSocket::onPeerClosed()
{
    // The peer sends no more, but may still read: what it sent before its
    // close is served, and the answer goes out before the socket's own
    // close_notify.
    m_isPeerClosed = true;
    updateReadNotifier();
    Q_EMIT readChannelFinished();
    if (m_ssl == nullptr || state() != QAbstractSocket::ConnectedState)
        return;
    m_lastTakenBytes = takenBytes();
    m_takenAtPeerClose = m_lastTakenBytes;
    m_lastTakingMillis = steadyMillis();
    m_kernelLookIntervalMillis = kKernelDrainCheckMillis;
    armTimer(&m_peerCloseAnswerTimer, &TlsServerSocket::onPeerCloseAnswerTimeout, m_peerCloseAnswerTimeoutMillis);
    endIfPeerClosedAndAnswered();
    if (m_ssl != nullptr && m_outSize > 0)
        scheduleKernelLook();
}

void TlsServerSocket::onPeerCloseAnswerTimeout()
{
    if (state() != QAbstractSocket::ConnectedState)
        return;
    noteTaking();
    // Bytes reported as sent may still make the owner write on.
    const bool isAnswerWaiting = m_outSize > 0 || m_isReportScheduled || hasUnsentKernelBytes();
    if (isAnswerWaiting) {
        // A peer that keeps taking its answers keeps its connection, however
        // long they take; one that has taken nothing for the whole time is
        // reset. What it took counts from when its kernel took it, that is
        // after the answers went out, not before.
        const qint64 idleMillis = steadyMillis() - m_lastTakingMillis;
        if (idleMillis < m_peerCloseAnswerTimeoutMillis) {
            armTimer(&m_peerCloseAnswerTimer, &TlsServerSocket::onPeerCloseAnswerTimeout,
                     int(m_peerCloseAnswerTimeoutMillis - idleMillis));
            return;
        }
        endAfterPeerCloseDroppingUntaken(m_lastTakenBytes > m_takenAtPeerClose
                                             ? QStringLiteral("The remote host closed the connection and stopped taking its answers")
                                             : QStringLiteral("The remote host closed the connection and took no answers"));
        return;
    }
    const bool ownerHoldsInput = !m_isOwnerClosing && m_isOwnerAccounting && m_ownerHoldsInput;
    if (ownerHoldsInput && !m_isPeerCloseAnswerTimeUp) {
        // Nothing waits for the peer, and what it sent is still being run:
        // cut short. Nothing more is run, but what was run is still
        // answered, so that the peer can tell which of its requests went
        // through.
        m_isPeerCloseAnswerTimeUp = true;
        m_in = QByteArray();
        m_inPosition = 0;
        armTimer(&m_peerCloseAnswerTimer, &TlsServerSocket::onPeerCloseAnswerTimeout, m_peerCloseAnswerTimeoutMillis);
        Q_EMIT peerCloseAnswerTimeUp();
        return;
    }
    if (!m_isOwnerClosing && !m_isOwnerAccounting && (m_hasUnansweredInput || m_in.size() > m_inPosition)) {
        // An owner that does not say what it holds has not begun the answer
        // yet: a graceful close would tell the peer that nothing more was to
        // come.
        endAfterPeerCloseDroppingUntaken(QStringLiteral("The remote host closed the connection before its answer was made"));
        return;
    }
    endAfterPeerClose();
}

void TlsServerSocket::endAfterPeerCloseDroppingUntaken(const QString& text)
{
    // A graceful close would leave the kernel holding the rest, for a peer
    // that does not take it, as long after the close as it likes.
    m_in = QByteArray();
    m_inPosition = 0;
    resetAndFinish(QAbstractSocket::RemoteHostClosedError, text);
}

void TlsServerSocket::scheduleEndCheck()
{
    if (m_isEndCheckScheduled)
        return;
    m_isEndCheckScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isEndCheckScheduled = false;
            endIfPeerClosedAndAnswered();
        },
        Qt::QueuedConnection);
}

void TlsServerSocket::endIfPeerClosedAndAnswered()
{
    // Everything the peer sent before its close must be answered: nothing
    // is left unread here, the owner holds nothing undecoded or unanswered
    // (an owner that does not say counts as done once it has written since
    // it last read), and all is sent. Bytes sent but not yet reported
    // may make the owner write on (the next piece of a long answer): the
    // report decides once the owner has heard of them and written nothing
    // more.
    // An owner that has closed answers nothing more.
    const bool isOwnerDone = m_isOwnerClosing
        || ((m_isOwnerAccounting ? !m_ownerHoldsInput : !m_hasUnansweredInput) && m_in.size() == m_inPosition);
    if (!m_isPeerClosed || !isOwnerDone || m_outSize != 0 || m_isReportScheduled
        || state() != QAbstractSocket::ConnectedState)
        return;
    // The close waits until the peer has taken what the kernel holds: a
    // peer that takes nothing more is then reset when its time is up,
    // rather than leaving the kernel to hold the answers after the close.
    if (hasUnsentKernelBytes()) {
        scheduleKernelLook();
        return;
    }
    endAfterPeerClose();
}

void TlsServerSocket::endAfterPeerClose()
{
    report(QAbstractSocket::RemoteHostClosedError, QStringLiteral("The remote host closed the connection"));
    finish(true);
}

void TlsServerSocket::updateReadNotifier()
{
    if (m_readNotifier != nullptr && !m_isMovingThread)
        m_readNotifier->setEnabled(!m_isReadingPaused && !m_isPeerClosed);
}

void TlsServerSocket::updateWriteNotifier()
{
    if (m_writeNotifier != nullptr && !m_isMovingThread)
        m_writeNotifier->setEnabled(m_handshakeWantsWrite || (m_isEncrypted && m_outSize > 0));
}

void TlsServerSocket::fail(QAbstractSocket::SocketError error, const QString& text)
{
    if (m_ssl == nullptr)
        return;
    report(error, text);
    finish(false);
}

void TlsServerSocket::report(QAbstractSocket::SocketError error, const QString& text)
{
    setSocketError(error);
    setErrorString(text);
    // Said while the socket is still connected, as a socket does.
    Q_EMIT errorOccurred(error);
}

void TlsServerSocket::finish(bool sendCloseNotify)
{
    if (m_ssl == nullptr && m_descriptor < 0)
        return;
    disarmTimers();
    delete std::exchange(m_readNotifier, nullptr);
    delete std::exchange(m_writeNotifier, nullptr);
    if (SSL* ssl = std::exchange(m_ssl, nullptr)) {
        if (sendCloseNotify && m_isEncrypted) {
            ERR_clear_error();
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    ERR_clear_error();
    ::close(std::exchange(m_descriptor, -1));
    // The allocator keeps the pages freed in a thread's arena for that
    // arena's later use. Output a peer never took, freed as its connection
    // ends (dropped at a bound, mostly), would stay held in full while the
    // connections of other threads go on to fill the bound again: a process
    // holding a bound's worth beyond the bound. Given back once a megabyte
    // of it has been freed.
    // (Pieces other sockets still share, such as an event's frame, are
    // not freed here.)
    qint64 releasedOutput = 0;
    for (const QByteArray& piece : std::as_const(m_out))
        releasedOutput += piece.isDetached() ? piece.capacity() : 0;
    clearOutput();
    releaseFreedOutput(releasedOutput);
    m_retryLength = 0;
    const QAbstractSocket::SocketState previous = state();
    setSocketState(QAbstractSocket::UnconnectedState);
    Q_EMIT stateChanged(QAbstractSocket::UnconnectedState);
    if (!m_isPeerClosed)
        Q_EMIT readChannelFinished();
    if (previous == QAbstractSocket::ConnectedState || previous == QAbstractSocket::ClosingState)
        Q_EMIT disconnected();
}
