#pragma once

#include <QObject>

class EngineEventHandler;
class ServerPropertyChangedEngineEvent;
class TalmexServer;

// Turns a change of a server setting into its protocol event: the basic
// permissions go to every logged-in client, the service settings to the
// administrators' clients, with every password in them blanked.
class ServerPropertyChangedEngineEventHandler : public QObject {
public:
    ServerPropertyChangedEngineEventHandler(TalmexServer* server, EngineEventHandler* parent);

    void handle(const ServerPropertyChangedEngineEvent& event);

private:
    TalmexServer* m_server;
};
