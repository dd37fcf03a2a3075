/*
 * Converts PresenceStatus values to and from ints and names through one entry table. The rules
 * carry two log prefixes for enumFromInt and enumName, with Undefined as the fallback.
 */
#include "session/PresenceStatus.h"

#include "enums/EnumTable.h"

namespace {
// 4 has no entry, so it is handled like any other value outside the table.
constexpr EnumEntry<PresenceStatus::Value> kPresenceStatusEntries[] = {
    {PresenceStatus::Undefined, "Undefined"}, {PresenceStatus::Offline, "Offline"},
    {PresenceStatus::Available, "Available"}, {PresenceStatus::Away, "Away"},
    {PresenceStatus::BusyWorking, "BusyWorking"}, {PresenceStatus::Sleeping, "Sleeping"},
    {PresenceStatus::BusyMeeting, "BusyMeeting"},
};
constexpr EnumRules<PresenceStatus::Value> kPresenceStatusRules{
    kPresenceStatusEntries, PresenceStatus::Undefined, "Unexpected intValue:", "Unhandled case:"};
} // namespace

PresenceStatus PresenceStatus::fromInt(int intValue)
{
    // 0 is in the table, so it gives Undefined without a log line.
    return enumFromInt(kPresenceStatusRules, intValue);
}

QString PresenceStatus::name() const
{
    return enumName(kPresenceStatusRules, m_value);
}
