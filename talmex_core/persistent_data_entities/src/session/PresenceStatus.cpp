#include "session/PresenceStatus.h"

#include "enums/EnumTable.h"

namespace {
using V = PresenceStatus;
constexpr EnumEntry<V::Value> kEntries[] = {
    {V::Undefined, "Undefined"},     {V::Offline, "Offline"},   {V::Available, "Available"},
    {V::Away, "Away"},               {V::BusyWorking, "BusyWorking"}, {V::Sleeping, "Sleeping"},
    {V::BusyMeeting, "BusyMeeting"},
};
constexpr EnumRules<V::Value> kRules{kEntries, V::Undefined, "Unexpected intValue:", "Unhandled case:"};
} // namespace

PresenceStatus PresenceStatus::fromInt(int intValue)
{
    // 0 is in the table, so it gives Undefined without a log line.
    return enumFromInt(kRules, intValue);
}

QString PresenceStatus::name() const
{
    return enumName(kRules, m_value);
}
