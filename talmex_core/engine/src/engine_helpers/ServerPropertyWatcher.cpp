/*
 * Filters engine events down to server property changes of one type and re-emits each match as a
 * parameterless signal.
 */
#include "engine_helpers/ServerPropertyWatcher.h"

#include "engine/Engine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"

ServerPropertyWatcher::ServerPropertyWatcher(ServerPropertyType serverPropertyType, Engine* engine, QObject* parent)
    : QObject(parent), m_serverPropertyType(serverPropertyType)
{
    connect(engine, &Engine::engineEvent, this, &ServerPropertyWatcher::onEngineEvent);
}

void ServerPropertyWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    // The type test comes first, so the static_cast only ever sees a
    // ServerPropertyChangedEngineEvent.
    if (engineEvent.type() == EngineEvent::Type::ServerPropertyChanged
        && static_cast<const ServerPropertyChangedEngineEvent&>(engineEvent).serverProperty().type()
            == m_serverPropertyType)
        Q_EMIT serverPropertyChanged();
}
