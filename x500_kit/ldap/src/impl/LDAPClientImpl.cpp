/*
 * Drives an LDAP session over one socket. Requests get increasing message ids and are encoded,
 * framed and written. The received stream is cut into one envelope per event-loop pass, decoded
 * and broadcast with newLDAPMessage. Each bind and search is kept in m_operations with deadlines
 * on m_clock, and one single-shot timer is held at the earliest of them. Each search entry or
 * reference is counted against per-search limits and against a decoded-byte count shared by all
 * clients. Malformed framing, an undecodable message, a passed limit or a passed deadline all go
 * through failConnection to onSocketError, which drops buffered bytes and watches and sets
 * ConnectionFailed.
 */
#include "impl/LDAPClientImpl.h"

#include "LdapSearchResults.h"
#include "impl/LDAPAnswerImpls.h"
#include "impl/LDAPMessage.h"
#include "impl/LDAPMessageEnvelope.h"
#include "impl/LDAPSocket.h"

#include <QPointer>
#include <limits>
#include <QTimer>

namespace ldap_impl {

namespace {

// At most one largest message and the start of the next wait in the buffer.
constexpr qint64 kLdapReceiveBufferLimit =
    qint64(LDAPMessageEnvelope::kMaxContentsSize) + LDAPMessageEnvelope::kMaxHeaderSize;

// The first attribute without values, or null when every one has some.
const LdapAttribute* firstAttributeWithoutValues(const QList<LdapAttribute>& attributes)
{
    // Returns a pointer into the caller's list, so it is valid only while that list lives; an
    // empty list yields null.
    for (const LdapAttribute& attribute : attributes) {
        if (attribute.values().isEmpty())
            return &attribute;
    }
    return nullptr;
}

} // namespace

// Shared by every instance: each counted search part adds to it, and unwatchOperation and
// unwatchAllOperations take a watch's bytes back, so it stays the sum over all live watches.
qint64 LDAPClientImpl::s_decodedBytesInProgress = 0;

// The socket made here has none of this client's signal connections; connect deletes it and makes
// the one actually used, with the current time-out.
LDAPClientImpl::LDAPClientImpl(QObject* parent)
    : LdapClient(parent), m_socket(new LDAPSocket(kDefaultTimeoutMillis, this)), m_operationTimer(new QTimer(this))
{
    // Must run before any watchOperation, since every deadline is an elapsed-milliseconds value on
    // this clock.
    m_clock.start();
    m_operationTimer->setSingleShot(true);
    QObject::connect(m_operationTimer, &QTimer::timeout, this, &LDAPClientImpl::onOperationTimeout);
    // The client listens to its own broadcast, so bind responses and search done messages reach it
    // like any other receiver.
    QObject::connect(this, &LDAPClientImpl::newLDAPMessage, this, &LDAPClientImpl::onNewLDAPMessage);
}

LDAPClientImpl::~LDAPClientImpl()
{
    // The answer objects are children too; they must not hear of the
    // socket's last state changes while the client is half destroyed.
    m_socket->disconnect(this);
    // Hands this client's decoded bytes back to s_decodedBytesInProgress; otherwise the shared
    // count would stay raised for every other client.
    unwatchAllOperations();
}

void LDAPClientImpl::setState(int state)
{
    // Setting the same state again emits nothing.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void LDAPClientImpl::connect(const QString& host, quint16 port, bool ssl)
{
    // Any state other than Disconnected makes the call a no-op.
    if (m_state != Disconnected)
        return;
    if (port == 389 && ssl)
        qWarning() << "You set LDAP port 389 AND using SSL, double check that you NEED SSL for this port.";
    if (port == 636 && !ssl)
        qWarning() << "You set LDAP port 636 AND NOT using SSL, double check that you DON'T NEED SSL for this port.";
    // Deleting the old socket also removes its connections to this client's slots. Clearing the
    // buffer keeps bytes of the previous stream from being joined to the new one.
    delete m_socket;
    m_receiveBuffer.clear();
    m_socket = new LDAPSocket(m_timeoutMillis, this);
    // Bounds what Qt buffers for us; onSocketReadyRead bounds our own buffer.
    m_socket->setReadBufferSize(kLdapReceiveBufferLimit);
    // With TLS the client counts as Connected only once the handshake ends (encrypted), not at TCP
    // connect.
    if (ssl)
        QObject::connect(m_socket, &QSslSocket::encrypted, this, &LDAPClientImpl::onSocketReady);
    else
        QObject::connect(m_socket, &QAbstractSocket::connected, this, &LDAPClientImpl::onSocketReady);
    QObject::connect(m_socket, &QAbstractSocket::errorOccurred, this, &LDAPClientImpl::onSocketError);
    QObject::connect(m_socket, &QAbstractSocket::disconnected, this, &LDAPClientImpl::onSocketDisconnected);
    QObject::connect(m_socket, &QIODevice::readyRead, this, &LDAPClientImpl::onSocketReadyRead);
    m_socket->connectTo(host, port, ssl);
}

int LDAPClientImpl::send(const LDAPMessage& message)
{
    // Neither the state nor the write's result is checked here; callers check the state and have
    // already advanced m_nextMessageId.
    m_socket->write(LDAPMessageEnvelope::fromMessage(message).toByteArray());
    return message.messageId();
}

void LDAPClientImpl::bind(const QString& dn, const QString& password)
{
    if (m_state != Connected)
        return;
    if (password.isEmpty()) {
        // RFC 4513: a simple bind with a name and no password is an
        // unauthenticated bind, which many servers accept. It must never
        // count as a successful log-in.
        qWarning().noquote() << "LDAP bind with an empty password refused, DN: " + dn;
        setState(BindRefused);
        return;
    }
    // Watched as a non-search, so the bind gets only the silence deadline and no overall one.
    const int messageId = m_nextMessageId++;
    send(LDAPMessageBindRequest(messageId, dn, password));
    watchOperation(messageId, false);
}

void LDAPClientImpl::unbind()
{
    if (m_state != Bound)
        return;
    // No response or watch follows an unbind; the id is still used up so ids stay unique, and the
    // state drops to Connected at once.
    send(LDAPMessageUnbindRequest(m_nextMessageId++));
    setState(Connected);
}

LdapSearchResults* LDAPClientImpl::search(const LdapSearchQuery& query)
{
    if (m_state != Bound)
        return nullptr;
    const int messageId = m_nextMessageId++;
    send(LDAPMessageSearchRequest(messageId, query));
    // A search watch carries the overall deadline and makes its entries and references count
    // against m_searchLimits.
    watchOperation(messageId, true);
    return new LDAPSearchResultsImpl(this, messageId, query);
}

LdapOperationResult* LDAPClientImpl::sendOperation(const LDAPMessage& message)
{
    // No watch is made here, so no timer bounds how long add, delete, compare, modifyDN or modify
    // responses take.
    send(message);
    return new LDAPOperationResultImpl(this, message.messageId());
}

LdapOperationResult* LDAPClientImpl::add(const QString& dn, const QList<LdapAttribute>& attributes)
{
    if (m_state != Bound)
        return nullptr;
    // A single attribute without values rejects the whole request; nothing is sent and no message
    // id is used.
    if (const LdapAttribute* empty = firstAttributeWithoutValues(attributes)) {
        qCritical().noquote() << "Can't do LDAP Add operation with empty LdapAttribute values, LdapAttribute name: "
                + empty->name();
        return nullptr;
    }
    return sendOperation(LDAPMessageAddRequest(m_nextMessageId++, dn, attributes));
}

LdapOperationResult* LDAPClientImpl::deleteEntry(const QString& dn)
{
    if (m_state != Bound)
        return nullptr;
    return sendOperation(LDAPMessageDeleteRequest(m_nextMessageId++, dn));
}

LdapOperationResult* LDAPClientImpl::compare(const QString& dn, const QString& attribute, const QByteArray& value)
{
    if (m_state != Bound)
        return nullptr;
    return sendOperation(LDAPMessageCompareRequest(m_nextMessageId++, dn, attribute, value));
}

LdapOperationResult* LDAPClientImpl::modifyDN(const QString& dn, const QString& newRdn, bool deleteOldRdn,
                                              const QString& newSuperior)
{
    if (m_state != Bound)
        return nullptr;
    return sendOperation(LDAPMessageModifyDNRequest(m_nextMessageId++, dn, newRdn, deleteOldRdn, newSuperior));
}

LdapOperationResult* LDAPClientImpl::modify(const QString& dn, const QList<LdapModifyOption>& options)
{
    if (m_state != Bound)
        return nullptr;
    // The attributes are gathered only for the empty-values check; the request is built from the
    // original options.
    QList<LdapAttribute> attributes;
    for (const LdapModifyOption& option : options)
        attributes.append(option.attribute());
    if (const LdapAttribute* empty = firstAttributeWithoutValues(attributes)) {
        qCritical().noquote()
            << "Can't do LDAP MODIFY operation with empty LdapAttribute values, LdapAttribute name: " + empty->name();
        return nullptr;
    }
    return sendOperation(LDAPMessageModifyRequest(m_nextMessageId++, dn, options));
}

void LDAPClientImpl::onSocketReady()
{
    // Reached on connected for plain sockets and on encrypted for TLS, as chosen in connect.
    setState(Connected);
}

void LDAPClientImpl::onSocketDisconnected()
{
    // Dropping the watches first keeps the shared decoded-byte count right and stops time-outs for
    // answers that can no longer come.
    unwatchAllOperations();
    m_operationTimer->stop();
    setState(Disconnected);
}

void LDAPClientImpl::onSocketError()
{
    // A second error report after failure changes nothing.
    if (m_state == ConnectionFailed)
        return;
    // Removes every connection of the socket's signals, so its later errorOccurred, disconnected
    // and readyRead reach no slot; onSocketDisconnected therefore does not run and the state stays
    // ConnectionFailed.
    m_socket->disconnect();
    m_receiveBuffer.clear();
    unwatchAllOperations();
    m_operationTimer->stop();
    // The connection is of no further use; close it once the socket has
    // finished reporting its error.
    QMetaObject::invokeMethod(m_socket, &QAbstractSocket::abort, Qt::QueuedConnection);
    setState(ConnectionFailed);
}

void LDAPClientImpl::failConnection(const QString& reason)
{
    // The reason is logged with the peer's text before the shared error path runs.
    qCritical().noquote() << reason + ", connection: " + m_socket->peerText();
    onSocketError();
}

void LDAPClientImpl::onSocketReadyRead()
{
    // A read pass queued before a failure or disconnect can still arrive; it returns here without
    // reading.
    if (m_state == Disconnected || m_state == ConnectionFailed)
        return;
    // The scope lives until the method returns, covering the read, the decoding and the emitted
    // signal.
    const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
    // Read only what has arrived: QIODevice::read sizes its result by the
    // maximum asked for, which would reserve the whole limit on every read.
    const qint64 toRead = qMin(kLdapReceiveBufferLimit - m_receiveBuffer.size(), m_socket->bytesAvailable());
    if (toRead > 0)
        m_receiveBuffer.append(m_socket->read(toRead));

    LDAPMessageEnvelope::TakeOutcome takeOutcome;
    // The outcome tells apart a whole envelope, too few bytes so far and bytes that cannot be
    // framed.
    const LDAPMessageEnvelope envelope = LDAPMessageEnvelope::take(m_receiveBuffer, &takeOutcome);
    if (takeOutcome == LDAPMessageEnvelope::TakeOutcome::Malformed) {
        failConnection(QStringLiteral("Malformed LDAP message framing received"));
        return;
    }
    // No follow-up pass is queued here, so reading resumes only with the next readyRead.
    if (takeOutcome == LDAPMessageEnvelope::TakeOutcome::NeedMoreData)
        return;

    LDAPMessage::DecodeOutcome decodeOutcome;
    const std::unique_ptr<LDAPMessage> message = LDAPMessage::createFromByteArray(envelope.contents(), &decodeOutcome);
    if (decodeOutcome == LDAPMessage::DecodeOutcome::Malformed) {
        // An answer that cannot be read may be an entry of a search or the
        // end of one; going on without it would report an incomplete answer
        // as complete.
        failConnection(QStringLiteral("Undecodable LDAP message received"));
        return;
    }
    // Unhandled operations decode to null without failing; they are skipped and reading goes on.
    bool isDelivered = message != nullptr;
    if (message
        && (message->type() == LDAPMessage::SearchResultEntry || message->type() == LDAPMessage::SearchResultReference)) {
        const SearchAnswerPart part =
            countSearchAnswerPart(message->messageId(), envelope.contents().size(), message->decodedSize());
        // countSearchAnswerPart has already failed the connection; returning here queues no
        // further pass over the buffer.
        if (part == SearchAnswerPart::OverLimit)
            return;
        // After its done message (or for no search of this client) a part
        // would only pile up in an answer that is over.
        isDelivered = part == SearchAnswerPart::Counted;
        if (!isDelivered)
            qDebug().noquote() << "LDAP search answer part without a search in progress dropped, messageId: "
                    + QString::number(message->messageId());
    }
    // A receiver of newLDAPMessage may delete this client; the QPointer shows whether it still
    // exists before a pass is queued on it.
    const QPointer<LDAPClientImpl> self(this);
    if (isDelivered)
        Q_EMIT newLDAPMessage(*message);
    // One message per pass of the event loop; the next one on the next pass.
    if (self)
        QTimer::singleShot(0, this, &LDAPClientImpl::onSocketReadyRead);
}

void LDAPClientImpl::onNewLDAPMessage(const LDAPMessage& message)
{
    // Only a search done or a bind response ends a watch here; other types are left to other
    // receivers.
    switch (message.type()) {
    case LDAPMessage::SearchResultDone:
        unwatchOperation(message.messageId(), true);
        return;
    case LDAPMessage::BindResponse:
        break;
    default:
        return;
    }
    unwatchOperation(message.messageId(), false);
    const LdapResult& result = static_cast<const LDAPMessageResultResponse&>(message).result();
    // Any other code, including numbers fromInt could not map (left as Other), makes the state
    // BindRefused.
    if (result.code() == LdapResultCode::Success) {
        setState(Bound);
    } else {
        qDebug().noquote() << "LDAP bind error, result: " + result.toString();
        setState(BindRefused);
    }
}

LDAPClientImpl::SearchAnswerPart LDAPClientImpl::countSearchAnswerPart(int messageId, qint64 size, qint64 decodedSize)
{
    const auto it = m_operations.find(messageId);
    if (it == m_operations.end() || !it->isSearch)
        return SearchAnswerPart::Stray;
    // Example: with the default limits, the 100001st part, or one bringing byteCount past
    // 67108864, fails the connection.
    ++it->entryCount;
    it->byteCount += size;
    it->decodedByteCount += decodedSize;
    // The shared count grows before the checks; on failure unwatchAllOperations subtracts this
    // watch's decodedByteCount, which already includes this part, so both stay in step.
    s_decodedBytesInProgress += decodedSize;
    if (it->decodedByteCount > m_searchLimits.maxDecodedBytes) {
        failConnection(QStringLiteral("LDAP search answer over its limit of %1 bytes held once decoded, messageId: %2")
                           .arg(m_searchLimits.maxDecodedBytes)
                           .arg(messageId));
        return SearchAnswerPart::OverLimit;
    }
    // The shared limit uses this client's own maxDecodedBytes, so whichever client receives a part
    // decides by its own setting.
    if (s_decodedBytesInProgress > m_searchLimits.maxDecodedBytes) {
        failConnection(QStringLiteral("LDAP search answers being received at once over their shared limit of %1 bytes "
                                      "held once decoded, messageId: %2")
                           .arg(m_searchLimits.maxDecodedBytes)
                           .arg(messageId));
        return SearchAnswerPart::OverLimit;
    }
    if (it->entryCount > m_searchLimits.maxEntries || it->byteCount > m_searchLimits.maxBytes) {
        failConnection(QStringLiteral("LDAP search answer over its limit of %1 entries or %2 bytes, messageId: %3")
                           .arg(m_searchLimits.maxEntries)
                           .arg(m_searchLimits.maxBytes)
                           .arg(messageId));
        return SearchAnswerPart::OverLimit;
    }
    // Each counted part pushes back the silence deadline only; the overall deadline stays fixed.
    it->silenceDeadline = m_clock.elapsed() + m_timeoutMillis;
    rescheduleOperationTimer();
    return SearchAnswerPart::Counted;
}

void LDAPClientImpl::watchOperation(int messageId, bool isSearch)
{
    WatchedOperation operation;
    operation.isSearch = isSearch;
    // Example: with the default 15000 ms, a bind sent at clock 2000 fails at 17000 unless its
    // response ends the watch first.
    operation.silenceDeadline = m_clock.elapsed() + m_timeoutMillis;
    // A deadlineMillis of 0 or less leaves finalDeadline 0, meaning no overall deadline.
    if (isSearch && m_searchLimits.deadlineMillis > 0)
        operation.finalDeadline = m_clock.elapsed() + m_searchLimits.deadlineMillis;
    m_operations.insert(messageId, operation);
    rescheduleOperationTimer();
}

void LDAPClientImpl::unwatchOperation(int messageId, bool isSearch)
{
    // A final answer of the other kind (a done message with a bind's id)
    // does not end the operation: it would be left without a time-out.
    const auto it = m_operations.find(messageId);
    if (it == m_operations.end() || it->isSearch != isSearch)
        return;
    // Giving the decoded bytes back here keeps the shared count from growing with each finished
    // search.
    s_decodedBytesInProgress -= it->decodedByteCount;
    m_operations.erase(it);
    rescheduleOperationTimer();
}

void LDAPClientImpl::unwatchAllOperations()
{
    for (const WatchedOperation& operation : std::as_const(m_operations))
        s_decodedBytesInProgress -= operation.decodedByteCount;
    // The timer is left as it is; the socket handlers stop it themselves.
    m_operations.clear();
}

void LDAPClientImpl::rescheduleOperationTimer()
{
    if (m_operations.isEmpty()) {
        m_operationTimer->stop();
        return;
    }
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const WatchedOperation& operation : std::as_const(m_operations))
        earliest = qMin(earliest, operation.deadline());
    // Clamped to int: a deadline already passed fires at once, a far one at most INT_MAX ms ahead.
    // Example: earliest 17000 at clock 16950 starts the timer for 50 ms.
    m_operationTimer->start(int(qBound(qint64(0), earliest - m_clock.elapsed(), qint64(std::numeric_limits<int>::max()))));
}

void LDAPClientImpl::onOperationTimeout()
{
    const qint64 now = m_clock.elapsed();
    // The first operation in id order with a passed deadline fails the whole connection; within
    // one operation the overall deadline is checked first, so its message wins when both have
    // passed.
    for (auto it = m_operations.cbegin(); it != m_operations.cend(); ++it) {
        if (it->finalDeadline > 0 && it->finalDeadline <= now) {
            failConnection(QStringLiteral("LDAP search not finished within %1 ms, messageId: %2")
                               .arg(m_searchLimits.deadlineMillis)
                               .arg(it.key()));
            // failConnection has cleared m_operations, so the loop must not go on.
            return;
        }
        if (it->silenceDeadline <= now) {
            failConnection(QStringLiteral("LDAP operation timed out, messageId: ") + QString::number(it.key()));
            return;
        }
    }
    // Reached when the timer fired before any deadline passed; rearms for the earliest one.
    rescheduleOperationTimer();
}

} // namespace ldap_impl
