#pragma once

#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"

#include <QObject>

class DirectoryServerSession;
class EngineEvent;
class TalmexServer;
class UserSession;

namespace network_message_processor_impl {

// Logs a user in against the configured directory server: binds as the
// directory administrator, finds the user's entry by the user-name
// attribute, binds as that entry with the given password, writes the
// directory user into the local user table and hands over to the local
// routine, which checks that user and makes the session. Every failure on
// the way ends the log-in with one of the directory statuses.
class LoginViaDirectoryServerRoutine : public QObject {
    Q_OBJECT
public:
    // What the exchange is for, and so where it ends:
    // - LogIn: the local routine's answer, with its session;
    // - CheckPassword (credentials that come with every call): once the
    //   directory user is written, Success with the user's id and no session;
    // - FindEntry (whether the directory holds a name): after the search,
    //   Success (user id -1) when it found an entry, NoSuchUserError only
    //   when the search ended with success and found none (any other end is
    //   DirectoryServerUserSearchError); no user bind, and the password is
    //   not used.
    enum class Purpose { LogIn, CheckPassword, FindEntry };

    LoginViaDirectoryServerRoutine(const client_server_protocol::LoginRequest& request, TalmexServer* server,
                                   Purpose purpose = Purpose::LogIn);

    // Begins the exchange; done comes later, exactly once, and the routine
    // deletes itself afterwards.
    void start();

Q_SIGNALS:
    // The session is null unless the status is Success.
    void done(const client_server_protocol::LoginResponse& loginResponse, UserSession* userSessionOrNullptr);

private Q_SLOTS:
    void onDirectoryServerAdminSessionStateChanged();
    void onDirectoryServerUserSessionStateChanged();
    void onDirectoryServerUserSearchResultsStateChanged();
    void onEngineEvent(const EngineEvent& event);

private:
    // Ends the log-in when the session's connection or bind failed: the
    // directory is unavailable, or the bind refused with the given status.
    bool finishOnFailedBind(DirectoryServerSession* session, LoginResponseStatus refusedStatus);
    void searchUser();
    void finishWithStatus(LoginResponseStatus status);
    // Ends with Success, the user id and no session.
    void finishWithUserId(qint64 userId);

    const client_server_protocol::LoginRequest m_request;
    TalmexServer* const m_server;
    const Purpose m_purpose;
    DirectoryServerSession* m_adminSession = nullptr;
    DirectoryServerSession* m_userSession = nullptr;
    bool m_isFinished = false;
};

} // namespace network_message_processor_impl
