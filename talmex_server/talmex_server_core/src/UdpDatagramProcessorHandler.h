#pragma once

#include <QObject>

class EngineEvent;
class TalmexServer;
class UdpDatagramProcessor;

// Keeps the UDP audio relay in step with the server: session creation and
// end, each session's key, intercom summary and voice echo, and the room
// membership. The values are read when the signal arrives, so the relay
// always gets the current ones. Information goes one way only. Main thread.
class UdpDatagramProcessorHandler : public QObject {
public:
    // The server is the parent. Hands the relay the membership at once.
    UdpDatagramProcessorHandler(UdpDatagramProcessor* processor, TalmexServer* server);

private:
    void onEngineEvent(const EngineEvent& event);

    UdpDatagramProcessor* m_processor;
    TalmexServer* m_server;
};
