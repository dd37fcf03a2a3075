/*
 * Connects this server to the control server and acts on what it sends. The executor owns a
 * ClientConnection that carries framed bytes, turns each incoming frame into a NetworkMessage and
 * re-emits it, and sends a ping on every connection and every ping interval. A
 * NetworkMessageProcessor listens to that signal. It answers info requests, logs error events and
 * creates or updates the administrator account. Every outgoing message passes through
 * sendMessageToServer, which serializes it with toByteArray.
 */
#include "talmex_server_control_executor_impl/TalmexServerControlExecutorImpl.h"

#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "talmex_server_control_executor_impl/ClientConnection.h"
#include "talmex_server_control_protocol/ControlMessages.h"
#include "user/User.h"
#include "user/UserProperties.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

TalmexServerControlExecutor* TalmexServerControlExecutor::create(Engine* engine, const HostPort& controlServerHostPort,
                                                                 const HostPort& listenHostPort, QObject* parent)
{
    return new talmex_server_control_executor_impl::TalmexServerControlExecutorImpl(engine, controlServerHostPort,
                                                                                    listenHostPort, parent);
}

namespace talmex_server_control_executor_impl {

namespace control = talmex_server_control_protocol;

TalmexServerControlExecutorImpl::TalmexServerControlExecutorImpl(Engine* engine, const HostPort& controlServerHostPort,
                                                                 const HostPort& listenHostPort, QObject* parent,
                                                                 int pingIntervalMillis)
    : TalmexServerControlExecutor(parent),
      m_engine(engine),
      m_connection(new ClientConnection(controlServerHostPort, caFilePath(engine), this)),
      m_listenHostPort(listenHostPort)
{
    // The processor is kept in no field. The executor, as its Qt parent, deletes it, and its own
    // constructor connects it to incomingMessage.
    new NetworkMessageProcessor(this);
    auto* pingTimer = new QTimer(this);
    // With the default 30000 ms interval the idle time-out below is 3 × 30000 = 90000 ms, the
    // connection's own default.
    pingTimer->setInterval(pingIntervalMillis);
    // The control server answers every ping: a connection that hears nothing
    // for three ping periods is dead or held by a peer that is not one.
    m_connection->setIdleTimeoutMillis(IdlePingPeriods * pingIntervalMillis);
    connect(m_connection, &ClientConnection::incomingMessage, this, &TalmexServerControlExecutorImpl::onIncomingMessage);
    connect(m_connection, &ClientConnection::connectedToServer, this,
            &TalmexServerControlExecutorImpl::onConnectedToServer);
    connect(pingTimer, &QTimer::timeout, this, &TalmexServerControlExecutorImpl::sendPingRequestToServer);
    // The ping timer runs from construction, whether or not start() has been called.
    pingTimer->start();
}

QString TalmexServerControlExecutorImpl::caFilePath(Engine* engine)
{
    // Example: a database file at data/talmex.db gives control_server_ca.pem in the absolute form
    // of data. absoluteDir resolves a relative database path against the current directory.
    return QFileInfo(engine->databaseFilePathName()).absoluteDir().filePath(QStringLiteral("control_server_ca.pem"));
}

void TalmexServerControlExecutorImpl::start()
{
    m_connection->start();
}

void TalmexServerControlExecutorImpl::sendMessageToServer(const control::NetworkMessage& message)
{
    m_connection->sendToServer(message.toByteArray());
}

void TalmexServerControlExecutorImpl::onIncomingMessage(const QByteArray& message)
{
    // createFromByteArray has already logged the exact cause: a short frame, an unknown type, an
    // unreadable ArgList or a wrong value layout. This line only adds a general note.
    const std::unique_ptr<control::NetworkMessage> networkMessage = control::NetworkMessage::createFromByteArray(message);
    if (!networkMessage) {
        qCritical() << "Cannot create Message from QByteArray";
        return;
    }
    // The message is destroyed when this function returns, so receivers must not keep the
    // reference. The processor lives in the same thread, so its dispatch runs inside this emit.
    Q_EMIT incomingMessage(*networkMessage);
}

void TalmexServerControlExecutorImpl::onConnectedToServer()
{
    sendPingRequestToServer();
}

void TalmexServerControlExecutorImpl::sendPingRequestToServer()
{
    // Each ping takes the next id from a process-wide counter and carries the local time in ms
    // since the epoch and this process id.
    sendMessageToServer(control::PingRequest(control::nextPingRequestId(), QDateTime::currentMSecsSinceEpoch(),
                                             QCoreApplication::applicationPid()));
}

NetworkMessageProcessor::NetworkMessageProcessor(TalmexServerControlExecutorImpl* executor)
    : QObject(executor), m_executor(executor)
{
    connect(executor, &TalmexServerControlExecutorImpl::incomingMessage, this, &NetworkMessageProcessor::dispatch);
}

void NetworkMessageProcessor::dispatch(const control::NetworkMessage& message)
{
    // Only four types are acted on. PingRequest, ServerInitialInfoResponse and any other type are
    // logged as unexpected. The static_casts rely on createFromByteArray having built the class
    // that matches the type.
    switch (message.type().value()) {
    case control::NetworkMessageType::ServerErrorEvent:
        qWarning().noquote() << static_cast<const control::ServerErrorEvent&>(message).explanation();
        return;
    case control::NetworkMessageType::PingResponse:
        // Nothing to do here: the frame has already restarted the connection's idle time-out.
        return;
    case control::NetworkMessageType::ServerInitialInfoRequest: {
        const auto& request = static_cast<const control::ServerInitialInfoRequest&>(message);
        const HostPort& listen = m_executor->listenHostPort();
        // The response echoes the request id and reports this process id, the working directory
        // and the listen address given at construction.
        m_executor->sendMessageToServer(control::ServerInitialInfoResponse(
            request.requestId(), QCoreApplication::applicationPid(), QDir::currentPath(), listen.host(), listen.port()));
        return;
    }
    case control::NetworkMessageType::CreateOrUpdateAdminAccountCommand:
        createOrUpdateAdminAccount(m_executor->engine(),
                                   static_cast<const control::CreateOrUpdateAdminAccountCommand&>(message));
        return;
    default:
        qCritical().noquote() << "Unexpected NetworkMessageType: " + QString::number(message.type().value());
        return;
    }
}

void NetworkMessageProcessor::createOrUpdateAdminAccount(Engine* engine,
                                                         const control::CreateOrUpdateAdminAccountCommand& command)
{
    UserEngine* userEngine = engine->userEngine();
    const User stored = userEngine->getUserByUserName(command.userName());
    if (stored.isNull()) {
        UserProperties properties;
        properties.m_nickname = QStringLiteral("Administrator");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Both times come from the local clock, not from the command. A repeat of the same command
        // therefore changes nothing unless its time is later than this moment.
        if (!userEngine->createUser(User(userEngine->nextUserId(), command.userName(), command.passwordHash(),
                                         UserStatus::Active, true, properties, now, now))) {
            qCritical().noquote() << "Admin account was not created: User name: " + command.userName();
            return;
        }
        qInfo().noquote() << "Admin account created: User name: " + command.userName();
        return;
    }
    if (!stored.isAdmin()) {
        // The command manages the administrator only; it must never take over
        // an ordinary account by setting its password.
        qWarning().noquote() << "Refused to change the password of user " + command.userName()
                                    + ": the user is not an administrator";
        return;
    }
    // Only a strictly newer command changes the hash. For example, stored 1000 with command 2000
    // gives an update stamped 2000, while a command at 1000 or earlier is ignored.
    if (stored.lastModifiedUtcMillis() < command.lastModifiedUtcMillis()) {
        // Every other field is copied from the stored user; only the hash and the modification
        // time change.
        userEngine->updateUser(User(stored.userId(), stored.userName(), command.passwordHash(), stored.status(),
                                    stored.isAdmin(), stored.properties(), stored.createdUtcMillis(),
                                    command.lastModifiedUtcMillis()));
    }
}

} // namespace talmex_server_control_executor_impl
