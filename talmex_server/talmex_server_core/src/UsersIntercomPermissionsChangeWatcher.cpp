/*
 * Re-filters the intercom summaries of live sessions after engine events that can change intercom
 * rights. onEngineEvent first picks the affected sessions by event type. For relation events these
 * are the user's sessions; for a room update, the sessions found by that room's id. All sessions
 * are picked when a basic room permission set differs in its intercom rights. Each picked summary
 * goes through filterUserIntercomSummaryByPermissions and is stored only when the result differs.
 * Comparing only the five intercom fields keeps other server property changes from walking every
 * session.
 */
#include "UsersIntercomPermissionsChangeWatcher.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine_events/RoomUpdatedEngineEvent.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "engine_events/UserToRoomRelationCreatedEngineEvent.h"
#include "engine_events/UserToRoomRelationDeletedEngineEvent.h"
#include "engine_events/UserToRoomRelationUpdatedEngineEvent.h"
#include "intercom/UserIntercomSummary.h"
#include "permission_watchers/IntercomPermissionFilter.h"
#include "permissions/RoomPermissions.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

#include <array>

namespace {

// The intercom rights of a room permission set.
constexpr std::array<RoomPermissions::Field, 5> kIntercomRoomPermissionFields = {
    &RoomPermissions::m_canUseIntercom, &RoomPermissions::m_canIntercomListen, &RoomPermissions::m_canIntercomTalk,
    &RoomPermissions::m_canIntercomWatchVideo, &RoomPermissions::m_canIntercomStreamVideo};

// Compares through member pointers and returns false at the first intercom field that differs;
// fields outside the array are not compared, so sets differing only there count as equal.
bool haveEqualIntercomRights(const RoomPermissions& a, const RoomPermissions& b)
{
    for (const RoomPermissions::Field field : kIntercomRoomPermissionFields) {
        if (!(a.*field == b.*field))
            return false;
    }
    return true;
}

} // namespace

UsersIntercomPermissionsChangeWatcher::UsersIntercomPermissionsChangeWatcher(TalmexServer* server)
    : QObject(server), m_server(server)
{
    QObject::connect(m_server->engine(), &Engine::engineEvent, this,
                     &UsersIntercomPermissionsChangeWatcher::onEngineEvent);
}

UsersIntercomPermissionsChangeWatcher::~UsersIntercomPermissionsChangeWatcher() = default;

void UsersIntercomPermissionsChangeWatcher::onEngineEvent(const EngineEvent& event)
{
    UserSessionPool* pool = m_server->userSessionPool();
    QList<UserSession*> sessions;
    switch (event.type().value()) {
    case EngineEvent::Type::UserToRoomRelationCreated:
        // Only the sessions of the relation's user can be affected, whichever room it names.
        sessions = pool->allByUserId(static_cast<const UserToRoomRelationCreatedEngineEvent&>(event).userId());
        break;
    case EngineEvent::Type::UserToRoomRelationUpdated:
        sessions = pool->allByUserId(static_cast<const UserToRoomRelationUpdatedEngineEvent&>(event).userId());
        break;
    case EngineEvent::Type::UserToRoomRelationDeleted:
        // A user who leaves a room, or whose room is deleted, loses every
        // intercom right in it.
        sessions = pool->allByUserId(static_cast<const UserToRoomRelationDeletedEngineEvent&>(event).userId());
        break;
    case EngineEvent::Type::RoomUpdated:
        // The room's own permission layer may have changed: its members'
        // rights in it with it.
        sessions = pool->allByRoomIds({static_cast<const RoomUpdatedEngineEvent&>(event).roomId()});
        break;
    // The event is skipped only when both the public and the private basic sets are unchanged in
    // all five fields; a change in either one sends every session through the filter.
    case EngineEvent::Type::ServerPropertyChanged: {
        const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
        const ServerProperty& now = changed.serverProperty();
        const ServerProperty& old = changed.oldServerProperty();
        if (haveEqualIntercomRights(now.toBasicPublicRoomPermissions(), old.toBasicPublicRoomPermissions())
            && haveEqualIntercomRights(now.toBasicPrivateRoomPermissions(), old.toBasicPrivateRoomPermissions()))
            return;
        sessions = pool->all();
        break;
    }
    default:
        // Events of any other type return before the loop, so no session is touched.
        return;
    }
    Engine* engine = m_server->engine();
    for (UserSession* session : std::as_const(sessions)) {
        const UserIntercomSummary filtered =
            filterUserIntercomSummaryByPermissions(engine, session->userIntercomSummary());
        // Only a summary the filter changed is written back: a summary still within the user's
        // rights compares equal and gets no setter call.
        if (!(filtered == session->userIntercomSummary()))
            session->setUserIntercomSummary(filtered);
    }
}
