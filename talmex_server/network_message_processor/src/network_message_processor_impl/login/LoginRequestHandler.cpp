/*
 * Drives a client's log-in from request to answer. start defers run to the event loop. run refuses
 * a gone or already bound connection, opens an attempt with the server's LoginThrottle and picks
 * the directory or the local-database routine, whose done signal lands in onLoginDone. There the
 * attempt is closed and its outcome recorded, a session that nothing would hold is discarded, and
 * on success the connection is bound to the session and sent its UDP key. endAttempt, also called
 * from the destructor, releases the throttle slot once.
 */
#include "network_message_processor_impl/login/LoginRequestHandler.h"

#include "LoginThrottle.h"
#include "PasswordCheck.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "network_message_processor_impl/login/LoginViaDirectoryServerRoutine.h"
#include "network_message_processor_impl/login/LoginViaLocalDatabaseRoutine.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "user/User.h"

#include <QTimer>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

LoginRequestHandler::~LoginRequestHandler()
{
    // Releases a throttle slot still held when the handler goes before its routine has answered.
    endAttempt();
}

void LoginRequestHandler::start()
{
    // A zero-delay single shot runs run on a later pass of the event loop, after start has
    // returned.
    QTimer::singleShot(0, this, &LoginRequestHandler::run);
}

void LoginRequestHandler::run()
{
    const bool isCloud = m_server->config().isCloud();
    TcpConnection* tcpConnection = connection();
    // A request that came over a connection which has since closed.
    if (!m_connectionId.isEmpty() && tcpConnection == nullptr) {
        // The client has gone: nobody would hold the session.
        finalize(nullptr);
        return;
    }
    if (tcpConnection != nullptr && !tcpConnection->userSessionId().isEmpty()) {
        // A connection keeps the session it is bound to; a session made
        // here could never be bound to it. Not logged: a client could
        // repeat it at will.
        finalize(new csp::LoginResponse(
            LoginViaLocalDatabaseRoutine::failure(m_request, LoginResponseStatus::UnknownError, isCloud)));
        return;
    }
    LoginThrottle* throttle = m_server->loginThrottle();
    m_attemptPeerAddress = peerAddress();
    // A false return means the user name or the peer is locked out; it is answered as a wrong
    // password.
    m_isAttemptBegun = throttle->beginAttempt(m_request.userName(), m_attemptPeerAddress);
    if (!m_isAttemptBegun) {
        finalize(new csp::LoginResponse(
            LoginViaLocalDatabaseRoutine::failure(m_request, LoginResponseStatus::InvalidPasswordError, isCloud)));
        return;
    }
    const User user = engine()->userEngine()->getUserByUserName(m_request.userName());
    // A user whose password belongs to the directory goes the directory way, which also ends in
    // the local routine when it succeeds.
    if (isPasswordForDirectory(m_server, user)) {
        auto* directoryRoutine = new LoginViaDirectoryServerRoutine(m_request, m_server);
        connect(directoryRoutine, &LoginViaDirectoryServerRoutine::done, this, &LoginRequestHandler::onLoginDone);
        directoryRoutine->start();
        return;
    }
    auto* routine = new LoginViaLocalDatabaseRoutine(m_request, m_server);
    connect(routine, &LoginViaLocalDatabaseRoutine::done, this, &LoginRequestHandler::onLoginDone);
    routine->startAndDeleteLater();
}

void LoginRequestHandler::onLoginDone(const csp::LoginResponse& response, UserSession* session)
{
    // Every answer from a routine closes the attempt, whichever branch follows.
    endAttempt();
    recordOutcome(response.status());
    TcpConnection* tcpConnection = connection();
    if (session != nullptr && tcpConnection != nullptr && !tcpConnection->userSessionId().isEmpty()) {
        // Log-ins sent together: an earlier one has bound the connection
        // while this one waited on the directory.
        if (!hasConnectionOrExpiry(session))
            session->deleteLater();
        finalize(new csp::LoginResponse(LoginViaLocalDatabaseRoutine::failure(
            m_request, LoginResponseStatus::UnknownError, m_server->config().isCloud())));
        return;
    }
    // Reached by a web log-in, which has no connection, or by one whose connection closed while
    // the routine ran.
    if (session != nullptr && tcpConnection == nullptr && !hasConnectionOrExpiry(session)) {
        // A session that no connection holds and no time-out ends would stay
        // for ever.
        qCritical() << "Log-in refused: its session would have neither a connection nor an expiry";
        session->deleteLater();
        finalize(new csp::LoginResponse(LoginViaLocalDatabaseRoutine::failure(
            m_request, LoginResponseStatus::UnknownError, m_server->config().isCloud())));
        return;
    }
    // The response goes to finalize before the binding, so the UDP key event below follows it.
    finalize(new csp::LoginResponse(response));
    if (tcpConnection == nullptr || session == nullptr)
        return;
    tcpConnection->setUserSessionId(session->userSessionId());
    if (!session->udpCryptKey().isEmpty())
        tcpConnection->sendToClient(csp::UdpCryptKeyChangedEvent(session->udpCryptKey()));
}

void LoginRequestHandler::endAttempt()
{
    if (!m_isAttemptBegun)
        return;
    m_isAttemptBegun = false;
    m_server->loginThrottle()->endAttempt(m_request.userName(), m_attemptPeerAddress);
}

void LoginRequestHandler::recordOutcome(LoginResponseStatus status) const
{
    LoginThrottle* throttle = m_server->loginThrottle();
    switch (status.value()) {
    case LoginResponseStatus::Success:
        throttle->recordSuccess(m_request.userName(), peerAddress());
        break;
    // Only statuses that judged the credentials count as failures against the throttle.
    case LoginResponseStatus::NoSuchUserError:
    case LoginResponseStatus::InvalidPasswordError:
    case LoginResponseStatus::DirectoryServerInvalidCredentialsError:
        throttle->recordFailure(m_request.userName(), peerAddress());
        break;
    default:
        // Not a guess of credentials: a suspended account, an unreachable
        // directory.
        break;
    }
}

bool LoginRequestHandler::hasConnectionOrExpiry(UserSession* session) const
{
    // A time-out of -1 for the client type is read as none, so such a session relies on its
    // connections alone.
    return !m_server->tcpConnectionPool()->allByUserSessionId(session->userSessionId()).isEmpty()
        || userSessionTimeoutMillis(session->clientType(), m_server->config()) != -1;
}

namespace {

const RequestHandlerTableEntry kLoginHandlers[] = {
    handlerEntry<LoginRequestHandler>(),
};

} // namespace

std::span<const RequestHandlerTableEntry> loginHandlers()
{
    return kLoginHandlers;
}

} // namespace network_message_processor_impl
