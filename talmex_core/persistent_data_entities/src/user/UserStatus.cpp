/*
 * Maps account status numbers to names through a table given to the shared enum helpers, with
 * Suspended as the rules' fallback value. It also decides which status changes are allowed.
 */
#include "user/UserStatus.h"

#include "enums/EnumTable.h"

#include <QDebug>

namespace {
constexpr EnumEntry<UserStatus::Value> kUserStatusEntries[] = {
    {UserStatus::Active, "Active"},
    {UserStatus::Suspended, "Suspended"},
    {UserStatus::DeletionInProgress, "DeletionInProgress"},
};
constexpr EnumRules<UserStatus::Value> kUserStatusRules{
    kUserStatusEntries, UserStatus::Suspended, "Unexpected intValue:"};
} // namespace

UserStatus UserStatus::fromInt(int intValue)
{
    return enumFromInt(kUserStatusRules, intValue);
}

const QList<UserStatus>& UserStatus::allValues()
{
    static const QList<UserStatus> values = enumAllValues<UserStatus>(kUserStatusRules);
    return values;
}

QString UserStatus::name() const
{
    return enumName(kUserStatusRules, m_value);
}

bool UserStatus::isTransitionAllowed(UserStatus newValue) const
{
    // Moving to the same status always returns false, e.g. Active to Active. DeletionInProgress
    // can reach Active only by way of Suspended.
    switch (newValue.m_value) {
    case Active:
        return m_value == Suspended;
    case Suspended:
        return m_value == Active || m_value == DeletionInProgress;
    case DeletionInProgress:
        return m_value != DeletionInProgress;
    }
    // Reached only when newValue holds a number outside the three enum values, which no case of
    // the switch covers.
    qCritical() << "Unexpected newValue:" << int(newValue.m_value);
    return false;
}
