#pragma once

#include "engine_events/EngineEvent.h"
#include "prime/ToStringBuilder.h"

#include <QList>

// The one printing rule of the events with a payload: the event's type name,
// then each label with its value as ToStringBuilder writes it. Entity values
// are passed as their toString() text.
namespace engine_event_printer {

inline void addFields(ToStringBuilder&) {}

template <typename Value, typename... Rest>
void addFields(ToStringBuilder& builder, const char* label, const Value& value, const Rest&... rest)
{
    builder.add(QLatin1String(label), value);
    addFields(builder, rest...);
}

template <typename... Fields>
QString print(EngineEvent::Type type, const Fields&... fields)
{
    ToStringBuilder builder(type.name());
    addFields(builder, fields...);
    return builder.toString();
}

} // namespace engine_event_printer
