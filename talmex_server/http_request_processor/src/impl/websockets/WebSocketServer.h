#pragma once

#include "attachment/Attachment.h"
#include "misc/OutputBudget.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVarLengthArray>
#include <QSet>
#include <QObject>

#include <memory>
#include <utility>

class EngineEvent;
class QTcpSocket;
class QThread;
class QWebSocket;
class TalmexServer;
class UserSession;

namespace http_request_processor_impl {

class ClientFrameWatcher;
class UserAuthenticator;
class WebSocketConnection;
using JsonEventFrames = QVarLengthArray<QByteArray, 3>;

// The stream is one-way: clients send nothing the server reads, so frames and
// messages from them are kept small.
constexpr quint64 kMaxIncomingWebSocketFrameSize = 4096;
constexpr quint64 kMaxIncomingWebSocketMessageSize = 4096;
constexpr int kWebSocketHandshakeTimeoutMs = 10000;
// Event text that may wait for one client: a client that falls this far
// behind (it reads nothing, or answers its own flood of pings) is dropped; it
// opens the stream again and catches up through the API.
constexpr qint64 kMaxEventStreamBacklog = 8 * 1024 * 1024;
constexpr qint64 kEventStreamReadBufferSize = 64 * 1024;
// The threads that write to admitted clients' sockets, at most.
constexpr int kMaxWebSocketThreads = 4;
// Streams of one user session at most: one more closes the session's oldest
// stream (1008).
constexpr int kMaxEventStreamsPerSession = 100;

// Takes over the sockets the detector found opening the event stream (it
// listens on no port of its own), performs the opening handshake of each on a
// handshake of its own (so that the WebSocket that comes out is known to be
// the one built on that socket, whatever the socket's state and address),
// refuses requests from foreign pages and clients that send frames without a
// mask, admits the clients whose session
// cookie names a live user session and keeps one WebSocketConnection per
// admitted client. It hands every engine event to all
// its connections at once, so that a notification many members get is
// written once; the admitted clients' sockets then live on the server's
// socket threads, which frame, encrypt and write what the main thread built.
// An event leaves once the writes it reports are committed, and never when
// their commit fails.
class WebSocketServer : public QObject {
    Q_OBJECT
public:
    WebSocketServer(TalmexServer* server, const UserAuthenticator* userAuthenticator, QObject* parent);
    ~WebSocketServer() override;

    // The session named by the handshake's "TalmexUserSessionId" cookies,
    // when it passes the checks of every other web call; null otherwise.
    UserSession* authenticate(QWebSocket* webSocket) const;

    const QSet<WebSocketConnection*>& webSocketConnections() const { return m_webSocketConnections; }

    // What handing the engine events to the streams has cost the main thread
    // so far: the events, those that gave some stream a notification, the
    // users' notifications built for them and the deliveries queued to the
    // socket threads. An event costs a build per user and a delivery per
    // session and socket thread, however many streams the sessions have open.
    struct FanOutCounts {
        qint64 m_events = 0;
        qint64 m_deliveredEvents = 0;
        qint64 m_builds = 0;
        qint64 m_deliveries = 0;
    };
    const FanOutCounts& fanOutCounts() const { return m_fanOutCounts; }

    // Writes what the calling socket thread has gathered for its sockets so
    // far (a WebSocket about to close takes its notifications first).
    static void writeGatheredFrames();

public Q_SLOTS:
    // Performs the opening handshake on a socket of the detector.
    void takeOverSocket(QTcpSocket* socket);

private Q_SLOTS:
    void onEngineEvent(const EngineEvent& engineEvent);
    void onWritesCommitted();
    void onWritesCommitFailed();

private:
    // Where one stream's frames go: its WebSocket, the socket under it and
    // the stream's share of the output budget (or null).
    struct StreamTarget {
        QPointer<QWebSocket> m_webSocket;
        QTcpSocket* m_socket;
        std::shared_ptr<OutputBudget::Account> m_account;
    };
    using StreamTargets = QList<StreamTarget>;
    // The frames, in sending order, for the streams of one session on one
    // socket thread.
    struct Delivery {
        JsonEventFrames m_frames;
        StreamTargets m_targets;
    };
    // One event's deliveries, by the socket thread's context.
    using EventDeliveries = QHash<QObject*, QList<Delivery>>;
    // An event that waits for its commit: its deliveries, or the messages
    // whose update (or whose attachments' arrival) is built at the commit.
    struct AwaitingEvent {
        EventDeliveries m_deliveries;
        QList<qint64> m_textMessageIds;
        bool m_isMessageUpdate = false;
        // The attachment that stands for its message's ready ones.
        Attachment m_readyAttachment;
    };

    EventDeliveries deliveriesOf(const EngineEvent& engineEvent) const;
    // True when the event updates messages or makes an attachment ready
    // while writes wait for their commit: each message is then told of once,
    // at the commit, as it then is.
    bool deferToCommit(const EngineEvent& engineEvent);
    EventDeliveries deliveriesAtCommit(const AwaitingEvent& event) const;
    static void deliver(EventDeliveries deliveriesByContext);
    void updateStreamTargets(const UserSession* session);
    // Closes the stream of an ended session behind the notifications that
    // wait for their commit.
    void closeAfterWaitingEvents(WebSocketConnection* connection);

    struct SocketThread {
        QThread* m_thread;
        // Lives on the thread: the context of the calls queued to it.
        QObject* m_context;
    };

    // The WebSocket the handshake built on the socket.
    void onNewConnection(QWebSocket* webSocket, QTcpSocket* socket, ClientFrameWatcher* frameWatcher);

    TalmexServer* m_server;
    const UserAuthenticator* m_userAuthenticator;
    QSet<WebSocketConnection*> m_webSocketConnections;
    // The open streams of each session, oldest first.
    QHash<const UserSession*, QList<WebSocketConnection*>> m_webSocketConnectionsBySession;
    // The same streams as targets, by socket thread context, made again as
    // streams come and go: an event costs the main thread a delivery per
    // session and socket thread, however many streams the session has open.
    QHash<const UserSession*, QHash<QObject*, StreamTargets>> m_streamTargetsBySession;
    QList<SocketThread> m_socketThreads;
    int m_nextSocketThread = 0;
    mutable FanOutCounts m_fanOutCounts;
    // The events whose changes wait for their commit, in order: a client
    // never learns of a change that a failed commit or a crash takes back.
    QList<AwaitingEvent> m_eventsAwaitingCommit;
    // The messages whose updates, and those whose ready attachments, are
    // told of at the commit.
    QSet<qint64> m_updatedTextMessageIdsAwaitingCommit;
    QSet<qint64> m_readyTextMessageIdsAwaitingCommit;

};

} // namespace http_request_processor_impl
