/*
 * Checks a log-in against the local user table and answers it with one synchronous done signal.
 * startAndDeleteLater looks the user up, matches the password in the form the client type allows,
 * refuses inactive accounts, and then finds or creates a session. failure builds the negative
 * responses shared by the other log-in code.
 */
#include "network_message_processor_impl/login/LoginViaLocalDatabaseRoutine.h"

#include "PasswordCheck.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "user/User.h"

#include <QDebug>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

LoginViaLocalDatabaseRoutine::LoginViaLocalDatabaseRoutine(const csp::LoginRequest& request, TalmexServer* server)
    : m_request(request), m_server(server)
{
}

csp::LoginResponse LoginViaLocalDatabaseRoutine::failure(const csp::LoginRequest& request,
                                                         LoginResponseStatus status, bool isCloudModeEnabled)
{
    // A failed log-in carries no session id and user id -1.
    return csp::LoginResponse(request.requestId(), status, QByteArray(), -1, isCloudModeEnabled);
}

void LoginViaLocalDatabaseRoutine::startAndDeleteLater()
{
    // Queued first, so each early return below is covered; the deletion happens only on the event
    // loop, after done has been emitted.
    deleteLater();
    const bool isCloud = m_server->config().isCloud();
    const User user = m_server->engine()->userEngine()->getUserByUserName(m_request.userName());
    if (user.isNull()) {
        Q_EMIT done(failure(m_request, LoginResponseStatus::NoSuchUserError, isCloud), nullptr);
        return;
    }
    // Web clients must send the password itself; other clients may instead send the stored hash.
    const PasswordForm form = m_request.clientType() == ClientType::Web ? PasswordForm::PasswordOnly
                                                                        : PasswordForm::PasswordOrStoredHash;
    const PasswordMatch match = matchPassword(m_server, user, m_request.password(), form);
    if (match == PasswordMatch::None) {
        Q_EMIT done(failure(m_request, LoginResponseStatus::InvalidPasswordError, isCloud), nullptr);
        return;
    }
    // Told only to one who knows the password: to anyone else a suspended
    // account looks like any other.
    if (user.status() != UserStatus::Active) {
        Q_EMIT done(failure(m_request, LoginResponseStatus::AccountIsNotActiveError, isCloud), nullptr);
        return;
    }
    UserSession* session = findOrCreateSession(user.userId());
    // The session records that it was opened with the stored hash rather than the password.
    if (match == PasswordMatch::StoredHash)
        session->markOpenedWithStoredHash();
    Q_EMIT done(csp::LoginResponse(m_request.requestId(), LoginResponseStatus::Success, session->userSessionId(),
                                   user.userId(), isCloud),
                session);
}

UserSession* LoginViaLocalDatabaseRoutine::findOrCreateSession(qint64 userId)
{
    UserSessionPool* pool = m_server->userSessionPool();
    const ClientType clientType = m_request.clientType();
    // A mobile device keeps its session across log-ins, unless that session
    // is ending (its user's password was just changed, say).
    if (clientType.isMobile()) {
        // Example: a phone logging in again with the same client type and device token gets its
        // earlier session back, id included, unless that session is ending.
        for (UserSession* session : pool->allByUserId(userId)) {
            if (!session->isEnding() && session->clientType() == clientType
                && session->clientDeviceToken() == m_request.clientDeviceToken()) {
                qDebug() << "UserSession found for" << clientType.name() << "mobile device";
                return session;
            }
        }
    }
    // Every other case, and each non-mobile log-in, gets a new session under a freshly generated
    // id.
    return pool->createUserSession(userId, generateUserSessionId(), clientType, m_request.clientDeviceToken(),
                                   QString(), QByteArray(), m_request.isClientSignedByProductionCertificate());
}

} // namespace network_message_processor_impl
