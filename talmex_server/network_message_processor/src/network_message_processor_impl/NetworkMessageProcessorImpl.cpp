#include "network_message_processor_impl/NetworkMessageProcessorImpl.h"

#include "ClientInputBounds.h"
#include "NetworkMessage.h"
#include "NetworkMessageProcessor.h"
#include "PeerRecordLimiter.h"
#include "RequestHandler.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "network_message_processor_impl/NetworkMessageProcessorStats.h"
#include "network_message_processor_impl/PermissionChecker.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "network_message_processor_impl/SessionRefusal.h"
#include "network_message_processor_impl/relays/InlineRelayHandlers.h"
#include "session/UserSession.h"
#include "session/UserSessionExpirer.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "user/User.h"
#include "misc/DataLayerException.h"

#include <QDebug>

namespace network_message_processor_impl {

namespace {

namespace csp = client_server_protocol;

void sendServerError(TcpConnection* connection, const QString& explanation)
{
    connection->sendToClient(csp::ServerErrorEvent(explanation));
}

void sendStorageFailureAnswer(TcpConnection* connection, const csp::NetworkMessage& message);

// The room an answer may take: a whole frame.
constexpr qint64 kAnswerRoom = csp::NetworkMessage::MaxFrameDataLength;

// Whether the room of the handler's answer is held in the output budget
// while it works. Before log-in, the handlers that answer later wait for a
// peer (the directory, the mail server), not for a thread pool; their
// answers are small, and their own throttles bound how many there are.
enum class AnswerRoom { Held, NotHeld };

// The room of the handler's answer counts against the output budget of the
// connection's user and address from the start of its work until it
// answers: an answer made later, on a thread pool, counts from there like
// one made at once, so that the requests the client pipelines meanwhile wait
// for room instead of all setting work going before any of it counts. The
// room is let go once the answer is made (and counts instead), and when the
// handler goes without one (a storage failure, its connection gone).
void holdRoomForAnswer(RequestHandler* handler, TcpConnection* connection)
{
    const std::shared_ptr<OutputBudget::Reservation> room = connection->reserveOutput(kAnswerRoom);
    if (room == nullptr)
        return;
    // After the connection's own receiver: the answer counts as made before
    // its room goes.
    QObject::connect(handler, &RequestHandler::responseCreated, connection, [room] { room->release(); });
    // Not through the connection, which may go first.
    QObject::connect(handler, &QObject::destroyed, [room] { room->release(); });
}

void startHandlerFor(RequestHandler* handler, const csp::NetworkMessage& message, TcpConnection* connection,
                     AnswerRoom answerRoom)
{
    QObject::connect(handler, &RequestHandler::responseCreated, connection, &TcpConnection::sendToClientWithDeletion);
    if (answerRoom == AnswerRoom::Held)
        holdRoomForAnswer(handler, connection);
    // A later step of the work (a timer, a queued call) that met a storage
    // failure ends the handler without its response: the request is answered
    // with the storage failure rather than left without an answer.
    QObject::connect(handler, &RequestHandler::storageFailed, connection,
                     [connection, handler] { sendStorageFailureAnswer(connection, handler->message()); });
    // A handler may answer after start() returns (a picture being decoded):
    // a peer that closed right after its request still gets that answer.
    connection->awaitAnswerFrom(handler);
    try {
        handler->start();
    } catch (const DataLayerException&) {
        // The handler, which never got to its end, goes; the message is
        // answered by the processing's own catch.
        handler->deleteLater();
        throw;
    }
}

// A read or write that failed anywhere in the processing of the message (the
// permission check too): the client still gets an answer (when the failure
// drops the pass, its connection is closed instead).
void answerStorageFailure(TcpConnection* connection, const csp::NetworkMessage& message, const DataLayerException& e)
{
    qCritical().noquote() << (message.isRequest() ? "Request" : "Message") << message.type().name()
                          << "failed:" << e.toString();
    sendStorageFailureAnswer(connection, message);
}

// A request is answered in its own response type, as its handler would have
// answered it: a client waits for the answer to its request id, which a
// server error event does not carry. A response type whose written form
// loses the error (an appended chunk's outcome, a list) would tell the client
// that nothing went wrong: the connection is closed instead, as when a pass's
// commit fails, and the client asks again once it is back.
void sendStorageFailureAnswer(TcpConnection* connection, const csp::NetworkMessage& message)
{
    const QSharedPointer<csp::Response> response =
        message.isRequest() ? csp::Response::createFailureResponse(static_cast<const csp::Request&>(message),
                                                                   csp::ResponseError(NetworkMessageProcessor::storageFailureText()))
                            : nullptr;
    if (response && !response->isErrorCarried()) {
        qCritical().noquote() << "The answer" << response->type().name()
                              << "cannot carry the storage failure: closed the connection.";
        connection->abort();
    } else if (response) {
        connection->sendToClient(*response);
    } else {
        sendServerError(connection, NetworkMessageProcessor::storageFailureText());
    }
}

void sendUnhandledCase(TcpConnection* connection, const csp::NetworkMessage& message)
{
    sendServerError(connection, QStringLiteral("Unhandled case: ") + QString::number(message.type().value()));
}

// How much of a client's message its refusals quote.
constexpr qsizetype kQuotedMessageLength = 1024;

// Answers a request with an error response naming the refusal, any other
// message with a server error event.
void refuse(TcpConnection* connection, const csp::NetworkMessage& message, const QString& text)
{
    if (message.isRequest()) {
        const QSharedPointer<csp::Response> response =
            csp::Response::createErrorResponse(static_cast<const csp::Request&>(message), csp::ResponseError(text));
        if (response) {
            connection->sendToClient(*response);
            return;
        }
    }
    sendServerError(connection, text);
}

} // namespace

NetworkMessageProcessorImpl::NetworkMessageProcessorImpl(TalmexServer* server, QObject* parent)
    : QObject(parent), m_server(server), m_stats(new NetworkMessageProcessorStats(this))
{
}

void NetworkMessageProcessorImpl::onNetworkMessage(const csp::NetworkMessage& message, TcpConnection* connection)
{
    // Every record the message causes, in every handler, is about the
    // connection's peer: cut and counted per connection.
    const PeerRecordLimiter::Scope peerScope(connection->peerRecordLimiter());
    m_stats->onProcessingStarted();
    try {
        process(message, connection);
    } catch (const DataLayerException& e) {
        answerStorageFailure(connection, message, e);
    }
    m_stats->onProcessingFinished(message.type());
}

void NetworkMessageProcessorImpl::process(const csp::NetworkMessage& message, TcpConnection* connection)
{
    // Whatever a client makes must fit the responses and events that carry
    // it, and no list may make one request run for seconds.
    if (const QString text = csp::clientInputBoundsRefusal(message); !text.isEmpty()) {
        qWarning().noquote() << text;
        refuse(connection, message, text);
        return;
    }

    // Pre-log-in requests pass without a session, also on a bound connection.
    if (RequestHandler* handler = createPreLoginRequestHandler(message, m_server, connection->id())) {
        startHandlerFor(handler, message, connection, AnswerRoom::NotHeld);
        return;
    }

    UserSession* session = m_server->userSessionPool()->findByUserSessionId(connection->userSessionId());
    if (session == nullptr) {
        // The message's text hides the credentials it carries.
        sendServerError(connection, QStringLiteral("You need to login first to perform this action: ")
                                        + PeerRecordLimiter::cut(message.toString(), kQuotedMessageLength));
        return;
    }
    const User user = m_server->engine()->userEngine()->getUserByUserId(session->userId());
    if (const QString refusal = sessionRefusal(session, user, message); !refusal.isEmpty()) {
        refuse(connection, message, refusal);
        return;
    }
    session->userSessionExpirer()->restart();

    const Permission permission = checkPermission(message, session->userId());
    if (!permission.isGranted()) {
        refuse(connection, message, permission.toString());
        return;
    }

    if (RequestHandler* handler = network_message_processor_impl::createRequestHandler(
            message, session->userId(), session->userSessionId(), m_server, connection->id())) {
        startHandlerFor(handler, message, connection, AnswerRoom::Held);
        return;
    }
    // Client broadcasts and commands are relayed by inline handlers; the
    // invitation requests have no handler and end here too.
    if (!message.isRequest() && handleInlineMessage(message, m_server, session, connection))
        return;
    sendUnhandledCase(connection, message);
}

Permission NetworkMessageProcessorImpl::checkPermission(const csp::NetworkMessage& message, qint64 userId) const
{
    const Permission permission = PermissionChecker(userId, m_server->engine()).checkPermission(message);
    if (!permission.isGranted()) {
        const User requester = m_server->engine()->userEngine()->getUserByUserId(userId);
        const QString reason = permission.reason().isEmpty() ? QStringLiteral("Not specified") : permission.reason();
        qWarning() << QStringLiteral("Permission denied, operation '%1', user '%2', denial reason: '%3'")
                          .arg(message.type().name(), requester.userName(), reason);
    }
    return permission;
}

RequestHandler* NetworkMessageProcessorImpl::createRequestHandler(const csp::NetworkMessage& message) const
{
    return createPreLoginRequestHandler(message, m_server, QByteArray());
}

RequestHandler* NetworkMessageProcessorImpl::createRequestHandler(const csp::NetworkMessage& message, qint64 userId,
                                                                  const QByteArray& userSessionId) const
{
    return network_message_processor_impl::createRequestHandler(message, userId, userSessionId, m_server,
                                                                QByteArray());
}

} // namespace network_message_processor_impl
