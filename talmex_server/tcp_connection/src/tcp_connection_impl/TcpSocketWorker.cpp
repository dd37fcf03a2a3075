#include "tcp_connection_impl/TcpSocketWorker.h"

#include "NetworkMessage.h"
#include "PeerAddressKey.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "prime/GreenTimer.h"
#include "prime/GreenTimerContext.h"
#include "serialization/DataFrame.h"
#include "tls_socket/TlsServerSocket.h"

#include <QDebug>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpSocket>

#include <QtEndian>

#include <algorithm>

namespace tcp_connection_impl {

namespace {

// Whether the client's sorted type list names the compressed-arguments mark.
bool listsCompressionMark(const QList<qint16>& types)
{
    const qint16 mark = qint16(client_server_protocol::NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    const auto it = std::lower_bound(types.begin(), types.end(), mark);
    return it != types.end() && *it == mark;
}

// What the socket holds that the peer has not taken yet: the plain bytes
// not yet encrypted and the encrypted ones not yet written.
qint64 unsentSocketBytes(QTcpSocket* socket)
{
    qint64 bytes = socket->bytesToWrite();
    if (const auto* sslSocket = qobject_cast<QSslSocket*>(socket); sslSocket && sslSocket->isEncrypted())
        bytes += sslSocket->encryptedBytesToWrite();
    return bytes;
}

} // namespace

TcpSocketWorker::TcpSocketWorker(QTcpSocket* tcpSocket)
    : m_tcpSocket(tcpSocket)
    , m_peerAddress(tcpSocket->peerAddress())
    , m_peerRecordLimiter(QStringLiteral("client %1:%2").arg(m_peerAddress.toString()).arg(tcpSocket->peerPort()))
{
    m_tcpSocket->setParent(this);
    // Bounded before the worker starts: between the hand-over to its thread
    // and its start (the main thread may be busy meanwhile) the socket reads
    // on its own.
    m_tcpSocket->setReadBufferSize(kSocketReadBufferSizeBeforeLogIn);
}

void TcpSocketWorker::widenReadAheadOnceLoggedIn()
{
    if (m_isReadAheadWidened || !m_isLoggedIn.load(std::memory_order_acquire))
        return;
    m_isReadAheadWidened = true;
    m_tcpSocket->setReadBufferSize(kSocketReadBufferSize);
}

TcpSocketWorker::~TcpSocketWorker()
{
    // The drops of the accounts, and the input account's wake, come here.
    if (m_outputAccount != nullptr)
        m_outputAccount->end();
    if (m_inputAccount != nullptr) {
        m_inputAccount->cancelWait();
        m_inputAccount->end();
    }
}

void TcpSocketWorker::setOutputBudget(const std::shared_ptr<OutputBudget>& budget)
{
    if (budget == nullptr)
        return;
    m_outputAccount = std::make_shared<OutputBudget::Account>(
        budget, peerAddressKey(m_peerAddress), this, [this](const QString& reason) { dropOverBudget(reason); });
    m_inputAccount = std::make_shared<OutputBudget::Account>(
        budget, peerAddressKey(m_peerAddress), this, [this](const QString& reason) { dropOverBudget(reason); });
    m_inputAccount->setHoldsInput();
    m_outputAccount->setInput(m_inputAccount);
    for (const qint64 bound : {budget->maxBytesPerUser(), budget->maxBytesPerAddress()}) {
        if (bound > 0 && (m_tightestBound == 0 || bound < m_tightestBound))
            m_tightestBound = bound;
    }
}

void TcpSocketWorker::setAwaitingRoom(bool isAwaitingRoom)
{
    if (m_isAwaitingRoom.exchange(isAwaitingRoom) && !isAwaitingRoom)
        QMetaObject::invokeMethod(this, &TcpSocketWorker::resumeReading, Qt::QueuedConnection);
}

void TcpSocketWorker::start()
{
    m_tcpSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // One timer serves the ping time-out and the log-in deadline, whichever
    // comes first.
    m_pingTimer = new GreenTimer(this);
    m_pingTimer->setSingleShot(true);
    connect(m_pingTimer, &GreenTimer::timeout, this, &TcpSocketWorker::onPingTimeout);
    m_startMillis = GreenTimerContext::nowMillis();
    m_lastDataMillis = m_startMillis;
    m_pingTimer->start(m_logInDeadlineMillis > 0 ? std::min(kPingTimeoutMillis, m_logInDeadlineMillis)
                                                 : kPingTimeoutMillis);
    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &TcpSocketWorker::onSocketReadyRead);
    connect(m_tcpSocket, &QTcpSocket::bytesWritten, this, &TcpSocketWorker::onSocketBytesWritten);
    connect(m_tcpSocket, &QTcpSocket::disconnected, this, &TcpSocketWorker::onSocketDisconnectedFromHost);
    connect(m_tcpSocket, &QIODevice::readChannelFinished, this, &TcpSocketWorker::onSocketReadChannelFinished);
    // What the socket handed on stays unanswered until the main thread has
    // handled it: the socket must not end on the peer's close before that.
    if (auto* tlsSocket = qobject_cast<TlsServerSocket*>(m_tcpSocket)) {
        tlsSocket->setOwnerHoldsInput(true);
        connect(tlsSocket, &TlsServerSocket::peerCloseAnswerTimeUp, this, &TcpSocketWorker::onPeerCloseAnswerTimeUp);
        // A close that came before the hand-over (in the same send as the
        // first request, say) was signalled before anyone here listened: it
        // is heard as one that comes now, so that the connection ends once
        // the answers to what came before it are sent.
        m_isPeerClosed = tlsSocket->isPeerClosed();
    }
    // Bytes that arrived before the hand-over (those protocol detection
    // peeked at) raise no new readyRead.
    onSocketReadyRead();
    if (m_tcpSocket->state() == QAbstractSocket::UnconnectedState)
        onSocketDisconnectedFromHost();
}

void TcpSocketWorker::onSocketReadyRead()
{
    if (m_pingTimer == nullptr || (m_isRunningStopped.load() && m_isInputEndReported))
        return;
    widenReadAheadOnceLoggedIn();
    // What the socket holds unread counts, however this pass ends; a frame
    // that no longer waits for room and was not given it (reading stopped
    // for another reason) gives up its place in line.
    const auto endPass = qScopeGuard([this] {
        chargeHeldInput();
        if (m_inputAccount != nullptr && !m_isAwaitingInputRoom)
            m_inputAccount->withdrawInputAsk();
    });
    // With the backlog full, with the answers piling up unsent, or with the
    // requests (or the frame in hand) waiting for room in the budget, the
    // bytes stay in the socket (whose buffer is bounded) and then in the
    // kernel; onMessageDelivered(), the peer's taking of the answers or the
    // end of the wait resumes.
    if (m_undeliveredMessageCount.load() >= kMaxUndeliveredMessages || m_isAwaitingRoom.load()
        || m_isAwaitingInputRoom || isOutputBacklogged())
        return;
    const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
    int decoded = 0;
    m_isInputDrained = false;
    while (m_undeliveredMessageCount.load() < kMaxUndeliveredMessages && !m_isAwaitingRoom.load()) {
        if (decoded == kMaxMessagesPerPass) {
            // The rest comes after the answers handed over meanwhile, once
            // the output backlog has been measured again.
            QMetaObject::invokeMethod(this, &TcpSocketWorker::resumeReading, Qt::QueuedConnection);
            break;
        }
        if (!m_hasCutFrame) {
            // Before log-in only the small requests of the log-in road are
            // expected: a larger frame, or arguments that inflate beyond that
            // size, would let anyone make the server allocate and decode
            // megabytes.
            const DataFrame frame = DataFrame::readFrom(
                &m_inBuffer, m_isLoggedIn.load(std::memory_order_acquire)
                    ? client_server_protocol::NetworkMessage::MaxFrameDataLength
                    : int(client_server_protocol::NetworkMessage::MaxPreLoginMessageSize));
            if (frame.isNull()) {
                dropBytesWithoutSignature();
                // The rest of a frame begun is read only once it counts.
                if (!holdRoomForFrameBegun())
                    break;
                // Only now are more bytes taken: what waits unread stays in
                // the socket, whose read-ahead is bounded, not here as well.
                // Asked for no more than the socket holds: a read allocates
                // what it is asked for, and a large frame's rest may be
                // megabytes.
                const QByteArray bytes = m_tcpSocket->read(qMin(wantedReadSize(), m_tcpSocket->bytesAvailable()));
                if (bytes.isEmpty()) {
                    m_isInputDrained = true;
                    break;
                }
                // Rescheduling the timer on every read would cost more than
                // the read: the timer checks this time when it fires.
                m_lastDataMillis = GreenTimerContext::nowMillis();
                m_inBuffer.append(bytes);
                continue;
            }
            m_cutFrame = frame.data();
            m_hasCutFrame = true;
        }
        // Nothing is inflated or decoded before it counts.
        if (!holdRoomForCutFrame())
            break;
        if (decodeCutFrame())
            ++decoded;
    }
    // An idle connection keeps no receive buffer. A buffer that still holds
    // part of a frame keeps its room while the frame keeps growing (shrinking
    // it after every read would copy a large frame over and over); only one
    // left far larger than its bytes, after a large frame, gives room back.
    if (m_inBuffer.isEmpty())
        m_inBuffer = QByteArray();
    else if (m_inBuffer.capacity() > 2 * m_inBuffer.size() + 65536)
        m_inBuffer.squeeze();
    // After the peer's close a frame still incomplete can never be decoded:
    // once all before it is handed on, the main thread is told (after the
    // messages, on the same queue).
    if (m_isPeerClosed && m_isInputDrained && !m_isInputEndReported) {
        m_isInputEndReported = true;
        clearInput();
        Q_EMIT inputEnded();
    }
}

qint64 TcpSocketWorker::maxArgsSize() const
{
    using client_server_protocol::NetworkMessage;
    return m_isLoggedIn.load(std::memory_order_acquire) ? NetworkMessage::MaxUncompressedArgsSize
                                                        : NetworkMessage::MaxPreLoginMessageSize;
}

bool TcpSocketWorker::decodeCutFrame()
{
    using client_server_protocol::NetworkMessage;
    const QByteArray data = std::exchange(m_cutFrame, QByteArray());
    m_hasCutFrame = false;
    const qint64 cost = std::exchange(m_frameCost, 0);
    if (m_inputAccount != nullptr)
        m_inputAccount->setUnderWaySince(-1);
    NetworkMessage* decoded = NetworkMessage::createFromByteArray(data, maxArgsSize());
    if (decoded == nullptr) {
        if (m_inputAccount != nullptr)
            m_inputAccount->addMade(-cost);
        qCritical() << "Cannot create NetworkMessage from DataFrame.";
        return false;
    }
    // The message counts what its frame counted until it is let go, wherever
    // that happens: run, passed over, or gone with its connection.
    std::shared_ptr<NetworkMessage> message;
    if (m_inputAccount != nullptr) {
        message.reset(decoded, [account = m_inputAccount, cost](NetworkMessage* released) {
            delete released;
            account->addMade(-cost);
        });
    } else {
        message.reset(decoded);
    }
    if (message->type() == client_server_protocol::NetworkMessageType::HandshakeRequest) {
        const auto* handshake = static_cast<const client_server_protocol::HandshakeRequest*>(message.get());
        m_isCompressionAllowed = listsCompressionMark(handshake->networkMessageTypesSupportedByClient());
    }
    m_undeliveredMessageCount.fetch_add(1);
    Q_EMIT networkMessageCreated(message);
    return true;
}

bool TcpSocketWorker::holdRoomForFrameBegun()
{
    const QByteArray& signature = DataFrame::signature();
    if (m_inBuffer.size() < DataFrame::HeaderSize || !m_inBuffer.startsWith(signature)) {
        releaseFrameCost();
        return true;
    }
    // The frame reader has checked the length of the frame at the front.
    const qint64 dataLength = qFromLittleEndian<qint32>(m_inBuffer.constData() + signature.size());
    const QByteArray head = QByteArray::fromRawData(
        m_inBuffer.constData() + DataFrame::HeaderSize,
        std::min<qsizetype>(m_inBuffer.size() - DataFrame::HeaderSize,
                            client_server_protocol::NetworkMessage::DecodingCostHeadSize));
    const qint64 cost = client_server_protocol::NetworkMessage::decodingCost(head, dataLength, maxArgsSize());
    // Without its head the frame counts nothing yet: a chunk brings it.
    if (cost < 0) {
        releaseFrameCost();
        return true;
    }
    return holdRoomForFrame(DataFrame::HeaderSize + cost);
}

bool TcpSocketWorker::holdRoomForCutFrame()
{
    // As counted for the frame while it was begun: the same frame counts
    // the same.
    return holdRoomForFrame(
        DataFrame::HeaderSize
        + client_server_protocol::NetworkMessage::decodingCost(m_cutFrame, m_cutFrame.size(), maxArgsSize()));
}

bool TcpSocketWorker::holdRoomForFrame(qint64 frameCost)
{
    // A frame that takes more than half a bound (arguments that inflate to
    // 64 MiB) counts as half of it: it goes with little else, and leaves the
    // connection room for what its socket holds besides.
    // One that takes more than a whole bound waits until no other input is
    // under way in its bounds: no two of them are decoded at once for a user,
    // nor for an address (whose wider bound would hold two halves).
    const qint64 cost = m_tightestBound > 0 ? std::min(frameCost, m_tightestBound / 2) : frameCost;
    if (cost == m_frameCost)
        return true;
    releaseFrameCost();
    if (m_inputAccount != nullptr) {
        m_inputAccount->setAsksWholeInputShare(m_tightestBound > 0 && frameCost > m_tightestBound);
        if (cost >= kMinWaitedFrameCost && !m_inputAccount->hasRoomFor(cost, 0)) {
            waitForInputRoom(cost);
            return false;
        }
    }
    m_inputWaitStartMillis = -1;
    if (m_inputWaitTimer != nullptr)
        m_inputWaitTimer->stop();
    m_frameCost = cost;
    // Its rest waits on the peer from now on (unless it is whole already).
    if (m_inputAccount != nullptr)
        m_inputAccount->setUnderWaySince(m_hasCutFrame ? -1 : GreenTimerContext::nowMillis());
    // What the socket and the in-buffer hold of the frame counted as held
    // bytes until now, and counts within the frame from now on: both change
    // in one step, so that the frame's own bytes never count twice (and
    // push its bounds past their limit).
    if (m_inputAccount != nullptr)
        m_inputAccount->settle(-cost, heldInput());
    return true;
}

void TcpSocketWorker::waitForInputRoom(qint64 cost)
{
    const qint64 now = GreenTimerContext::nowMillis();
    if (m_inputWaitStartMillis < 0) {
        qInfo().noquote() << "Reading paused: a frame that takes" << cost
                          << "bytes to read and decode waits for room in the bounds of"
                          << peerAddressKey(m_peerAddress) << "and of its user.";
        m_inputWaitStartMillis = now;
    }
    // Input under way is waited for, but not for ever: a peer may never
    // finish a frame it began (or send a byte of it now and then). A wait
    // longer than that drops it, as answers are dropped for room.
    const qint64 remaining = m_inputWaitLimitMillis - (now - m_inputWaitStartMillis);
    const bool isOverdue = m_inputWaitLimitMillis > 0 && remaining <= 0;
    // An overdue wait keeps its place in line for as long again. What still
    // stands in its way then is not input that asked for room after it (the
    // others' frames too small to ask, answers it may not drop): its place
    // would hold every later frame of its user and address for nothing, until
    // its connection timed out.
    const qint64 placeRemaining = remaining + m_inputWaitLimitMillis;
    const bool keepsPlace = !isOverdue || placeRemaining > 0;
    if (m_inputWaitLimitMillis > 0 && keepsPlace) {
        if (m_inputWaitTimer == nullptr) {
            m_inputWaitTimer = new GreenTimer(this);
            m_inputWaitTimer->setSingleShot(true);
            connect(m_inputWaitTimer, &GreenTimer::timeout, this, [this] {
                // Asked again: now overdue, or done with its place in line.
                if (!m_isAwaitingInputRoom || m_pingTimer == nullptr)
                    return;
                m_inputAccount->cancelWait();
                m_isAwaitingInputRoom = false;
                resumeReading();
            });
        }
        m_inputWaitTimer->start(isOverdue ? placeRemaining : remaining);
    }
    m_isAwaitingInputRoom = true;
    m_inputAccount->waitForRoom(
        cost, 0, this,
        [this] {
            m_isAwaitingInputRoom = false;
            resumeReading();
        },
        isOverdue, now - m_inputWaitLimitMillis, keepsPlace);
}

void TcpSocketWorker::releaseFrameCost()
{
    if (m_inputAccount != nullptr && m_frameCost > 0) {
        m_inputAccount->setUnderWaySince(-1);
        m_inputAccount->addMade(-m_frameCost);
    }
    m_frameCost = 0;
}

void TcpSocketWorker::chargeHeldInput()
{
    if (m_inputAccount == nullptr || m_pingTimer == nullptr)
        return;
    m_inputAccount->charge(heldInput());
}

qint64 TcpSocketWorker::heldInput() const
{
    // A frame that counts holds its own bytes within its count, those the
    // socket holds of its rest included.
    qint64 held = m_tcpSocket->bytesAvailable();
    if (m_hasCutFrame) {
        held += m_inBuffer.size();
        if (m_frameCost == 0)
            held += m_cutFrame.size();
    } else if (m_frameCost == 0) {
        held += m_inBuffer.size();
    } else if (m_inBuffer.size() >= DataFrame::HeaderSize) {
        const qint64 dataLength = qFromLittleEndian<qint32>(m_inBuffer.constData() + DataFrame::signature().size());
        held = std::max<qint64>(0, held - (DataFrame::HeaderSize + dataLength - m_inBuffer.size()));
    }
    return held;
}

void TcpSocketWorker::dropBytesWithoutSignature()
{
    // The frame reader keeps bytes in which it found no signature at all (it
    // drops them only once a signature follows): a peer that never sends one
    // would grow the buffer, and every search through it, without bound.
    // Only the tail that may be the start of a signature is kept.
    const QByteArray& signature = DataFrame::signature();
    if (m_inBuffer.size() >= signature.size() && !m_inBuffer.startsWith(signature))
        m_inBuffer.remove(0, m_inBuffer.size() - (signature.size() - 1));
}

qint64 TcpSocketWorker::wantedReadSize() const
{
    const QByteArray& signature = DataFrame::signature();
    if (m_inBuffer.size() < DataFrame::HeaderSize || !m_inBuffer.startsWith(signature))
        return kReadChunkSize;
    if (m_frameCost == 0)
        return kReadChunkSize;
    const qint64 dataLength = qFromLittleEndian<qint32>(m_inBuffer.constData() + signature.size());
    return std::max(kReadChunkSize, DataFrame::HeaderSize + dataLength - m_inBuffer.size());
}

void TcpSocketWorker::onSocketReadChannelFinished()
{
    if (m_pingTimer == nullptr || m_isPeerClosed)
        return;
    m_isPeerClosed = true;
    onSocketReadyRead();
}

void TcpSocketWorker::onPeerCloseAnswerTimeUp()
{
    if (m_pingTimer == nullptr)
        return;
    // The messages not handled yet are skipped; the mark behind them brings
    // the answers to those that were, and the socket ends once they are sent.
    qDebug() << "Time for answering a closed peer is up; the requests not handled yet are dropped.";
    m_isRunningStopped.store(true, std::memory_order_release);
    clearInput();
    // Told again to a connection whose messages wait for room: they are
    // passed over now.
    if (!m_isInputEndReported || m_isAwaitingRoom.load()) {
        m_isInputEndReported = true;
        Q_EMIT inputEnded();
    }
}

void TcpSocketWorker::onAnswersHandedOver()
{
    if (m_pingTimer == nullptr)
        return;
    flushOutBuffer();
    if (auto* tlsSocket = qobject_cast<TlsServerSocket*>(m_tcpSocket))
        tlsSocket->setOwnerHoldsInput(false);
}

qint64 TcpSocketWorker::bufferedBytes() const
{
    qint64 bytes = m_inBuffer.capacity() + m_outBuffer.capacity();
    if (const auto* tlsSocket = qobject_cast<const TlsServerSocket*>(m_tcpSocket))
        bytes += tlsSocket->bufferedBytes();
    return bytes;
}

void TcpSocketWorker::sendMessages(const OutgoingMessageList& messages)
{
    // The messages counted from the moment they were made; from here on
    // only what the buffers hold of them counts, however this ends.
    qint64 madeBytes = 0;
    for (const OutgoingMessagePtr& message : messages)
        madeBytes += message->countedBytes();
    const auto settle = qScopeGuard([this, madeBytes] {
        if (m_outputAccount != nullptr)
            m_outputAccount->settle(madeBytes, m_pingTimer != nullptr ? unsentOutput() : 0);
    });
    if (m_pingTimer == nullptr || m_tcpSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // The log-in answer passes here: the socket may read further ahead
    // from now on.
    widenReadAheadOnceLoggedIn();
    // A fan-out reaches the other socket-worker threads with the same
    // messages at the same moment: the frames nobody has started are made
    // first, so that the threads share the encoding of a batch instead of
    // waiting on one another message by message.
    if (messages.size() > 1) {
        for (const OutgoingMessagePtr& message : messages)
            message->makeFrameUnlessStarted(m_isCompressionAllowed);
    }
    qint64 queued = unsentOutput();
    // The frames as they are, shared with their messages: a TLS socket
    // queues them without a copy.
    QList<QByteArray> frames;
    frames.reserve(messages.size());
    for (const OutgoingMessagePtr& message : messages) {
        const QByteArray& frame = message->frameBytes(m_isCompressionAllowed);
        const qint64 frameDataLength = frame.size() - DataFrame::HeaderSize;
        if (frameDataLength > client_server_protocol::NetworkMessage::MaxFrameDataLength) {
            // The client would drop it (and read on inside it): it never
            // leaves. Client input bounds keep every message below this; one
            // that still outgrows a frame is answered with its refusal, so
            // that no client waits for it in silence.
            const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
            qCritical().noquote() << message->message().type().name() << "of" << frameDataLength
                                  << "bytes exceeds the frame limit of"
                                  << client_server_protocol::NetworkMessage::MaxFrameDataLength
                                  << "bytes; its refusal is sent instead.";
            for (client_server_protocol::NetworkMessage* replacement :
                 client_server_protocol::frameLimitReplacements(message->message(), frameDataLength)) {
                const OutgoingMessage refusal(replacement);
                frames.append(refusal.frameBytes(m_isCompressionAllowed));
            }
            continue;
        }
        queued += frame.size();
        if (queued > kMaxOutBufferSize) {
            // Dropping the message would leave the client silently behind;
            // closing makes it reconnect and resynchronise.
            qCritical() << "Unable to send networkMessage to client because m_outBuffer is full.";
            abort();
            return;
        }
        frames.append(frame);
    }
    auto* tlsSocket = qobject_cast<TlsServerSocket*>(m_tcpSocket);
    if (tlsSocket != nullptr && m_outBuffer.isEmpty()) {
        if (tlsSocket->writeShared(frames) < 0)
            qCritical() << "QTcpSocket write error.";
        return;
    }
    for (const QByteArray& frame : std::as_const(frames))
        m_outBuffer.append(frame);
    writeOutBuffer();
}

qint64 TcpSocketWorker::unsentOutput() const
{
    return unsentSocketBytes(m_tcpSocket) + m_outBuffer.size();
}

bool TcpSocketWorker::isOutputBacklogged()
{
    const qint64 unsent = unsentOutput();
    const qint64 bound = m_isLoggedIn.load(std::memory_order_acquire) ? kMaxUnsentOutputAfterLogIn
                                                                      : kMaxUnsentOutputBeforeLogIn;
    const bool isBacklogged = unsent > bound;
    if (isBacklogged && !m_isOutputBacklogged)
        qDebug() << "Reading paused:" << unsent << "bytes wait for the peer.";
    m_isOutputBacklogged = isBacklogged;
    return isBacklogged;
}

void TcpSocketWorker::onSocketBytesWritten()
{
    chargeUnsentOutput();
    if ((!m_isOutputBacklogged && !m_isPeerClosed && !m_isAwaitingRoom.load()) || m_pingTimer == nullptr)
        return;
    // While its requests wait unread (for its own answers to be taken, or
    // for room in the output budget), or after its close (it sends no pings
    // then), a peer that takes the answers counts as alive; one that takes
    // nothing meets the ping time-out.
    m_lastDataMillis = GreenTimerContext::nowMillis();
    if (m_isOutputBacklogged && !isOutputBacklogged())
        onSocketReadyRead();
}

void TcpSocketWorker::onMessageDelivered()
{
    // Only the delivery that takes the backlog below its limit wakes the
    // worker; it reads on from where it stopped.
    if (m_undeliveredMessageCount.fetch_sub(1) == kMaxUndeliveredMessages)
        QMetaObject::invokeMethod(this, &TcpSocketWorker::resumeReading, Qt::QueuedConnection);
}

void TcpSocketWorker::resumeReading()
{
    onSocketReadyRead();
}

void TcpSocketWorker::flushOutBuffer()
{
    if (m_outBuffer.isEmpty())
        return;
    writeOutBuffer();
    chargeUnsentOutput();
}

void TcpSocketWorker::writeOutBuffer()
{
    if (m_outBuffer.isEmpty())
        return;
    const qint64 written = m_tcpSocket->write(m_outBuffer);
    if (written < 0) {
        qCritical() << "QTcpSocket write error.";
        return;
    }
    if (written < m_outBuffer.size()) {
        m_outBuffer.remove(0, written);
        qDebug() << "Not all data has been sent to the client. Another flushOutBuffer call will be made.";
        if (m_flushTimer == nullptr) {
            m_flushTimer = new GreenTimer(this);
            m_flushTimer->setSingleShot(true);
            connect(m_flushTimer, &GreenTimer::timeout, this, &TcpSocketWorker::flushOutBuffer);
        }
        m_flushTimer->start(kFlushRetryMillis);
    } else {
        m_outBuffer = QByteArray();
    }
    m_tcpSocket->flush();
}

void TcpSocketWorker::chargeUnsentOutput()
{
    if (m_outputAccount != nullptr)
        m_outputAccount->charge(unsentOutput());
}

void TcpSocketWorker::dropOverBudget(const QString& reason)
{
    if (m_pingTimer == nullptr)
        return;
    {
        const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
        qWarning().noquote() << "Dropping a connection of" << peerAddressKey(m_peerAddress) << "at once:" << reason;
    }
    dropSilentPeer();
}

void TcpSocketWorker::abort()
{
    clearBuffers();
    if (m_tcpSocket->state() != QAbstractSocket::UnconnectedState)
        m_tcpSocket->abort();
    // Reported once, whether or not the socket announced it.
    onSocketDisconnectedFromHost();
}

void TcpSocketWorker::onPingTimeout()
{
    // Fires like a timer started at the last data (or at the start, for the
    // log-in deadline): up to half a tick early.
    const qint64 now = GreenTimerContext::nowMillis();
    // A peer whose frame waits for room to be read is sending: it counts as
    // alive until the wait is overdue. One whose wait then still finds
    // nothing to drop in its way meets the ping time-out from there, so that
    // no connection waits for ever.
    if (m_isAwaitingInputRoom) {
        const qint64 aliveUntil = m_inputWaitLimitMillis > 0 && m_inputWaitStartMillis >= 0
            ? std::min(now, m_inputWaitStartMillis + m_inputWaitLimitMillis)
            : now;
        m_lastDataMillis = std::max(m_lastDataMillis, aliveUntil);
    }
    const qint64 pingRemaining = kPingTimeoutMillis - (now - m_lastDataMillis);
    const bool hasLogInDeadline = m_logInDeadlineMillis > 0 && !m_isLoggedIn.load(std::memory_order_acquire);
    const qint64 logInRemaining = hasLogInDeadline ? m_logInDeadlineMillis - (now - m_startMillis) : pingRemaining;
    const qint64 remaining = std::min(pingRemaining, logInRemaining);
    if (remaining > GreenTimerContext::kHalfTickMillis) {
        m_pingTimer->start(remaining);
        return;
    }
    if (logInRemaining < pingRemaining)
        qDebug() << "Log-in deadline passed.";
    else
        qDebug() << "Ping timeout.";
    dropSilentPeer();
}

void TcpSocketWorker::dropSilentPeer()
{
    auto* tlsSocket = qobject_cast<TlsServerSocket*>(m_tcpSocket);
    if (tlsSocket == nullptr || tlsSocket->state() == QAbstractSocket::UnconnectedState) {
        abort();
        return;
    }
    clearBuffers();
    // A graceful close would leave the kernel holding the answers a peer
    // that takes nothing never takes, for minutes: it is reset instead.
    tlsSocket->abortDroppingUntaken();
    onSocketDisconnectedFromHost();
}

void TcpSocketWorker::onSocketDisconnectedFromHost()
{
    if (m_pingTimer == nullptr)
        return;
    qDebug() << "Disconnected From Host.";
    m_isRunningStopped.store(true, std::memory_order_release);
    // Reported once; the connection deletes itself, and this worker with it.
    delete m_pingTimer;
    m_pingTimer = nullptr;
    clearBuffers();
    // Whatever the socket still held went with it, and what is still on its
    // way here goes on arrival.
    if (m_outputAccount != nullptr)
        m_outputAccount->close();
    // The messages decoded count until they are let go; a wait for room ends.
    if (m_inputAccount != nullptr)
        m_inputAccount->close();
    Q_EMIT disconnectedFromHost();
}

void TcpSocketWorker::clearBuffers()
{
    clearInput();
    m_outBuffer = QByteArray();
}

void TcpSocketWorker::clearInput()
{
    m_inBuffer = QByteArray();
    m_cutFrame = QByteArray();
    m_hasCutFrame = false;
    releaseFrameCost();
    // Nothing more is read of a frame cleared: an overdue wait's place in
    // line goes with it, rather than hold the frames behind it until the
    // connection ends.
    if (m_inputAccount != nullptr)
        m_inputAccount->withdrawInputAsk();
}

} // namespace tcp_connection_impl
