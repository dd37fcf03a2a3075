#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

#include <memory>

class GreenTimer;
class QDeadlineTimer;
class QSocketNotifier;
class QTimer;
class TlsServerContext;
typedef struct ssl_st SSL;

// The server end of one accepted TLS connection, driven over its descriptor
// with OpenSSL directly: usable wherever a QTcpSocket goes (reads, writes,
// peek, readyRead, bytesWritten, disconnected, errorOccurred), while an idle
// connection holds no record buffers and no socket buffers. The handshake
// runs in the thread the socket lives in; data written before it ends goes
// out after it. bytesWritten counts plain bytes whose records reached the
// kernel. Pending bytes wait as a queue of pieces: what has gone is dropped
// piece by piece without moving the rest, and pieces handed over with
// writeShared are queued without a copy (but for small ones). A peer's close (close_notify or
// FIN) ends its sending only: the bytes it sent before are still read and
// answered. The socket closes with its own close_notify once nothing it read
// is unread, its owner holds nothing unanswered (see setOwnerHoldsInput) and
// all is sent and taken by the peer (the kernel holds none of it). A closed
// peer keeps its connection as long as it takes its answers: one that has
// taken nothing of what waits for it for the peer-close answer time (what its
// kernel took as the answers went out counts as taken then, not before) is
// reset. When nothing waits for the peer at that time but the owner still
// holds input, the owner is cut short (peerCloseAnswerTimeUp); the answers to
// what it ran still go to a peer that takes them. The owner's close (close() or
// disconnectFromHost()) after the peer's close ends the same way, when
// anything waits for the peer: the kernel is never left holding answers for
// a closed peer. Before the peer's close, the owner's close waits (at most
// the close-drain time) until the peer has taken what is pending, here and
// in the kernel, and resets a peer that has not. That close, a failed
// handshake or a socket error report errorOccurred and then disconnected. A peer dropped for
// taking nothing is reset, so that the kernel does not keep what it would
// never take. Its timers and the descriptor's notifiers are its children;
// it moves to another thread only through moveSocketToThread, which stops
// them all for the way and arms them again on arrival.
class TlsServerSocket : public QTcpSocket {
    Q_OBJECT
public:
    // Plain bytes that may wait for the peer: a write beyond them fails and
    // the connection is dropped (any owner bounds its own output far below).
    static constexpr qint64 kMaxPendingOutput = 64 * 1024 * 1024;

    // How long a graceful close waits for the peer to take what is pending
    // (in the socket and in the kernel).
    static constexpr int kCloseDrainTimeoutMillis = 60000;

    // How long the socket waits for its owner's answer after the peer has
    // closed its side.
    static constexpr int kPeerCloseAnswerTimeoutMillis = 30000;

    // How often a socket whose answers wait for a closed peer (or for the
    // peer of its own close) looks what the peer has taken, while it takes;
    // while it takes nothing, ever less often, down to once per
    // kMaxKernelLookIntervalMillis.
    static constexpr int kKernelDrainCheckMillis = 100;
    static constexpr int kMaxKernelLookIntervalMillis = 1600;

    explicit TlsServerSocket(std::shared_ptr<const TlsServerContext> context, QObject* parent = nullptr);
    ~TlsServerSocket() override;

    // Takes over the descriptor of an accepted connection (made
    // non-blocking) and starts the server handshake. False, with the
    // descriptor left to the caller, when it is not a connected socket.
    bool adoptDescriptor(qintptr socketDescriptor);

    bool isEncrypted() const { return m_isEncrypted; }
    // Whether the peer's close (close_notify or FIN) has come: it sends no
    // more, though what it sent before may still be unread.
    Q_INVOKABLE bool isPeerClosed() const { return m_isPeerClosed; }
    // For tests: a shorter wait of a graceful close.
    void setCloseDrainTimeout(int millis) { m_closeDrainTimeoutMillis = millis; }
    // How long a closed peer may take nothing of the answers that wait for
    // it, and how long an owner may hold its input while no answer waits
    // (kPeerCloseAnswerTimeoutMillis by default; see peerCloseAnswerTimeUp).
    // Set before the peer's close.
    void setPeerCloseAnswerTimeout(int millis) { m_peerCloseAnswerTimeoutMillis = millis; }

    // For an owner that reads ahead of its answers (decodes later, answers
    // from another thread): whether it still holds input read from the socket
    // that is not decoded or not answered yet. Once an owner has said so,
    // the socket ends after the peer's close only when this is false;
    // an owner that never says so counts as done once it has written since
    // it last read.
    void setOwnerHoldsInput(bool holds);

    // Drops the connection from within: with a reset (SO_LINGER 0) when
    // anything the peer has not taken waits here or in the kernel (a graceful
    // close would leave the kernel holding it for a peer that takes nothing),
    // else as abort() does.
    Q_INVOKABLE void abortDroppingUntaken();

    // The bytes the socket's own read and write buffers take up (allocated
    // room, not only the bytes in them).
    qint64 bufferedBytes() const;
    // The negotiated protocol ("TLSv1.3"), empty before the handshake ends.
    QString protocolName() const;

    // For moveSocketToThread only. Before a move, on the socket's thread:
    // stops its timers and notifiers, remembering what was armed; until
    // resumeAfterThreadMove it arms nothing, only remembers. On arrival, on
    // the new thread: arms what it then wants armed.
    void suspendForThreadMove();
    void resumeAfterThreadMove();
    bool isMovingThread() const { return m_isMovingThread; }

    // Up to maxSize decrypted bytes without consuming them and without
    // filling the device's own read buffer (QIODevice::peek would keep a
    // block of it for the connection's lifetime).
    QByteArray peekDecrypted(qint64 maxSize) const;

    // Writes the pieces in order as one write, like write() of their
    // concatenation, but queues them as they are (implicitly shared, not
    // copied): an owner sending the same bytes to many sockets keeps one
    // copy of them. Pieces of a few KiB or less are copied and gathered as
    // small writes are. Their length in all, or -1 as write() fails.
    qint64 writeShared(const QList<QByteArray>& pieces);

    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool canReadLine() const override;
    void close() override;
    void disconnectFromHost() override;
    void setReadBufferSize(qint64 size) override;
    void setSocketOption(QAbstractSocket::SocketOption option, const QVariant& value) override;
    QVariant socketOption(QAbstractSocket::SocketOption option) override;
    bool waitForConnected(int msecs = 30000) override;
    bool waitForReadyRead(int msecs = 30000) override;
    bool waitForBytesWritten(int msecs = 30000) override;
    bool waitForDisconnected(int msecs = 30000) override;

Q_SIGNALS:
    // The handshake has ended; what the peer sends is readable from now on.
    void encrypted();
    // To an owner that still holds input when the time for answering a
    // closed peer is up and no answer waits for the peer: it is to run
    // nothing more of it and say it holds nothing once the answers to what
    // it ran are written. What is unread here is dropped; when nothing waits
    // for the peer the same time later, the socket closes anyway.
    void peerCloseAnswerTimeUp();

protected:
    // A move to another thread that did not come through moveSocketToThread
    // (it would have suspended the socket first) is logged as critical, and
    // the socket suspends itself for it all the same.
    bool event(QEvent* event) override;
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 readLineData(char* data, qint64 maxSize) override;
    qint64 skipData(qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void onReadable();
    void onWritable();
    bool continueHandshake();
    // Decrypts what has arrived until the kernel has no more or the read
    // buffer limit is reached; true when new bytes became readable.
    bool readRecords();
    // Encrypts and sends pending bytes until the kernel takes no more.
    void sendRecords();
    // Queues a copy of the bytes, gathered in the last piece when it has
    // room for them (not counted in m_outSize).
    void queueCopy(const char* data, qint64 size);
    // Whether size more bytes may be queued; when not, the connection is
    // dropped from the event loop.
    bool admitOutput(qint64 size);
    // Drops size sent bytes from the front of the queue.
    void dropSent(qint64 size);
    void clearOutput();
    void consume(qint64 size);
    // Appends decrypted bytes, dropping the part already read when room is
    // needed, so that the buffer never grows far beyond the read limit.
    void appendInput(const char* data, qint64 size);
    void scheduleEndCheck();
    // The bytes the kernel still holds that the peer has not acknowledged
    // and may yet take (none once the peer has reset the connection).
    int unsentKernelBytes() const;
    bool hasUnsentKernelBytes() const;
    // The encrypted bytes the peer has acknowledged so far.
    qint64 takenBytes() const;
    // A single-shot timer, child of the socket (made on first use), and
    // when it is due while the socket moves to another thread (-1: not
    // armed).
    struct SocketTimer {
        QTimer* m_timer = nullptr;
        qint64 m_dueMillisOnArrival = -1;
    };
    // Starts it in millis, or once the socket has arrived on its new thread.
    void armTimer(SocketTimer* timer, void (TlsServerSocket::*slot)(), int millis);
    void disarmTimers();
    // The next look at what the peer has taken (onKernelLook).
    void scheduleKernelLook();
    bool isKernelLookScheduled() const;
    // Notes when the peer last took bytes; true when it has taken some since
    // the last note.
    bool noteTaking();
    void resetAndFinish(QAbstractSocket::SocketError error, const QString& text);
    void resumeReading();
    void reportBytesWritten();
    void fail(QAbstractSocket::SocketError error, const QString& text);
    void report(QAbstractSocket::SocketError error, const QString& text);
    void onPeerClosed();
    void endIfPeerClosedAndAnswered();
    void endAfterPeerClose();
    void onPeerCloseAnswerTimeout();
    void onCloseDrainTimeout();
    // The owner's close: ends once the peer has taken what is pending here
    // and in the kernel, with a reset at the close-drain time otherwise.
    void closeOnceTaken();
    void endClosingOnceTaken();
    void onKernelLook();
    // When the peer has closed and answers wait for it (here or in the
    // kernel, what is pending here dropped unless sendsPending): the owner's
    // close becomes the socket's end after the peer's close, and true.
    bool endsAsAfterPeerClose(bool sendsPending);
    // Ends after the peer's close, with a reset when the peer has not taken
    // all that was sent.
    void endAfterPeerCloseDroppingUntaken(const QString& text);
    void finish(bool sendCloseNotify);
    void updateReadNotifier();
    void updateWriteNotifier();
    // One wake-up of the descriptor (or records OpenSSL holds) handled;
    // false when the deadline passes first or the connection is gone.
    bool waitForProgress(const QDeadlineTimer& deadline);

    std::shared_ptr<const TlsServerContext> m_context;
    SSL* m_ssl = nullptr;
    int m_descriptor = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_in;
    qsizetype m_inPosition = 0;
    // Pending plain bytes: the queued pieces, the first one sent up to
    // m_outPosition; m_outSize counts what is left of them all.
    QList<QByteArray> m_out;
    qsizetype m_outPosition = 0;
    qint64 m_outSize = 0;
    // Length of a record write the kernel did not take whole: OpenSSL wants
    // the retry with the same length.
    int m_retryLength = 0;
    qint64 m_readLimit = 0;
    qint64 m_unreportedBytesWritten = 0;
    bool m_isEncrypted = false;
    // OpenSSL must write before the handshake, or a read, can go on.
    bool m_handshakeWantsWrite = false;
    bool m_isReadingPaused = false;
    bool m_isReportScheduled = false;
    bool m_isOverflowScheduled = false;
    // The peer has closed its side: nothing more is read.
    bool m_isPeerClosed = false;
    // The owner read bytes after its last write.
    bool m_hasUnansweredInput = false;
    // The owner has said what it holds (setOwnerHoldsInput), and what.
    bool m_isOwnerAccounting = false;
    bool m_ownerHoldsInput = false;
    // The owner has closed after the peer's close: the socket ends once
    // what waits has been taken, or at the peer-close answer time.
    bool m_isOwnerClosing = false;
    bool m_isEndCheckScheduled = false;
    bool m_isPeerCloseAnswerTimeUp = false;
    // What the peer had taken at its close, and at the last note (with when
    // that was last more than before, on steadyMillis).
    qint64 m_takenAtPeerClose = 0;
    qint64 m_lastTakenBytes = 0;
    qint64 m_lastTakingMillis = 0;
    SocketTimer m_peerCloseAnswerTimer;
    SocketTimer m_closeDrainTimer;
    GreenTimer* m_kernelLookTimer = nullptr;
    qint64 m_kernelLookDueMillisOnArrival = -1;
    int m_kernelLookIntervalMillis = kKernelDrainCheckMillis;
    // Between suspendForThreadMove and resumeAfterThreadMove.
    bool m_isMovingThread = false;
    int m_closeDrainTimeoutMillis = kCloseDrainTimeoutMillis;
    int m_peerCloseAnswerTimeoutMillis = kPeerCloseAnswerTimeoutMillis;
};
