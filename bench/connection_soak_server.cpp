// Target of the connection soak (bench/connection_soak.sh): the server core
// over a database in STORAGE_DIR, listening on 127.0.0.1:PORT, answering every
// ping with a pong (the only request it serves). With ADMIN_CERT and ADMIN_KEY
// (PEM files) that pair is installed as the administrator's certificate
// before the server starts; else the server's own self-signed RSA-4096
// certificate is used. With --bare a listener of Qt's own TLS sockets
// (QSslSocket, one per connection, on the main thread) echoes what they get:
// the baseline of what a stock TLS socket alone costs. Prints "listening PORT" when ready. Its own main, not a
// Google Benchmark program.
// With --make-users N it only makes N users in the database of STORAGE_DIR
// ("soak<i>" with the password "soak<i>", for the soak client's --login) and
// ends; PORT is then ignored.
// Usage: connection_soak_server PORT STORAGE_DIR [ADMIN_CERT ADMIN_KEY] [--bare] [--make-users N]
#include "SslCertificateManager.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "options/ServerSslOptions.h"
#include "prime/HostPort.h"
#include "ssl_certificate/SslCertificate.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "tcp_connection/TcpConnection.h"
#include "user/User.h"
#include "user/UserProperties.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

#include <cstdio>

namespace {

QByteArray readSoakFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt's stock server socket for each connection, echoing what it gets.
class BareSslEchoListener : public QTcpServer {
public:
    BareSslEchoListener(const QSslCertificate& certificate, const QSslKey& privateKey, QObject* parent)
        : QTcpServer(parent)
        , m_configuration(QSslConfiguration::defaultConfiguration())
    {
        m_configuration.setLocalCertificate(certificate);
        m_configuration.setPrivateKey(privateKey);
        setListenBacklogSize(1024);
    }

protected:
    void incomingConnection(qintptr socketDescriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_configuration);
        socket->startServerEncryption();
        QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QSslConfiguration m_configuration;
};

// Makes the users soak0 .. soak<count - 1> that are not there yet, through
// the cache so that they are written in a few passes, and installs the
// administrator's certificate when one is given.
void makeSoakUsers(const QString& database, int count, const ServerSslOptions& sslOptions)
{
    auto* engine = new engine_impl::EngineImpl(newStorageCacheImpl(new storage_impl::StorageImpl(database), nullptr),
                                               nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("soak%1").arg(i);
        if (!engine->userEngine()->getUserByUserName(name).isNull())
            continue;
        UserProperties properties;
        properties.m_nickname = QStringLiteral("Soak user %1").arg(i);
        engine->userEngine()->createUser(User(engine->userEngine()->nextUserId(), name, User::hashPassword(name),
                                              UserStatus::Active, false, properties, now, now));
    }
    if (!sslOptions.isNull())
        engine->serverPropertyEngine()->setServerSslOptions(sslOptions);
    delete engine; // owns the cache and the storage; writes what is left
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool isBare = args.removeAll(QStringLiteral("--bare")) > 0;
    int usersToMake = -1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--make-users")); at > 0 && at + 1 < args.size()) {
        usersToMake = args[at + 1].toInt();
        args.remove(at, 2);
    }
    if (args.size() != 3 && args.size() != 5) {
        std::fprintf(stderr, "usage: %s PORT STORAGE_DIR [ADMIN_CERT ADMIN_KEY] [--bare]\n", argv[0]);
        return 2;
    }
    const quint16 port = quint16(args[1].toUInt());
    QDir().mkpath(args[2]);
    const QString database = QDir(args[2]).filePath(QStringLiteral("talmex_server_database_v9.db"));
    const ServerSslOptions adminSslOptions =
        args.size() == 5 ? ServerSslOptions(true, QString::fromUtf8(readSoakFile(args[3])),
                                            QString::fromUtf8(readSoakFile(args[4])), QString())
                         : ServerSslOptions();
    if (usersToMake >= 0) {
        makeSoakUsers(database, usersToMake, adminSslOptions);
        std::printf("users %d\n", usersToMake);
        return 0;
    }
    Engine* engine = new engine_impl::EngineImpl(new storage_impl::StorageImpl(database), &app);
    if (!adminSslOptions.isNull())
        engine->serverPropertyEngine()->setServerSslOptions(adminSslOptions);
    TalmexServerConfig config(HostPort(QStringLiteral("127.0.0.1"), port), false,
                              QDir(args[2]).filePath(QStringLiteral("attachments")), 1800, 604800);
    // Its connections only ping, all from one address.
    config.setLogInDeadlineMillis(0);
    config.setMaxAnonymousConnectionsPerAddress(0);
    auto* server = new TalmexServer(config, engine, &app);
    BareSslEchoListener* bareListener = nullptr;
    if (isBare) {
        const SslCertificate& certificate = server->sslCertificateManager()->sslCertificate();
        bareListener = new BareSslEchoListener(certificate.certificate(), certificate.privateKey(), &app);
        if (!bareListener->listen(QHostAddress(QStringLiteral("127.0.0.1")), port))
            return 1;
    } else {
        QObject::connect(server, &TalmexServer::networkMessage, &app,
                         [](const client_server_protocol::NetworkMessage& message, TcpConnection* connection) {
                             if (message.type() != client_server_protocol::NetworkMessageType::PingRequest)
                                 return;
                             const auto& ping = static_cast<const client_server_protocol::PingRequest&>(message);
                             connection->sendToClient(client_server_protocol::PingResponse(
                                 ping.requestId(), ping.clientTimestampUtcInMillis(), 0));
                         });
        server->restartTcpUdpListeners();
    }
    std::printf("listening %u\n", unsigned(isBare ? bareListener->serverPort() : server->listenHostPort().port()));
    std::fflush(stdout);
    return app.exec();
}
