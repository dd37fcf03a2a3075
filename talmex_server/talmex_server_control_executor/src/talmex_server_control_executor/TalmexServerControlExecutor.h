#pragma once

#include <QObject>

class Engine;
class HostPort;

// Cloud mode's link to the control server: keeps one TLS connection open
// (reconnecting after a random pause of 1 to 5 s), pings every 30 s and at
// every connection, answers the request for the server's initial
// information and creates or updates the administrator on command.
//
// The control server's certificate must chain to the certificates of the file
// "control_server_ca.pem" in the storage folder (the database file's folder);
// a certificate of that file itself may also be self-signed and name another
// host. Without that file the first certificate to complete a connection is
// trusted and saved as that file (trust on first use, logged with its
// SHA-256 fingerprint). A connection whose handshake does not finish in 15 s,
// or that brings no message for three ping periods, is closed and renewed.
class TalmexServerControlExecutor : public QObject {
    Q_OBJECT
public:
    static TalmexServerControlExecutor* create(Engine* engine, const HostPort& controlServerHostPort,
                                               const HostPort& listenHostPort, QObject* parent);

    virtual void start() = 0;

protected:
    explicit TalmexServerControlExecutor(QObject* parent) : QObject(parent) {}
};
