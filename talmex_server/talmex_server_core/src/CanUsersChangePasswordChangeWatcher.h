#pragma once

#include <QObject>

class EngineEvent;
class TalmexServer;

// When the basic right to change one's password is turned to Denied, clears
// the mark that forces users to change their password, on every marked user,
// so that nobody is held to a change it may no longer make. Runs inside the
// engine call that made the change. Main thread only.
class CanUsersChangePasswordChangeWatcher : public QObject {
public:
    explicit CanUsersChangePasswordChangeWatcher(TalmexServer* server);
    ~CanUsersChangePasswordChangeWatcher() override;

private:
    void onEngineEvent(const EngineEvent& event);

    TalmexServer* m_server;
};
