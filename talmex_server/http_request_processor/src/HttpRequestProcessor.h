#pragma once

#include <QObject>
#include <QTcpSocket>

class NetworkMessageProcessor;
class QTcpSocket;
class TalmexServer;

// The web interface's entry: takes over every socket the server recognised as
// HTTP, serves the JSON web API under "/api/v1/" (authenticated, one JSON
// request handler per call) and static pages for every other path. Main
// thread only.
class HttpRequestProcessor : public QObject {
    Q_OBJECT
public:
    // An empty webRootDir serves the compiled-in welcome page.
    static HttpRequestProcessor* create(TalmexServer* server, NetworkMessageProcessor* networkMessageProcessor,
                                        const QString& webRootDir, QObject* parent);

public Q_SLOTS:
    // Takes ownership of the socket (already handshaken, its first bytes
    // still unread).
    virtual void handleTcpSocket(QTcpSocket* tcpSocket) = 0;

public:
    // The folder of the part files of multipart uploads (the system's
    // temporary folder until set); for the uploads that start afterwards.
    virtual void setUploadFolder(const QString& folder) = 0;

protected:
    using QObject::QObject;
};
