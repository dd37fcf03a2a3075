#pragma once

#include "RequestHandler.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"

#include <QHostAddress>

namespace network_message_processor_impl {

// Logs a client in on the next pass of the event loop, answers with the
// log-in response and, on a binary connection, binds the new session to the
// connection and then sends the session's UDP key. The web interface's
// log-in uses the same handler without a connection.
//
// A connection that is already logged in is refused (UnknownError): it
// cannot take a second session. Every attempt passes the server's
// LoginThrottle: a locked-out user name or peer address is answered
// InvalidPasswordError without a look at the password, and every outcome
// that judged the credentials is recorded with it; attempts still waiting
// for their outcome count against the limit, so log-ins sent together are
// throttled too. No session is left without a connection or an expiry: a
// log-in that ends after an earlier one bound the connection is refused.
class LoginRequestHandler : public RequestHandlerOf<client_server_protocol::LoginRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;
    ~LoginRequestHandler() override;

    void start() override;

private Q_SLOTS:
    void run();
    void onLoginDone(const client_server_protocol::LoginResponse& response, UserSession* session);

private:
    // The connection's peer; null without a connection.
    void recordOutcome(LoginResponseStatus status) const;
    bool hasConnectionOrExpiry(UserSession* session) const;
    // Ends the attempt begun with the throttle, once.
    void endAttempt();

    bool m_isAttemptBegun = false;
    // The peer the attempt was begun for: the connection may be gone when it ends.
    QHostAddress m_attemptPeerAddress;
};

} // namespace network_message_processor_impl
