// Load target for the HTTP kit: a TLS listener on 127.0.0.1 whose sockets go
// to an HttpServer (once their first bytes are there, as the server core
// hands them over) that answers every request with a small JSON body.
// Usage: http_json_server PORT. Prints "listening PORT" when ready. Driven by
// bench/http_bench.sh; its own main, not a Google Benchmark program.
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "HttpServer.h"
#include "prime/HostPort.h"
#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"
#include "tcp_listener/TcpListener.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{message}"));
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUInt()) : 0;
    const SslCertificate certificate = SslCertificateUtil::createSelfSignedCertificate();
    if (certificate.isNull())
        return 1;
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), port), certificate.certificate(),
                         certificate.privateKey());
    HttpServer server;
    QObject::connect(&listener, qOverload<QTcpSocket*>(&TcpListener::newConnection), &server,
                     [&server](QTcpSocket* socket) {
                         // As the server's web side does: a small answer must
                         // not wait for the client's delayed ACK.
                         socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                         QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                         auto handOver = std::make_shared<QMetaObject::Connection>();
                         *handOver = QObject::connect(socket, &QIODevice::readyRead, &server,
                                                      [&server, socket, handOver] {
                                                          QObject::disconnect(*handOver);
                                                          QObject::disconnect(socket, &QTcpSocket::disconnected,
                                                                              socket, &QObject::deleteLater);
                                                          server.handleIncomingConnection(socket);
                                                      });
                     });
    QObject::connect(&server, &HttpServer::httpRequest, [](HttpRequestContext* ctx) {
        ctx->httpResponse()->setContentType(QStringLiteral("application/json"));
        ctx->httpResponse()->setMessageBody(QByteArray("{\"ok\":true,\"id\":1234567890123,\"text\":\"hello\"}"));
    });
    std::printf("listening %u\n", unsigned(listener.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
