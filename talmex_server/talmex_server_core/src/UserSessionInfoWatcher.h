#pragma once

#include <QObject>

class TalmexServer;
class TcpConnection;
class UserSession;

// Keeps the session lists on every client of a user current: tells the
// user's connected clients, on the next pass of the event loop, when one of
// its sessions is created, changes its connection, or ends. Main thread only.
class UserSessionInfoWatcher : public QObject {
public:
    explicit UserSessionInfoWatcher(TalmexServer* server);
    ~UserSessionInfoWatcher() override;

private:
    void onUserSessionCreated(UserSession* session);
    void onUserSessionIdSet(TcpConnection* connection);
    void onUserSessionIsAboutToBeDestroyed(UserSession* session);
    void onLastConnectionForUserSessionIsAboutToBeDestroyed(UserSession* session);
    // Sends the session's current info, as created or updated, to its
    // user's clients when the session still exists by then.
    void scheduleInfoEvent(const QByteArray& userSessionId, bool isCreated);

    TalmexServer* m_server;
};
