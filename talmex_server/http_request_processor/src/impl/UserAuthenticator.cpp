/*
 * Authenticates a web API request into the UserAuthResult its caller answers with. authenticate
 * runs the synchronous work under guarded, which turns a storage failure into a 500 result. The
 * work picks a road by the Authorization header. Bearer tokens and the session cookie go through a
 * live session or the SHA-1 digest of a web API access token. Basic credentials go through the
 * login throttle, then the local password or a remembered directory check. When the directory must
 * be asked, the synchronous result is dropped and done is called later from the asynchronous
 * check. Every accepted user is then checked for an active status and a forced password change.
 */
#include "impl/UserAuthenticator.h"

#include "DirectoryPasswordChecks.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LoginThrottle.h"
#include "NetworkMessageProcessor.h"
#include "PasswordCheck.h"
#include "TalmexServer.h"
#include "TalmexUserSessionIdCookie.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "impl/JsonResponse.h"
#include "misc/ByteArrayUtil.h"
#include "misc/DataLayerException.h"
#include "session/UserSession.h"
#include "session/UserSessionExpirer.h"
#include "session/UserSessionPool.h"
#include "web_api/WebApiAccessTokens.h"

#include <QCryptographicHash>
#include <QDebug>

#include <algorithm>
#include <cctype>

namespace http_request_processor_impl {

// A success carries the user and a session id, which is empty unless the call came through a live
// session.
UserAuthResult::UserAuthResult(const User& user, const QByteArray& userSessionId)
    : m_errorCode(Success), m_user(user), m_userSessionId(userSessionId)
{
}

UserAuthResult::UserAuthResult(ErrorCode errorCode, const QString& errorText)
    : m_errorCode(errorCode), m_errorText(errorText)
{
}

// Every enumerator returns a status here; only a value outside the enum reaches the log line and
// the 500 below.
HttpResponseStatusCode UserAuthResult::toHttpResponseStatusCode(ErrorCode errorCode)
{
    switch (errorCode) {
    case Unauthorized:
        return 401;
    case BadRequest:
        return 400;
    case Success:
        return 200;
    case StorageFailure:
        return 500;
    }
    qCritical() << "Unhandled case" << int(errorCode);
    return 500;
}

// A failure gets its own text, or the general text of its status from JsonResponse. A success
// writes 200 with an empty payload.
void UserAuthResult::writeTo(HttpResponse* response) const
{
    JsonResponse(toHttpResponseStatusCode(m_errorCode), m_errorText).writeTo(response);
}

QString UserAuthResult::toString() const
{
    // Only the session id's length is logged, not its bytes.
    return QStringLiteral("UserAuthResult(m_errorCode: %1, m_errorText: \"%2\", m_userId: %3, m_userSessionId: %4 bytes)")
        .arg(int(m_errorCode))
        .arg(m_errorText)
        .arg(m_user.userId())
        .arg(m_userSessionId.size());
}

UserAuthenticator::UserAuthenticator(TalmexServer* server, QObject* parent)
    : QObject(parent), m_server(server)
{
}

bool UserAuthenticator::splitAuthorizationHeader(const QString& header, QString* scheme, QString* credentials)
{
    // The scheme is a single word of letters, digits or underscores, and the text after the spaces
    // that follow it is the credentials. A header that holds only a scheme does not match.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\w+)\\s+([^\\r\\n]+)$"));
    const QRegularExpressionMatch match = pattern.match(header);
    if (!match.hasMatch())
        return false;
    *scheme = match.captured(1);
    *credentials = match.captured(2);
    return true;
}

namespace {

// The result of the work, or the storage failure that stopped it.
UserAuthResult guarded(const std::function<UserAuthResult()>& work)
{
    // Only DataLayerException is caught. It is logged, and the result carries the storage failure
    // text binary clients get, answered 500.
    try {
        return work();
    } catch (const DataLayerException& e) {
        qCritical().noquote() << "Web authentication failed:" << e.toString();
        return UserAuthResult(UserAuthResult::StorageFailure, NetworkMessageProcessor::storageFailureText());
    }
}

} // namespace

void UserAuthenticator::authenticate(const HttpRequest* request, QObject* context, const Done& done) const
{
    DirectoryCredentials credentials;
    const UserAuthResult result = guarded([&] { return authenticateUnguarded(request, &credentials); });
    // m_isSet is true only on the Basic road when the directory must be asked. The result above is
    // then a placeholder refusal and is not delivered.
    if (!credentials.m_isSet) {
        done(result);
        return;
    }
    // The check may outlive this authenticator: its answer needs only the
    // server.
    TalmexServer* server = m_server;
    // done is called once the directory answers, with resultOfDirectoryCheck guarded in the same
    // way, because it reads the user from storage.
    DirectoryPasswordChecks::instance(server)->check(
        credentials.m_userName, credentials.m_password, credentials.m_peerAddress, context,
        [server, done](const DirectoryPasswordChecks::Outcome& outcome) {
            done(guarded([&] { return resultOfDirectoryCheck(server, outcome.m_status, outcome.m_userId); }));
        });
}

UserAuthResult UserAuthenticator::authenticateUnguarded(const HttpRequest* request,
                                                        DirectoryCredentials* directoryCredentials) const
{
    // A non-empty Authorization header takes precedence: when one is sent, the cookie is never
    // read.
    const QString header = request->headers().value(QStringLiteral("Authorization"));
    if (!header.isEmpty()) {
        QString scheme;
        QString credentials;
        if (!splitAuthorizationHeader(header, &scheme, &credentials))
            return UserAuthResult(UserAuthResult::BadRequest, QStringLiteral("Malformed the Authorization HTTP-header value"));
        // Scheme names compare case-insensitively, so "bearer" and "BASIC" are both accepted.
        if (scheme.compare(QStringLiteral("Bearer"), Qt::CaseInsensitive) == 0)
            return authenticateByToken(credentials);
        if (scheme.compare(QStringLiteral("Basic"), Qt::CaseInsensitive) == 0) {
            return authenticateByPassword(credentials, request->peerAddress(), directoryCredentials);
        }
        return UserAuthResult(UserAuthResult::BadRequest, QStringLiteral("Unsupported Authorization scheme: ") + scheme);
    }
    const QByteArray userSessionId = TalmexUserSessionIdCookie::getFrom(request).userSessionId();
    if (userSessionId.isEmpty()) {
        return UserAuthResult(UserAuthResult::BadRequest,
                              QStringLiteral("The Authorization HTTP-header or TalmexUserSessionId cookie expected"));
    }
    // The cookie's bytes are hex-encoded so they can take the token road, access tokens included;
    // the source changes only the text of the refusal.
    return authenticateByToken(QString::fromLatin1(userSessionId.toHex()), TokenSource::Cookie);
}

// Odd lengths and any non-hex character are refused before ByteArrayUtil::fromHex runs: "0a1"
// fails on its length and "0g" on its letter.
bool UserAuthenticator::decodeToken(const QString& hexText, QByteArray* bytes)
{
    // Checked before the strict decoder sees it, which would log the refused
    // text: a mistyped token is still a credential.
    const bool isHex = hexText.size() % 2 == 0 && std::all_of(hexText.cbegin(), hexText.cend(), [](QChar c) {
        // The ASCII test comes first because std::isxdigit is defined only for values an unsigned
        // char can hold.
        return c.unicode() < 128 && std::isxdigit(c.unicode()) != 0;
    });
    return isHex && ByteArrayUtil::fromHex(hexText.toLatin1(), bytes);
}

UserAuthResult UserAuthenticator::authenticateByToken(const QString& hexText, TokenSource source) const
{
    QByteArray bytes;
    if (!decodeToken(hexText, &bytes))
        return UserAuthResult(UserAuthResult::BadRequest, QStringLiteral("The Bearer must be in hex format"));
    // A live session is looked up by the raw bytes first. Only when none holds them are the bytes
    // treated as an access token, which is looked up by its SHA-1 digest.
    if (UserSession* session = m_server->userSessionPool()->findByUserSessionId(bytes))
        return checkSession(session);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    // -1 means no stored token has this digest.
    const qint64 userId = m_server->engine()->serverPropertyEngine()->getWebApiAccessTokens().userIdByToken(digest);
    if (userId == -1 && source == TokenSource::Cookie) {
        // No Bearer was sent: the browser's session is what ended.
        return UserAuthResult(UserAuthResult::Unauthorized,
                              QStringLiteral("The session of the TalmexUserSessionId cookie has ended; please log in again"));
    }
    if (userId == -1)
        return UserAuthResult(UserAuthResult::Unauthorized, QStringLiteral("Wrong Bearer, please renew Web API Access Token"));
    // An access token has no session, so a success here carries an empty session id.
    return checkUser(userId, QByteArray());
}

UserAuthResult UserAuthenticator::checkSession(UserSession* session) const
{
    // A session whose user's status or credentials changed is ending: it
    // serves nothing more, though it lives on for a moment.
    if (session->isEnding())
        return UserAuthResult(UserAuthResult::Unauthorized, QStringLiteral("The session has ended"));
    // The web road takes the password only: the stored hash opens nothing
    // there, not even through a binary session.
    if (session->isOpenedWithStoredHash())
        return UserAuthResult(UserAuthResult::Unauthorized, QStringLiteral("The session was opened without the password"));
    // Each use through the web restarts the session's expiry timer, before its user is read.
    session->userSessionExpirer()->restart();
    return checkUser(session->userId(), session->userSessionId());
}

UserAuthResult UserAuthenticator::checkUser(qint64 userId, const QByteArray& userSessionId) const
{
    // A missing user and an inactive one both give 401; the first text names the id, the second
    // the user name.
    const User user = m_server->engine()->userEngine()->getUserByUserId(userId);
    if (user.isNull())
        return UserAuthResult(UserAuthResult::Unauthorized, EngineUtil::userNotFoundText(userId));
    if (user.status() != UserStatus::Active) {
        return UserAuthResult(UserAuthResult::Unauthorized,
                              QStringLiteral("User status must be active for user ") + user.userName());
    }
    return successUnlessPasswordMustChange(user, userSessionId);
}

UserAuthResult UserAuthenticator::successUnlessPasswordMustChange(const User& user, const QByteArray& userSessionId)
{
    // The web pages have no form for it: the change is made in a client of
    // the binary protocol.
    if (user.properties().m_isUserForcedToChangeItsPassword)
        return UserAuthResult(UserAuthResult::Unauthorized, passwordMustChangeText());
    // Success; the session id is empty unless it came from checkSession.
    return UserAuthResult(user, userSessionId);
}

QString UserAuthenticator::invalidCredentialsText()
{
    // This text answers a lockout, an unknown name, a wrong password and every kind of wrong
    // directory credentials alike, so the answer does not tell them apart.
    return QStringLiteral("The username or password is invalid.");
}

QString UserAuthenticator::passwordMustChangeText()
{
    return QStringLiteral("The password must first be changed from a desktop or mobile client.");
}

QString UserAuthenticator::directoryUserNameRefusedText()
{
    return QStringLiteral("The directory user's name is not a valid user name here, or a local account holds it");
}

QString UserAuthenticator::directoryUnavailableText()
{
    return QStringLiteral("The directory server could not check the password; try again later");
}

UserAuthResult UserAuthenticator::authenticateByPassword(const QString& credentials, const QHostAddress& peerAddress,
                                                         DirectoryCredentials* directoryCredentials) const
{
    // Bytes outside the Base64 alphabet are refused, not skipped: what they
    // would decode to is anyone's guess.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(credentials.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return UserAuthResult(UserAuthResult::BadRequest, QStringLiteral("Malformed the Authorization HTTP-header value"));
    // The name ends at the first ':'; the password may hold any number of
    // them.
    const qsizetype colon = decoded.decoded.indexOf(':');
    // Credentials without the colon are malformed, as a header that is
    // not Base64 is (the text is the one clients know).
    if (colon < 0)
        return UserAuthResult(UserAuthResult::BadRequest, QStringLiteral("Invalid authentication parameters"));
    // Both halves are read as UTF-8: "ann:a:b" gives the name "ann" and the password "a:b", and
    // ":x" gives an empty name.
    const QString userName = QString::fromUtf8(decoded.decoded.left(colon));
    const QString password = QString::fromUtf8(decoded.decoded.mid(colon + 1));
    // Basic credentials come with every call: the log-in throttle guards
    // them as it guards every other log-in road.
    LoginThrottle* throttle = m_server->loginThrottle();
    const UserAuthResult refused(UserAuthResult::Unauthorized, invalidCredentialsText());
    // A locked-out name and address are refused before any lookup or password check, and the
    // refusal records no new failure.
    if (throttle->isLockedOut(userName, peerAddress))
        return refused;
    UserEngine* userEngine = m_server->engine()->userEngine();
    const User user = userEngine->getUserByUserName(userName);
    // The user found by name is passed to isPasswordForDirectory whether or not it is null.
    if (isPasswordForDirectory(m_server, user)) {
        // The copy of the password the directory took last is not the
        // directory's word: a password changed or an entry removed there
        // must open nothing here.
        const qint64 userId = DirectoryPasswordChecks::instance(m_server)->rememberedUserId(userName, password);
        if (userId == -1) {
            *directoryCredentials = DirectoryCredentials{userName, password, peerAddress, true};
            return refused;
        }
        // A remembered match counts as a success for the throttle. The user is then read by the id
        // the check remembered, not taken from the lookup by name.
        throttle->recordSuccess(userName, peerAddress);
        return checkPasswordUser(userEngine->getUserByUserId(userId));
    }
    // An unknown name and a wrong password both record a failure and get the same refusal.
    if (user.isNull() || !isPasswordAccepted(m_server, user, password, PasswordForm::PasswordOnly)) {
        throttle->recordFailure(userName, peerAddress);
        return refused;
    }
    throttle->recordSuccess(userName, peerAddress);
    return checkPasswordUser(user);
}

UserAuthResult UserAuthenticator::checkPasswordUser(const User& user)
{
    // A user removed since the check gets the general refusal rather than a not-found text, as on
    // the Basic road.
    if (user.isNull())
        return UserAuthResult(UserAuthResult::Unauthorized, invalidCredentialsText());
    if (user.status() != UserStatus::Active) {
        return UserAuthResult(UserAuthResult::Unauthorized,
                              QStringLiteral("User status must be active for user \"") + user.userName() + QLatin1Char('"'));
    }
    return successUnlessPasswordMustChange(user, QByteArray());
}

UserAuthResult UserAuthenticator::resultOfDirectoryCheck(TalmexServer* server, LoginResponseStatus status, qint64 userId)
{
    // Success checks the user read by id again. Each kind of wrong credentials, duplicate
    // directory users included, gets the general refusal. An unsupported name gets its own text,
    // and every other status is told to try again later.
    switch (status.value()) {
    case LoginResponseStatus::Success:
        return checkPasswordUser(server->engine()->userEngine()->getUserByUserId(userId));
    case LoginResponseStatus::NoSuchUserError:
    case LoginResponseStatus::InvalidPasswordError:
    case LoginResponseStatus::DirectoryServerInvalidCredentialsError:
    case LoginResponseStatus::DirectoryServerDuplicateUsersError:
        return UserAuthResult(UserAuthResult::Unauthorized, invalidCredentialsText());
    case LoginResponseStatus::DirectoryServerUnsupportedUserNameError:
        return UserAuthResult(UserAuthResult::Unauthorized, directoryUserNameRefusedText());
    default:
        return UserAuthResult(UserAuthResult::Unauthorized, directoryUnavailableText());
    }
}

} // namespace http_request_processor_impl
