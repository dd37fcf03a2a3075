/*
 * Handles a server-setting change by its type. For the three basic permission sets it reads the
 * current value back from the property engine and sends it to every connection that
 * TcpConnectionFinder::all returns. The SSL, push-notification, directory and SMTP options go only
 * to the connections of users whose administrator flag is set. Other property types send nothing.
 */
#include "ServerPropertyChangedEngineEventHandler.h"

#include "EngineEventHandler.h"
#include "TalmexServer.h"
#include "TcpConnectionFinder.h"
#include "tcp_connection/TcpConnectionList.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "messages/ChangeEventMessages.h"
#include "user/UserSet.h"

namespace {

// The administrators are looked up among all users on each call, so someone made an administrator
// a moment ago is included. Every connection of each administrator receives the event.
TcpConnectionList connectionsOfAdministrators(TalmexServer* server)
{
    const UserSet administrators = server->engine()->userEngine()->getAllUsers().filterByIsAdmin(true);
    return TcpConnectionFinder(server).allByUserIds(administrators.userIds().values());
}

} // namespace

ServerPropertyChangedEngineEventHandler::ServerPropertyChangedEngineEventHandler(TalmexServer* server,
                                                                                 EngineEventHandler* parent)
    : QObject(parent), m_server(server)
{
}

void ServerPropertyChangedEngineEventHandler::handle(const ServerPropertyChangedEngineEvent& event)
{
    using namespace client_server_protocol;
    ServerPropertyEngine* properties = m_server->engine()->serverPropertyEngine();
    switch (event.serverProperty().type().value()) {
    case ServerPropertyType::BasicGlobalPermissions:
        TcpConnectionFinder(m_server).all().sendToClients(
            BasicGlobalPermissionsChangedEvent(properties->getBasicGlobalPermissions()));
        break;
    case ServerPropertyType::BasicPublicRoomPermissions:
        TcpConnectionFinder(m_server).all().sendToClients(
            BasicPublicRoomPermissionsChangedEvent(properties->getBasicPublicRoomPermissions()));
        break;
    case ServerPropertyType::BasicPrivateRoomPermissions:
        TcpConnectionFinder(m_server).all().sendToClients(
            BasicPrivateRoomPermissionsChangedEvent(properties->getBasicPrivateRoomPermissions()));
        break;
    case ServerPropertyType::ServerSslOptions:
        connectionsOfAdministrators(m_server).sendToClients(
            ServerSslOptionsChangedEvent::withPasswordBlanked(properties->getServerSslOptions()));
        break;
    case ServerPropertyType::PushNotificationOptions:
        connectionsOfAdministrators(m_server).sendToClients(
            PushNotificationOptionsChangedEvent(properties->getPushNotificationOptions()));
        break;
    case ServerPropertyType::DirectoryServerOptions:
        connectionsOfAdministrators(m_server).sendToClients(
            DirectoryServerOptionsChangedEvent::withPasswordBlanked(properties->getDirectoryServerOptions()));
        break;
    case ServerPropertyType::SmtpServerOptions:
        // The password stays on the server, as with the other service settings.
        connectionsOfAdministrators(m_server).sendToClients(
            SmtpServerOptionsChangedEvent::withPasswordBlanked(event.serverProperty().toSmtpServerOptions()));
        break;
    // Changes to any other property are not announced to clients.
    default:
        break;
    }
}
