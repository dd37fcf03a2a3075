#pragma once

#include "HttpResponseStatusCode.h"
#include "messages/LoginResponseStatus.h"
#include "user/User.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <functional>

class HttpRequest;
class HttpResponse;
class TalmexServer;
class UserSession;

namespace http_request_processor_impl {

// Who a web call comes from, or why it is refused.
class UserAuthResult {
public:
    enum ErrorCode {
        Unauthorized = 0,
        BadRequest = 1,
        Success = 2,
        // The storage refused a read the check needed: 500.
        StorageFailure = 3,
    };

    // Success; the session id is empty for Basic credentials and web API
    // tokens.
    UserAuthResult(const User& user, const QByteArray& userSessionId);
    UserAuthResult(ErrorCode errorCode, const QString& errorText);

    bool isSuccess() const { return m_errorCode == Success; }
    ErrorCode errorCode() const { return m_errorCode; }
    const QString& errorText() const { return m_errorText; }
    const User& user() const { return m_user; }
    const QByteArray& userSessionId() const { return m_userSessionId; }

    // 401, 400, 200 and 500; any other value 500 after "Unhandled case".
    static HttpResponseStatusCode toHttpResponseStatusCode(ErrorCode errorCode);
    // The JSON error answer of this result.
    void writeTo(HttpResponse* response) const;

    // Never the credentials.
    QString toString() const;

private:
    ErrorCode m_errorCode;
    QString m_errorText;
    User m_user;
    QByteArray m_userSessionId;
};

// Authenticates a web call by its "Authorization" header (Basic user name and
// password, or Bearer with the hex of a user-session id or of a web API
// token) or, without that header, by the session cookie. A call through a
// session restarts the session's expiry. Logs no credentials.
//
// Basic credentials of a directory user (directory log-in on, the name
// unknown locally or a directory user's) are checked by the directory
// server, through the server's DirectoryPasswordChecks: a success it still
// remembers serves at once, else the result comes once the directory has
// answered.
class UserAuthenticator : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const UserAuthResult&)>;

    UserAuthenticator(TalmexServer* server, QObject* parent);

    // Calls done with the result: at once, or once the directory server has
    // checked the password; never once context is gone. The request lives
    // at least as long as context. done may also come after this
    // authenticator is gone.
    void authenticate(const HttpRequest* request, QObject* context, const Done& done) const;
    // Whether a call made through the session (a Bearer, the cookie, the
    // event stream) is served: the session is not ending, was opened with
    // the password (not the stored hash) and its user is Active and free to
    // use the web. Restarts the session's expiry when so.
    UserAuthResult checkSession(UserSession* session) const;

    // The one answer to credentials that do not open an account, whether the
    // name is unknown, the password wrong or the name locked out: none of
    // them tells which names exist.
    static QString invalidCredentialsText();
    // The refusal of every web call of a user who must change its password.
    static QString passwordMustChangeText();
    // Refuses a user (already found Active) that must first change its
    // password.
    static UserAuthResult successUnlessPasswordMustChange(const User& user, const QByteArray& userSessionId);
    // The scheme and the credentials of an Authorization header as
    // authentication reads them (any blanks around and between); false when
    // the header is malformed. Whoever keys calls by their credentials reads
    // them the same way, so that no spelling of one credential passes for
    // another's.
    static bool splitAuthorizationHeader(const QString& header, QString* scheme, QString* credentials);
    // A token's bytes from its hex text; false (and nothing logged) for a
    // text that is no even run of hex digits.
    static bool decodeToken(const QString& hexText, QByteArray* bytes);
    // The answers to Basic credentials that the directory server could not
    // judge: the entry's name cannot be a directory account's here (not a
    // valid user name, or a local account's), or the directory did not
    // answer.
    static QString directoryUserNameRefusedText();
    static QString directoryUnavailableText();

private:
    // Basic credentials that the directory server is to check.
    struct DirectoryCredentials {
        QString m_userName;
        QString m_password;
        QHostAddress m_peerAddress;
        bool m_isSet = false;
    };

    // The result, unless *directoryCredentials is set on return: then the
    // directory server must check them first.
    UserAuthResult authenticateUnguarded(const HttpRequest* request, DirectoryCredentials* directoryCredentials) const;
    // Where a token came from: a refusal names what the client sent.
    enum class TokenSource { Bearer, Cookie };
    UserAuthResult authenticateByToken(const QString& hexText, TokenSource source = TokenSource::Bearer) const;
    UserAuthResult authenticateByPassword(const QString& credentials, const QHostAddress& peerAddress,
                                          DirectoryCredentials* directoryCredentials) const;
    UserAuthResult checkUser(qint64 userId, const QByteArray& userSessionId) const;
    // A user that Basic credentials opened: Active, and free to use the web.
    static UserAuthResult checkPasswordUser(const User& user);
    static UserAuthResult resultOfDirectoryCheck(TalmexServer* server, LoginResponseStatus status, qint64 userId);

    TalmexServer* m_server;
};

} // namespace http_request_processor_impl
