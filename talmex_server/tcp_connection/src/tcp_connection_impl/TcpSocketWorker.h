#pragma once

#include "PeerRecordLimiter.h"
#include "misc/OutputBudget.h"
#include "tcp_connection_impl/OutgoingMessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <memory>

class GreenTimer;
class QTcpSocket;

namespace tcp_connection_impl {

// The socket side of one connection, on a socket-worker thread: cuts frames
// of at most 8 MiB (8 KiB until the connection has logged in) from the
// socket (which reads at most 256 KiB ahead until then, 1 MiB after), decodes them and hands each message to the connection; encodes,
// frames and writes what the connection sends; drops a peer that sends
// nothing for 31.5 s, and one that has not logged in by its log-in deadline.
// While more than a little output waits for the peer (64 KiB before log-in,
// 8 MiB after) nothing more is read: a peer that asks without taking the
// answers holds that much and no more, and once it takes nothing for 31.5 s
// it is dropped, with a reset when it left answers untaken. Bytes are taken
// from the socket only as decoding needs them, so the socket's read-ahead
// bounds what a connection holds. After the peer's close (close_notify or
// FIN) everything it sent before is decoded and handed on, and the socket
// ends only once the answers to all of it have been handed back and sent;
// should the socket end first, the messages not yet handled are not run.
// What it logs about the peer's data goes through the connection's record
// limiter. What waits unsent, and what the main thread has made for the
// connection and not handed over yet, is charged to the output budget of the
// peer's address, and of its user once logged in: a connection the budget
// drops is reset. While the connection's requests wait for room in that
// budget (setAwaitingRoom), nothing more is read. What the peer sent that
// the worker holds counts in the same budget, through an account of its own
// (inputAccount): a frame from before its rest is read, with what decoding
// it takes (its arguments' inflated size is announced ahead of them), and
// its message until the message is let go; what the socket holds unread
// once it is there. A frame whose decoding takes a step of the budget or
// more is read on, and decoded, only once its bounds have room for it, and
// frames and messages under way take at most half of each bound (the rest
// stays for the answers): until then the worker reads nothing more (and the
// peer, which is sending, counts as alive until the wait is overdue, see
// setInputWaitLimit).
class TcpSocketWorker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxOutBufferSize = 0x2800000;
    static constexpr qint64 kPingTimeoutMillis = 31500;
    static constexpr qint64 kFlushRetryMillis = 100;
    // Decoded messages the main thread has not handled yet: at this many the
    // worker stops reading, so a client that sends faster than the server
    // handles (a flood of relays) waits in its own TCP window instead of
    // filling the server's memory.
    static constexpr int kMaxUndeliveredMessages = 256;
    // Messages decoded in one pass at most. The answers to a pass reach the
    // worker only through its event loop: a pass that decoded on while the
    // main thread kept up with it (one core shared by both) would never see
    // its answers pile up, and would leave them unbounded.
    static constexpr int kMaxMessagesPerPass = 64;
    // What the socket buffers while reading is paused once the connection
    // has logged in.
    static constexpr qint64 kSocketReadBufferSize = 1024 * 1024;
    // The same before log-in (from the accept on): the log-in road's
    // messages are small, and a client that has not logged in holds little.
    static constexpr qint64 kSocketReadBufferSizeBeforeLogIn = 256 * 1024;
    // Output waiting for the peer beyond which nothing more is read.
    static constexpr qint64 kMaxUnsentOutputBeforeLogIn = 64 * 1024;
    static constexpr qint64 kMaxUnsentOutputAfterLogIn = 8 * 1024 * 1024;
    // Bytes taken from the socket at a time while no whole frame is held
    // (more when the frame begun needs more, and counts).
    static constexpr qint64 kReadChunkSize = 64 * 1024;
    // Frames whose reading and decoding take this much or more wait for
    // room in the budget; lighter ones only count.
    static constexpr qint64 kMinWaitedFrameCost = OutputBudget::kChargeStep;

    // Makes the socket its child (both in the calling thread) and bounds
    // what it reads ahead; start() then runs on the worker's thread.
    explicit TcpSocketWorker(QTcpSocket* tcpSocket);
    ~TcpSocketWorker() override;

    // The socket's peer address, copied at construction (readable from any
    // thread).
    const QHostAddress& peerAddress() const { return m_peerAddress; }

    // Before start(): the connection is dropped unless it has logged in this
    // long after start(); 0 (the default) sets no deadline.
    void setLogInDeadline(qint64 millis) { m_logInDeadlineMillis = millis; }
    // Before start(): how long a frame waits for room while input under way
    // holds it; a longer wait drops that input, the heaviest first. 0 (the
    // default): no limit.
    void setInputWaitLimit(qint64 millis) { m_inputWaitLimitMillis = millis; }
    // Before start(), on the thread that made the worker: the budget its
    // output is charged to, through an account made now (see outputAccount);
    // none (the default) charges nothing.
    void setOutputBudget(const std::shared_ptr<OutputBudget>& budget);
    // The connection's account in the output budget, or null: the main
    // thread charges it with what it makes for the connection, and the
    // worker settles that once it has taken the messages in. Set before
    // start(); closed once the socket is gone.
    const std::shared_ptr<OutputBudget::Account>& outputAccount() const { return m_outputAccount; }
    // The connection's account for what its peer sent that the server
    // holds (made with the output account), or null. Its user is set with
    // the output account's.
    const std::shared_ptr<OutputBudget::Account>& inputAccount() const { return m_inputAccount; }
    // Any thread: the connection's requests wait for room in the output
    // budget; nothing more is read until that ends.
    void setAwaitingRoom(bool isAwaitingRoom);
    // Worker thread: sets the socket up and reads what already arrived.
    void start();
    // Worker thread: appends the frames of the messages and writes them out
    // in one go. A message that does not fit the out-buffer aborts the
    // connection.
    void sendMessages(const OutgoingMessageList& messages);
    // Worker thread: drops the socket at once.
    void abort();
    // Main thread: one decoded message has been handled; reading resumes
    // once the backlog has room again.
    void onMessageDelivered();
    // Any thread: decoded messages not yet handled by the main thread.
    int undeliveredMessageCount() const { return m_undeliveredMessageCount.load(); }
    // Any thread: the connection has logged in; its messages may take up
    // the whole frame from now on.
    void setLoggedIn() { m_isLoggedIn.store(true, std::memory_order_release); }
    // Any thread: cuts and aggregates the records about this peer's data.
    PeerRecordLimiter* peerRecordLimiter() { return &m_peerRecordLimiter; }
    // Any thread: the socket is gone, or the time for answering a closed
    // peer is up; messages decoded before that and not handled yet are not
    // to be run (their answers could not be sent).
    bool isRunningStopped() const { return m_isRunningStopped.load(std::memory_order_acquire); }
    // Worker thread: the answers to every message handed on before the
    // peer's close have been handed back (through the same queue as the
    // answers, so after them); the socket may end once they are sent.
    void onAnswersHandedOver();
    // Worker thread: the room the connection's buffers take up, the
    // socket's included.
    qint64 bufferedBytes() const;

Q_SIGNALS:
    // Shared, so that a message whose connection is gone is freed with the
    // queued call that carried it.
    void networkMessageCreated(const std::shared_ptr<client_server_protocol::NetworkMessage>& networkMessage);
    void disconnectedFromHost();
    // After the peer's close: every message it sent has been handed on (told
    // again when the time for answering is up while messages wait for room).
    void inputEnded();

private Q_SLOTS:
    void onSocketReadyRead();
    void flushOutBuffer();
    void onSocketDisconnectedFromHost();
    void onSocketBytesWritten();
    void onSocketReadChannelFinished();
    void onPeerCloseAnswerTimeUp();

private:
    void onPingTimeout();
    // Whether so much output waits for the peer that nothing more is read;
    // remembered for the next bytes the peer takes.
    bool isOutputBacklogged();
    void clearBuffers();
    // Lets go of what the peer sent that is held, and of what it counted.
    void clearInput();
    // The bound on a message's inflated arguments: smaller before log-in.
    qint64 maxArgsSize() const;
    // How many bytes to take from the socket: a chunk, or the rest of the
    // frame begun when that is more and counts.
    qint64 wantedReadSize() const;
    // Counts what the frame begun at the front of the in-buffer takes (read
    // and decoded), once its head is there; false while its bounds have no
    // room for it (a wait for room is then under way).
    bool holdRoomForFrameBegun();
    // The same for the frame cut and not yet decoded.
    bool holdRoomForCutFrame();
    // Counts what the frame in hand takes instead of what was counted
    // before; false, counting nothing, while it has to wait for room.
    bool holdRoomForFrame(qint64 frameCost);
    // Waits for room for a frame of that cost (and reads nothing meanwhile);
    // once the frame has waited longer than the limit, the wait drops input
    // under way in its way.
    void waitForInputRoom(qint64 cost);
    // Decodes the frame cut and hands its message on; the message carries
    // what the frame counted until it is let go. False when the frame gave
    // no message.
    bool decodeCutFrame();
    // Tells the budget what the socket and the in-buffer hold that no frame
    // counts.
    void chargeHeldInput();
    // What the socket and the in-buffer hold that no frame counts.
    qint64 heldInput() const;
    // Lets go of what the frame in hand counted.
    void releaseFrameCost();
    void dropBytesWithoutSignature();
    // Drops a peer that stayed silent: with a reset when it left answers
    // untaken.
    void dropSilentPeer();
    // Worker thread: decodes what was held back and reads on.
    void resumeReading();
    // Worker thread: the socket reads further ahead once the connection has
    // logged in.
    void widenReadAheadOnceLoggedIn();
    // Tells the budget what waits unsent now.
    void chargeUnsentOutput();
    // Writes what the out-buffer holds, as far as the socket takes it.
    void writeOutBuffer();
    // What the worker's buffers and its socket hold that the peer has not
    // taken.
    qint64 unsentOutput() const;
    void dropOverBudget(const QString& reason);

    QTcpSocket* m_tcpSocket;
    QHostAddress m_peerAddress;
    PeerRecordLimiter m_peerRecordLimiter;
    std::atomic<bool> m_isLoggedIn{false};
    bool m_isCompressionAllowed = false;
    QByteArray m_inBuffer;
    QByteArray m_outBuffer;
    GreenTimer* m_pingTimer = nullptr;
    qint64 m_lastDataMillis = 0;
    qint64 m_startMillis = 0;
    qint64 m_logInDeadlineMillis = 0;
    bool m_isOutputBacklogged = false;
    GreenTimer* m_flushTimer = nullptr;
    std::atomic<int> m_undeliveredMessageCount{0};
    std::atomic<bool> m_isRunningStopped{false};
    bool m_isPeerClosed = false;
    // The last pass found no whole frame and nothing more in the socket.
    bool m_isInputDrained = false;
    bool m_isInputEndReported = false;
    bool m_isReadAheadWidened = false;
    std::shared_ptr<OutputBudget::Account> m_outputAccount;
    std::atomic<bool> m_isAwaitingRoom{false};
    std::shared_ptr<OutputBudget::Account> m_inputAccount;
    // A frame cut from the in-buffer and not yet decoded (it waits for room).
    QByteArray m_cutFrame;
    bool m_hasCutFrame = false;
    // What the frame in hand (cut, or begun at the front of the in-buffer)
    // counts in the input account, or 0.
    qint64 m_frameCost = 0;
    // The input account waits for room for the frame in hand.
    bool m_isAwaitingInputRoom = false;
    // Since when the frame in hand has waited for room, or -1.
    qint64 m_inputWaitStartMillis = -1;
    qint64 m_inputWaitLimitMillis = 0;
    GreenTimer* m_inputWaitTimer = nullptr;
    // The smallest of the budget's bounds, or 0 (none).
    qint64 m_tightestBound = 0;
};

} // namespace tcp_connection_impl
