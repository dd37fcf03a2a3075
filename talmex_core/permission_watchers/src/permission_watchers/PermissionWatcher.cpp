/*
 * Keeps the base watcher's answer current. The constructor links the engine's events to a virtual
 * handler. Each event recomputes the answer through determinePermission and signals only when the
 * result differs. It also holds helpers that look up the requester's administrator and moderator
 * status.
 */
#include "permission_watchers/PermissionWatcher.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/EngineEvent.h"
#include "engine_impl/EngineLog.h"
#include "room/UserToRoomRelation.h"
#include "user/User.h"

// Starts denied with an empty reason until the concrete watcher computes its first answer.
PermissionWatcher::PermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent)
    : QObject(parent), m_requesterUserId(requesterUserId), m_engine(engine), m_permission(Permission::denied())
{
    // Through the virtual function, so that an override receives the events.
    connect(engine, &Engine::engineEvent, this, &PermissionWatcher::onEngineEvent);
}

Permission PermissionWatcher::determinePermission() const
{
    engine_impl::log::critical() << "Implement me in subclass";
    return Permission::denied();
}

void PermissionWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    // The kind of event is ignored, so any engine change recomputes the answer.
    Q_UNUSED(engineEvent)
    updatePermission();
}

bool PermissionWatcher::isActiveAdmin(const User& user) const
{
    return !user.isNull() && user.isAdmin() && user.status() == UserStatus::Active;
}

bool PermissionWatcher::isRequesterActiveAdmin() const
{
    // Reads the user on every call, and a null user answers false.
    return isActiveAdmin(m_engine->userEngine()->getUserByUserId(m_requesterUserId));
}

bool PermissionWatcher::isRoomModerator(qint64 roomId) const
{
    const UserToRoomRelation relation =
        m_engine->userToRoomRelationEngine()->getUserToRoomRelation(m_requesterUserId, roomId);
    if (relation.isNull()) {
        engine_impl::log::critical() << EngineUtil::userToRoomRelationNotFoundText(m_requesterUserId, roomId);
        return false;
    }
    return relation.properties().m_isModerator;
}

void PermissionWatcher::updatePermission()
{
    const Permission permission = determinePermission();
    // Compares grant and reason together, so an identical answer emits nothing.
    if (permission == m_permission)
        return;
    m_permission = permission;
    // Emitted last, with nothing touched afterwards.
    Q_EMIT changed();
}
