#pragma once

#include <QObject>

class EngineEvent;
class TalmexServer;

// Trims the intercom summaries of live sessions to what their users may
// still do whenever intercom rights may have changed: a user joined or left
// a room (a deleted room is left by all its members) or its membership
// changed, a room's own permissions changed, or the basic room permissions
// changed in one of their five intercom rights. Runs inside the engine call
// that made the change. Main thread only.
class UsersIntercomPermissionsChangeWatcher : public QObject {
public:
    explicit UsersIntercomPermissionsChangeWatcher(TalmexServer* server);
    ~UsersIntercomPermissionsChangeWatcher() override;

private:
    void onEngineEvent(const EngineEvent& event);

    TalmexServer* m_server;
};
