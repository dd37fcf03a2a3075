/*
 * Watches engine events for a server property change that moves the users' change-password
 * permission to Denied, then clears the forced-password-change flag on every user that has it and
 * writes each such user back through the user engine, so nobody stays forced to do what the
 * permission now denies.
 */
#include "CanUsersChangePasswordChangeWatcher.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "permissions/GlobalPermissions.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QDateTime>

CanUsersChangePasswordChangeWatcher::CanUsersChangePasswordChangeWatcher(TalmexServer* server)
    : QObject(server), m_server(server)
{
    QObject::connect(m_server->engine(), &Engine::engineEvent, this,
                     &CanUsersChangePasswordChangeWatcher::onEngineEvent);
}

CanUsersChangePasswordChangeWatcher::~CanUsersChangePasswordChangeWatcher() = default;

void CanUsersChangePasswordChangeWatcher::onEngineEvent(const EngineEvent& event)
{
    if (event.type().value() != EngineEvent::Type::ServerPropertyChanged)
        return;
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    const PermissionState now = changed.serverProperty().toBasicGlobalPermissions().m_canChangePassword;
    const PermissionState old = changed.oldServerProperty().toBasicGlobalPermissions().m_canChangePassword;
    // Only a move into Denied acts: an unchanged state or a change to any state other than Denied
    // returns.
    if (now == old || !(now == PermissionState::Denied))
        return;
    UserEngine* userEngine = m_server->engine()->userEngine();
    const UserSet users = userEngine->getAllUsers();
    for (const User& user : users.users()) {
        if (!user.properties().m_isUserForcedToChangeItsPassword)
            continue;
        UserProperties properties = user.properties();
        properties.m_isUserForcedToChangeItsPassword = false;
        // The user is rebuilt with every field as it was except the cleared flag, and the last
        // argument set to the current time in milliseconds since the epoch.
        userEngine->updateUser(User(user.userId(), user.userName(), user.passwordHash(), user.status(),
                                    user.isAdmin(), properties, user.createdUtcMillis(),
                                    QDateTime::currentMSecsSinceEpoch()));
    }
}
