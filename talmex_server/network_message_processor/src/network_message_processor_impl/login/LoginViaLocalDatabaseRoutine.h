#pragma once

#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"

#include <QObject>

class TalmexServer;
class UserSession;

namespace network_message_processor_impl {

// Logs a user in against the local user table: the user must exist, be
// Active and give its password or the password's stored hash. A mobile
// client gets back the session of its device when it has one; every other
// log-in creates a session.
class LoginViaLocalDatabaseRoutine : public QObject {
    Q_OBJECT
public:
    LoginViaLocalDatabaseRoutine(const client_server_protocol::LoginRequest& request, TalmexServer* server);

    // Runs the whole log-in at once, emits done exactly once and schedules
    // the routine's deletion.
    void startAndDeleteLater();

    // The response of a failed log-in: the status, no session, user id -1.
    static client_server_protocol::LoginResponse failure(const client_server_protocol::LoginRequest& request,
                                                         LoginResponseStatus status, bool isCloudModeEnabled);

Q_SIGNALS:
    // The session is null unless the status is Success.
    void done(const client_server_protocol::LoginResponse& loginResponse, UserSession* userSessionOrNullptr);

private:
    UserSession* findOrCreateSession(qint64 userId);

    const client_server_protocol::LoginRequest m_request;
    TalmexServer* const m_server;
};

} // namespace network_message_processor_impl
