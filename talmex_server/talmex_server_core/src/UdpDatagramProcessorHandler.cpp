/*
 * Mirrors server state into the UDP datagram processor. The constructor first gives it every
 * user-to-room relation. It then forwards per-session changes from the session pool and membership
 * changes from engine events. Each session lambda reads the session's current value when its
 * signal fires and passes it on, keyed by the session id. onEngineEvent turns room and relation
 * events into set, insert or remove calls on one room's member list. Every connection uses this
 * handler as its context object, so Qt drops the forwarding once the handler is destroyed.
 */
#include "UdpDatagramProcessorHandler.h"

#include "TalmexServer.h"
#include "UdpDatagramProcessor.h"
#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/EngineEvent.h"
#include "engine_events/RoomCreatedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/UserToRoomRelationCreatedEngineEvent.h"
#include "engine_events/UserToRoomRelationDeletedEngineEvent.h"
#include "room/UserToRoomRelationSet.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

UdpDatagramProcessorHandler::UdpDatagramProcessorHandler(UdpDatagramProcessor* processor, TalmexServer* server)
    : QObject(server)
    , m_processor(processor)
    , m_server(server)
{
    // The full snapshot is pushed before any signal is connected, so the incremental calls below
    // apply on top of a complete membership.
    m_processor->setUserToRoomRelations(server->engine()->userToRoomRelationEngine()->getAllUserToRoomRelations());

    UserSessionPool* pool = server->userSessionPool();
    // Creation is the only call that passes the user id and the id hash; every later call names
    // the session by its session id alone.
    connect(pool, &UserSessionPool::userSessionCreated, this, [this](UserSession* session) {
        m_processor->createUdpConnection(session->userId(), session->userSessionId(), session->userSessionIdHash());
    });
    // The lambda still reads the session's id, so the session object must be valid when this
    // signal is emitted.
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this, [this](UserSession* session) {
        m_processor->deleteUdpConnectionByUserSessionId(session->userSessionId());
    });
    connect(pool, &UserSessionPool::userSessionUserIntercomSummaryChanged, this, [this](UserSession* session) {
        m_processor->setUserIntercomSummary(session->userSessionId(), session->userIntercomSummary());
    });
    connect(pool, &UserSessionPool::userSessionClientSettingsChanged, this, [this](UserSession* session) {
        m_processor->setVoiceEchoEnabled(session->userSessionId(),
                                         session->userSessionSettings().isVoiceEchoEnabled());
    });
    connect(pool, &UserSessionPool::userSessionUdpCryptKeyChanged, this, [this](UserSession* session) {
        m_processor->setUdpCryptKey(session->userSessionId(), session->udpCryptKey());
    });

    // Engine events go through a member function rather than a lambda; only four event types reach
    // the processor.
    connect(server->engine(), &Engine::engineEvent, this, &UdpDatagramProcessorHandler::onEngineEvent);
}

void UdpDatagramProcessorHandler::onEngineEvent(const EngineEvent& event)
{
    // Only membership matters to the relay, and it gets each change as it
    // is, never the server's whole membership again. A room made with its
    // members brings no relation events: its members go with the room. An
    // updated relation keeps its member.
    switch (event.type().value()) {
    case EngineEvent::Type::RoomCreated: {
        const qint64 roomId = static_cast<const RoomCreatedEngineEvent&>(event).roomId();
        // The members come from the relation engine, not from the event: a room created with users
        // 3 and 7 gives setRoomMembers(roomId, {3, 7}).
        m_processor->setRoomMembers(roomId, m_server->engine()->userToRoomRelationEngine()->getUserIdsByRoomId(roomId));
        break;
    }
    case EngineEvent::Type::RoomDeleted:
        // An empty list clears the deleted room's membership in the processor.
        m_processor->setRoomMembers(static_cast<const RoomDeletedEngineEvent&>(event).roomId(), QList<qint64>());
        break;
    case EngineEvent::Type::UserToRoomRelationCreated: {
        const auto& created = static_cast<const UserToRoomRelationCreatedEngineEvent&>(event);
        m_processor->insertRoomMember(created.roomId(), created.userId());
        break;
    }
    case EngineEvent::Type::UserToRoomRelationDeleted: {
        const auto& deleted = static_cast<const UserToRoomRelationDeletedEngineEvent&>(event);
        m_processor->removeRoomMember(deleted.roomId(), deleted.userId());
        break;
    }
    // Every other event type, relation updates included, leaves the processor untouched.
    default:
        break;
    }
}
