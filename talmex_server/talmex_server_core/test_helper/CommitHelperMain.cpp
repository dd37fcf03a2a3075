// A server for the tests of commit-gated sending: answers every ping with a
// pong after writing a record through the engine, and makes the rest of that
// event-loop pass slow. The test kills it right after an answer arrives and
// then looks for the record. Arguments: database file, certificate PEM file,
// private key PEM file. Prints the listening port on its first line.

#include "SslCertificateManager.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "engine/LocalDataItemEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "prime/HostPort.h"
#include "ssl_certificate/SslCertificate.h"
#include "storage_impl/StorageImpl.h"
#include "tcp_connection/TcpConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>

#include <cstdio>

namespace {

SslCertificate g_helperCertificate;

SslCertificate helperCertificate(QStringList*)
{
    return g_helperCertificate;
}

QByteArray readHelperFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s DATABASE CERTIFICATE_PEM KEY_PEM\n", argv[0]);
        return 2;
    }
    g_helperCertificate = SslCertificate(QSslCertificate(readHelperFile(args[2])),
                                         QSslKey(readHelperFile(args[3]), QSsl::Ec));
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(&helperCertificate);

    Engine* engine = new engine_impl::EngineImpl(new storage_impl::StorageImpl(args[1]), &app);
    const TalmexServerConfig config(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                    QFileInfo(args[1]).absolutePath() + QStringLiteral("/attachments"), 1800, 604800);
    auto* server = new TalmexServer(config, engine, &app);
    QObject::connect(server, &TalmexServer::networkMessage, &app,
                     [engine, &app](const client_server_protocol::NetworkMessage& message, TcpConnection* connection) {
                         if (message.type() != client_server_protocol::NetworkMessageType::PingRequest)
                             return;
                         const auto& ping = static_cast<const client_server_protocol::PingRequest&>(message);
                         engine->localDataItemEngine()->createTextMessagesReadTimestampsItems({ping.requestId()}, 1);
                         connection->sendToClient(client_server_protocol::PingResponse(
                             ping.requestId(), ping.clientTimestampUtcInMillis(), 0));
                         // The rest of the pass takes long: an answer that left
                         // before the commit would reach the client long before
                         // the record is safe.
                         QMetaObject::invokeMethod(&app, [] { QThread::msleep(1000); }, Qt::QueuedConnection);
                     });
    server->restartTcpUdpListeners();
    std::printf("%d\n", int(server->listenHostPort().port()));
    std::fflush(stdout);
    return app.exec();
}
