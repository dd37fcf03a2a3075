#pragma once

#include <QObject>

class Engine;
class HostPort;

// Cloud mode's link to the control server: keeps one TLS connection open
// (reconnecting after a random pause of 1 to 5 s), pings every 30 s and at
// every connection, answers the request for the server's initial
// information and creates or updates the administrator on command.
//
// The control server's certificate is checked against the system roots, or,
// when the storage folder (the database file's folder) holds the file
// "control_server_ca.pem", against the certificates in that file only.
// Without that file a self-signed certificate (also one issued for another
// name) is accepted, and every connection logs a warning saying so.
class TalmexServerControlExecutor : public QObject {
    Q_OBJECT
public:
    static TalmexServerControlExecutor* create(Engine* engine, const HostPort& controlServerHostPort,
                                               const HostPort& listenHostPort, QObject* parent);

    virtual void start() = 0;

protected:
    explicit TalmexServerControlExecutor(QObject* parent) : QObject(parent) {}
};
