#include "impl/websockets/WebSocketServer.h"

#include "NetworkMessageProcessor.h"
#include "TalmexServer.h"
#include "TalmexUserSessionIdCookie.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "engine_helpers/RoomsDisplayNamesWatcher.h"
#include "impl/RequestOrigin.h"
#include "impl/UserAuthenticator.h"
#include "impl/websockets/ClientFrameWatcher.h"
#include "impl/websockets/JsonEvent.h"
#include "impl/websockets/SocketTypeDetector.h"
#include "impl/websockets/WebSocketConnection.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tls_socket/SocketThreadMove.h"
#include "tls_socket/TlsServerSocket.h"
#include "misc/ByteArrayUtil.h"
#include "misc/DataLayerException.h"

#include <QCoreApplication>
#include <QEvent>
#include <QDebug>
#include <QHash>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <openssl/crypto.h>

#include <utility>

namespace http_request_processor_impl {

namespace {

// The opening handshake of one socket. Qt's server builds a WebSocket on a
// socket it is handed and queues it with all others it built; one server per
// socket makes the WebSocket it hands out the one built on that socket, also
// when the socket has gone meanwhile and its address and port say nothing.
class WebSocketHandshake final : public QWebSocketServer {
public:
    WebSocketHandshake(QTcpSocket* socket, bool isOriginAllowed, QObject* parent)
        : QWebSocketServer(QStringLiteral("Talmex WebSocket Server"), QWebSocketServer::SecureMode, parent)
        , m_socket(socket)
    {
        setHandshakeTimeout(kWebSocketHandshakeTimeoutMs);
        // Refused with 403 before any WebSocket is built.
        connect(this, &QWebSocketServer::originAuthenticationRequired, this,
                [isOriginAllowed](QWebSocketCorsAuthenticator* authenticator) {
                    authenticator->setAllowed(isOriginAllowed);
                });
        // The socket is its child until the WebSocket built on it takes it;
        // the handshake goes with the socket when the socket goes first.
        socket->setParent(this);
        connect(socket, &QObject::destroyed, this, &QObject::deleteLater);
    }

    void start() { handleConnection(m_socket); }

    // The WebSocket built on the socket, or null; from now on the socket is
    // the caller's alone.
    QWebSocket* takeWebSocket()
    {
        QWebSocket* webSocket = nextPendingConnection();
        disconnect(m_socket, nullptr, this, nullptr);
        deleteLater();
        return webSocket;
    }

    QTcpSocket* socket() const { return m_socket; }

private:
    QTcpSocket* m_socket;
};

// Drops the socket of a stream whose client takes too little of it.
bool isTooFarBehind(QTcpSocket* socket)
{
    if (socket->bytesToWrite() <= kMaxEventStreamBacklog)
        return false;
    qWarning().noquote() << "Event stream client" << socket->peerAddress().toString() << "is"
                         << socket->bytesToWrite() << "bytes behind; dropping it";
    // Reset at once: an abort of a TLS socket would still wait for the
    // client to take what its kernel holds, and this one takes nothing.
    if (auto* tlsSocket = qobject_cast<TlsServerSocket*>(socket))
        tlsSocket->abortDroppingUntaken();
    else
        socket->abort();
    return true;
}

// The frames a socket thread has taken for its sockets during one pass over
// its queued events, in order, and the call that writes them queued behind
// those events: a socket behind by several events takes all their frames in
// one write (full TLS records, one send each) instead of one write per event.
// The frames stay the ones the event's cache made, shared by every socket
// that gets them.
struct GatheredFrames {
    QPointer<QWebSocket> m_webSocket;
    QTcpSocket* m_socket;
    QList<QByteArray> m_frames;
    // The stream's share of the output budget, or null.
    std::shared_ptr<OutputBudget::Account> m_account;
};

struct FrameGathering {
    QList<GatheredFrames> m_writes;
    QHash<QTcpSocket*, qsizetype> m_indexBySocket;
};

thread_local FrameGathering t_frameGathering;

void gatherFrames(QObject* socketContext, const QPointer<QWebSocket>& webSocket, QTcpSocket* socket,
                  const JsonEventFrames& frames, const std::shared_ptr<OutputBudget::Account>& account)
{
    FrameGathering& gathering = t_frameGathering;
    if (gathering.m_writes.isEmpty())
        QMetaObject::invokeMethod(socketContext, &WebSocketServer::writeGatheredFrames, Qt::QueuedConnection);
    const auto found = gathering.m_indexBySocket.constFind(socket);
    qsizetype index = 0;
    // (A socket's address is taken again only after it is gone, and its
    // WebSocket with it.)
    if (found != gathering.m_indexBySocket.cend() && gathering.m_writes.at(found.value()).m_webSocket == webSocket) {
        index = found.value();
    } else {
        index = gathering.m_writes.size();
        gathering.m_indexBySocket.insert(socket, index);
        gathering.m_writes.append(GatheredFrames{webSocket, socket, {}, account});
    }
    for (const QByteArray& frame : frames)
        gathering.m_writes[index].m_frames.append(frame);
}

} // namespace

void WebSocketServer::writeGatheredFrames()
{
    const QList<GatheredFrames> writes = std::exchange(t_frameGathering.m_writes, {});
    t_frameGathering.m_indexBySocket.clear();
    for (const GatheredFrames& write : writes) {
        // Nothing after the WebSocket's close frame.
        QWebSocket* webSocket = write.m_webSocket.data();
        if (webSocket == nullptr || webSocket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (isTooFarBehind(write.m_socket))
            continue;
        // A TLS socket queues the frames as they are.
        if (auto* tlsSocket = qobject_cast<TlsServerSocket*>(write.m_socket))
            tlsSocket->writeShared(write.m_frames);
        else
            write.m_socket->write(write.m_frames.join());
        WebSocketConnection::chargeUnsentOutput(write.m_account.get(), write.m_socket);
    }
}

WebSocketServer::WebSocketServer(TalmexServer* server, const UserAuthenticator* userAuthenticator, QObject* parent)
    : QObject(parent), m_server(server), m_userAuthenticator(userAuthenticator)
{
}

WebSocketServer::~WebSocketServer()
{
    // The WebSockets still open go on their threads, then the threads.
    for (WebSocketConnection* connection : std::as_const(m_webSocketConnections)) {
        QMetaObject::invokeMethod(connection->socketContext(), [webSocket = connection->webSocket()] {
            delete webSocket.data();
        });
    }
    // Each thread ends after what was queued to it.
    for (const SocketThread& socketThread : std::as_const(m_socketThreads))
        QMetaObject::invokeMethod(socketThread.m_context, [thread = socketThread.m_thread] { thread->quit(); });
    for (const SocketThread& socketThread : std::as_const(m_socketThreads)) {
        socketThread.m_thread->wait();
        delete socketThread.m_context;
        delete socketThread.m_thread;
    }
}

void WebSocketServer::takeOverSocket(QTcpSocket* socket)
{
    // The detector hands over a socket whose whole request head has come.
    QByteArray head = socket->peek(kMaxEventStreamHeadSize);
    head.truncate(head.indexOf("\r\n\r\n") + 4);
    const bool isOriginAllowed =
        !isForeignOrigin(requestHeadValue(head, QByteArrayLiteral("Origin")), requestHeadValue(head, QByteArrayLiteral("Host")));
    // Before the WebSocket is built on the socket and reads from it.
    auto* frameWatcher = new ClientFrameWatcher(socket, head);
    auto* handshake = new WebSocketHandshake(socket, isOriginAllowed, this);
    connect(handshake, &QWebSocketServer::newConnection, this, [this, handshake, frameWatcher] {
        QTcpSocket* handedOver = handshake->socket();
        if (QWebSocket* webSocket = handshake->takeWebSocket())
            onNewConnection(webSocket, handedOver, frameWatcher);
    });
    handshake->start();
}

UserSession* WebSocketServer::authenticate(QWebSocket* webSocket) const
{
    const QByteArray cookieName = TalmexUserSessionIdCookie::cookieName().toLatin1();
    // "name=value; name=value", in order.
    for (const QByteArray& item : webSocket->request().rawHeader("Cookie").split(';')) {
        const QByteArray cookie = item.trimmed();
        const qsizetype equals = cookie.indexOf('=');
        if (equals < 0 || cookie.left(equals) != cookieName)
            continue;
        const QByteArray value = cookie.mid(equals + 1);
        QByteArray userSessionId;
        if (!ByteArrayUtil::fromHex(value, &userSessionId)) {
            qCritical() << "Cannot parse userSessionIdHex:" << value;
            return nullptr;
        }
        UserSession* userSession = m_server->userSessionPool()->findByUserSessionId(userSessionId);
        if (userSession == nullptr)
            continue;
        UserAuthResult result(UserAuthResult::StorageFailure, NetworkMessageProcessor::storageFailureText());
        runLoggingDataLayerFailure("Event stream authentication failed:",
                                   [&] { result = m_userAuthenticator->checkSession(userSession); });
        if (!result.isSuccess()) {
            qWarning().noquote() << "Event stream refused:" << result.errorText();
            return nullptr;
        }
        return userSession;
    }
    return nullptr;
}

void WebSocketServer::onNewConnection(QWebSocket* webSocket, QTcpSocket* socket, ClientFrameWatcher* frameWatcher)
{
    // The socket under the WebSocket, from now on its child, goes with it;
    // the WebSocket goes with its disconnection, whoever closed it, and with
    // the server at the latest (on its socket thread once it is admitted).
    socket->setParent(webSocket);
    webSocket->setParent(this);
    // A client that went before its handshake was done: the WebSocket never
    // hears of it. Nothing of Qt's handshake touches either after this.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        delete webSocket;
        return;
    }
    connect(webSocket, &QWebSocket::disconnected, webSocket, &QObject::deleteLater);
    frameWatcher->start(webSocket);
    // Closed for a frame the client sent along with its request.
    if (webSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // Qt 6.4's server has no such limits of its own: each socket gets them as
    // it is taken, before any of its frames is read.
    webSocket->setMaxAllowedIncomingFrameSize(kMaxIncomingWebSocketFrameSize);
    webSocket->setMaxAllowedIncomingMessageSize(kMaxIncomingWebSocketMessageSize);
    UserSession* userSession = authenticate(webSocket);
    if (userSession == nullptr) {
        webSocket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Authentication failed"));
        return;
    }
    // The WebSocket and the socket under it move to a socket thread together.
    if (m_socketThreads.isEmpty()) {
        const int count = qBound(1, QThread::idealThreadCount(), kMaxWebSocketThreads);
        for (int i = 0; i < count; ++i) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("WebSocket writer %1").arg(i));
            auto* context = new QObject;
            moveSocketToThread(context, thread);
            // The TLS library would free the thread's state only after the
            // thread is reported finished; a process that ends right after
            // waiting for it would see that state as lost. What is still to
            // be deleted goes first, as it may use that state.
            connect(
                thread, &QThread::finished, thread,
                [] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    OPENSSL_thread_stop();
                },
                Qt::DirectConnection);
            thread->start();
            m_socketThreads.append(SocketThread{thread, context});
        }
    }
    const SocketThread& socketThread = m_socketThreads.at(m_nextSocketThread++ % m_socketThreads.size());
    // Connected to the WebSocket before it moves, so that no disconnection
    // goes unnoticed.
    auto* connection = new WebSocketConnection(webSocket, socket, socketThread.m_context, userSession, this);
    // The pongs Qt writes for a client's pings count too, as they are made:
    // a client that pings without reading is dropped as soon as it is too
    // far behind, or when its streams hold more than the bounds of its user
    // and its address allow. Queued, so that it comes after the WebSocket
    // has read the pings and written their pongs.
    connect(
        socket, &QTcpSocket::readyRead, socket,
        [socket, account = connection->outputAccount()] {
            if (!isTooFarBehind(socket))
                WebSocketConnection::chargeUnsentOutput(account.get(), socket);
        },
        Qt::QueuedConnection);
    // The client sends little (pings, the close): it is read no further
    // ahead than the stream handles.
    socket->setReadBufferSize(kEventStreamReadBufferSize);
    webSocket->setParent(nullptr);
    moveSocketToThread(webSocket, socketThread.m_thread);
    const UserSession* sessionKey = userSession;
    connect(connection, &WebSocketConnection::disconnected, this, [this, connection, sessionKey] {
        m_webSocketConnections.remove(connection);
        const auto it = m_webSocketConnectionsBySession.find(sessionKey);
        if (it != m_webSocketConnectionsBySession.end() && it->removeOne(connection)) {
            if (it->isEmpty())
                m_webSocketConnectionsBySession.erase(it);
            updateStreamTargets(sessionKey);
        }
        connection->deleteLater();
    });
    // Queued to the socket's thread after the stream's notifications so far.
    connect(userSession, &QObject::destroyed, connection, [this, connection] { closeAfterWaitingEvents(connection); });
    m_webSocketConnections.insert(connection);
    QList<WebSocketConnection*>& sessionConnections = m_webSocketConnectionsBySession[sessionKey];
    sessionConnections.append(connection);
    if (sessionConnections.size() > kMaxEventStreamsPerSession) {
        // It stays in the set until its disconnection; nothing is written
        // to it after its close frame.
        WebSocketConnection* oldest = sessionConnections.takeFirst();
        oldest->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many event streams"));
    }
    updateStreamTargets(sessionKey);
    // Engine events reach the streams once the first client is in, after
    // the server's other listeners, the room names' watcher among them, have
    // taken in the change.
    Engine* engine = m_server->engine();
    RoomsDisplayNamesWatcher::instance(engine);
    connect(engine, &Engine::engineEvent, this, &WebSocketServer::onEngineEvent, Qt::UniqueConnection);
    connect(engine, &Engine::transactionCommitted, this, &WebSocketServer::onWritesCommitted, Qt::UniqueConnection);
    connect(engine, &Engine::transactionCommitFailed, this, &WebSocketServer::onWritesCommitFailed,
            Qt::UniqueConnection);
}

void WebSocketServer::onEngineEvent(const EngineEvent& engineEvent)
{
    if (m_webSocketConnections.isEmpty() || deferToCommit(engineEvent))
        return;
    EventDeliveries deliveriesByContext = deliveriesOf(engineEvent);
    if (deliveriesByContext.isEmpty())
        return;
    // Nothing overtakes an event that waits.
    if (m_server->engine()->hasUncommittedWrites() || !m_eventsAwaitingCommit.isEmpty()) {
        m_eventsAwaitingCommit.append(AwaitingEvent{std::move(deliveriesByContext), {}, false, Attachment()});
        return;
    }
    deliver(std::move(deliveriesByContext));
}

void WebSocketServer::updateStreamTargets(const UserSession* session)
{
    const auto connections = m_webSocketConnectionsBySession.constFind(session);
    if (connections == m_webSocketConnectionsBySession.cend()) {
        m_streamTargetsBySession.remove(session);
        return;
    }
    QHash<QObject*, StreamTargets> targetsByContext;
    for (const WebSocketConnection* connection : *connections) {
        targetsByContext[connection->socketContext()].append(
            StreamTarget{connection->webSocket(), connection->socket(), connection->outputAccount()});
    }
    m_streamTargetsBySession.insert(session, targetsByContext);
}

WebSocketServer::EventDeliveries WebSocketServer::deliveriesOf(const EngineEvent& engineEvent) const
{
    JsonEventCache cache(m_server->engine());
    EventDeliveries deliveriesByContext;
    for (auto session = m_webSocketConnectionsBySession.cbegin(); session != m_webSocketConnectionsBySession.cend();
         ++session) {
        // A session's streams all get its user's frames, and none once it
        // ends: its newest stream speaks for all of them.
        const JsonEventFrames frames = session->last()->eventFrames(engineEvent, &cache);
        if (frames.isEmpty())
            continue;
        const auto targets = m_streamTargetsBySession.constFind(session.key());
        if (targets == m_streamTargetsBySession.cend())
            continue;
        for (auto it = targets->cbegin(); it != targets->cend(); ++it)
            deliveriesByContext[it.key()].append(Delivery{frames, it.value()});
    }
    ++m_fanOutCounts.m_events;
    m_fanOutCounts.m_builds += cache.builds();
    if (!deliveriesByContext.isEmpty())
        ++m_fanOutCounts.m_deliveredEvents;
    for (const QList<Delivery>& deliveries : std::as_const(deliveriesByContext))
        m_fanOutCounts.m_deliveries += deliveries.size();
    return deliveriesByContext;
}

bool WebSocketServer::deferToCommit(const EngineEvent& engineEvent)
{
    const bool isMessageUpdate = engineEvent.type() == EngineEvent::Type::TextMessagesUpdated;
    const bool isAttachmentUpdate = engineEvent.type() == EngineEvent::Type::AttachmentUpdated;
    if ((!isMessageUpdate && !isAttachmentUpdate)
        || (!m_server->engine()->hasUncommittedWrites() && m_eventsAwaitingCommit.isEmpty()))
        return false;
    // A message that changes many times in one pass (a share adds its files
    // one by one) is written once, as the commit leaves it, not once more per
    // change with everything so far.
    QList<qint64> textMessageIds;
    Attachment readyAttachment;
    if (isAttachmentUpdate) {
        const Attachment& attachment = static_cast<const AttachmentUpdatedEngineEvent&>(engineEvent).attachment();
        readyAttachment = attachment;
        if (!(attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient))
            return false;
        // The message's own update shows its ready attachments too.
        if (!m_updatedTextMessageIdsAwaitingCommit.contains(attachment.textMessageId())
            && !m_readyTextMessageIdsAwaitingCommit.contains(attachment.textMessageId()))
            textMessageIds.append(attachment.textMessageId());
        m_readyTextMessageIdsAwaitingCommit.insert(attachment.textMessageId());
    } else {
        const auto& updated = static_cast<const TextMessagesUpdatedEngineEvent&>(engineEvent);
        for (const TextMessage& textMessage : updated.textMessages().textMessages()) {
            if (!m_updatedTextMessageIdsAwaitingCommit.contains(textMessage.textMessageId())) {
                m_updatedTextMessageIdsAwaitingCommit.insert(textMessage.textMessageId());
                textMessageIds.append(textMessage.textMessageId());
            }
        }
    }
    if (!textMessageIds.isEmpty())
        m_eventsAwaitingCommit.append(AwaitingEvent{{}, textMessageIds, isMessageUpdate, readyAttachment});
    return true;
}

WebSocketServer::EventDeliveries WebSocketServer::deliveriesAtCommit(const AwaitingEvent& event) const
{
    // The message is read as the commit left it.
    if (!event.m_isMessageUpdate)
        return deliveriesOf(AttachmentUpdatedEngineEvent(event.m_readyAttachment, Attachment()));
    // A message gone meanwhile has its deletion told.
    TextMessageEngine* textMessageEngine = m_server->engine()->textMessageEngine();
    TextMessageSet textMessages;
    for (const qint64 textMessageId : event.m_textMessageIds) {
        const TextMessage textMessage = textMessageEngine->getTextMessageByTextMessageId(textMessageId);
        if (!textMessage.isNull())
            textMessages.insert(textMessage);
    }
    if (textMessages.textMessages().isEmpty())
        return {};
    return deliveriesOf(TextMessagesUpdatedEngineEvent(textMessages, textMessages));
}

void WebSocketServer::onWritesCommitted()
{
    m_updatedTextMessageIdsAwaitingCommit.clear();
    m_readyTextMessageIdsAwaitingCommit.clear();
    for (AwaitingEvent& event : std::exchange(m_eventsAwaitingCommit, {}))
        deliver(event.m_textMessageIds.isEmpty() ? std::move(event.m_deliveries) : deliveriesAtCommit(event));
}

void WebSocketServer::onWritesCommitFailed()
{
    m_updatedTextMessageIdsAwaitingCommit.clear();
    m_readyTextMessageIdsAwaitingCommit.clear();
    if (!m_eventsAwaitingCommit.isEmpty()) {
        // The changes are rolled back: the streams never hear of them.
        qWarning() << "The writes of" << m_eventsAwaitingCommit.size()
                   << "event stream notifications were not committed: dropped.";
        m_eventsAwaitingCommit.clear();
    }
}

void WebSocketServer::closeAfterWaitingEvents(WebSocketConnection* connection)
{
    // Behind the notifications that wait for the commit: this server's own
    // handler of the outcome, connected earlier, sends or drops them first.
    if (m_eventsAwaitingCommit.isEmpty())
        connection->closeWebSocket();
    else
        m_server->engine()->runAfterCommit(connection, [connection] { connection->closeWebSocket(); });
}

void WebSocketServer::deliver(EventDeliveries deliveriesByContext)
{
    // Built on the main thread, written on the sockets' threads: one queued
    // call per thread and event, so every stream keeps the order of the
    // changes. (A thread that falls behind gathers the changes of all the
    // events queued to it and writes them to each socket at once.)
    for (auto it = deliveriesByContext.begin(); it != deliveriesByContext.end(); ++it) {
        QMetaObject::invokeMethod(it.key(), [context = it.key(), deliveries = std::move(it.value())] {
            for (const Delivery& delivery : deliveries) {
                for (const StreamTarget& target : delivery.m_targets) {
                    // A WebSocket gone meanwhile took its socket with it.
                    if (!target.m_webSocket.isNull())
                        gatherFrames(context, target.m_webSocket, target.m_socket, delivery.m_frames,
                                     target.m_account);
                }
            }
        });
    }
}

} // namespace http_request_processor_impl
