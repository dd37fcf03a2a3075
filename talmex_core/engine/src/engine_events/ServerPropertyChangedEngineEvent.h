/*
 * Event for a written server setting that keeps both the new property and the one stored before,
 * so listeners can filter on the new property's type or compare the two; toString prints both.
 */
#pragma once

#include "engine_events/EngineEvent.h"
#include "server_property/ServerProperty.h"

class ServerPropertyChangedEngineEvent : public EngineEvent {
public:
    ServerPropertyChangedEngineEvent(const ServerProperty& serverProperty, const ServerProperty& oldServerProperty)
        : EngineEvent(Type::ServerPropertyChanged), m_serverProperty(serverProperty), m_oldServerProperty(oldServerProperty)
    {
    }

    // As written.
    const ServerProperty& serverProperty() const { return m_serverProperty; }
    // As stored before; the null property when the setting had no row.
    const ServerProperty& oldServerProperty() const { return m_oldServerProperty; }

    QString toString() const override;

private:
    ServerProperty m_serverProperty;
    ServerProperty m_oldServerProperty;
};
