#include "UdpDatagramProcessorHandler.h"

#include "TalmexServer.h"
#include "UdpDatagramProcessor.h"
#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/EngineEvent.h"
#include "room/UserToRoomRelationSet.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

UdpDatagramProcessorHandler::UdpDatagramProcessorHandler(UdpDatagramProcessor* processor, TalmexServer* server)
    : QObject(server)
    , m_processor(processor)
    , m_server(server)
{
    sendUserToRoomRelations();

    UserSessionPool* pool = server->userSessionPool();
    connect(pool, &UserSessionPool::userSessionCreated, this, [this](UserSession* session) {
        m_processor->createUdpConnection(session->userId(), session->userSessionId(), session->userSessionIdHash());
    });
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

    connect(server->engine(), &Engine::engineEvent, this, &UdpDatagramProcessorHandler::onEngineEvent);
}

void UdpDatagramProcessorHandler::onEngineEvent(const EngineEvent& event)
{
    // Only membership matters to the relay; room creation and deletion come
    // with the relation events of their members.
    const EngineEvent::Type type = event.type();
    if (type == EngineEvent::Type::UserToRoomRelationCreated || type == EngineEvent::Type::UserToRoomRelationUpdated
        || type == EngineEvent::Type::UserToRoomRelationDeleted)
        sendUserToRoomRelations();
}

void UdpDatagramProcessorHandler::sendUserToRoomRelations()
{
    m_processor->setUserToRoomRelations(m_server->engine()->userToRoomRelationEngine()->getAllUserToRoomRelations());
}
