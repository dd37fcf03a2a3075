#include "permissions/PermissionState.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<PermissionState::Value> kEntries[] = {
    {PermissionState::Denied, "Denied"},
    {PermissionState::Granted, "Granted"},
    {PermissionState::Inherited, "Inherited"},
};
constexpr EnumRules<PermissionState::Value> kRules{kEntries, PermissionState::Inherited, "Unexpected intValue:"};
} // namespace

PermissionState PermissionState::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

const QList<PermissionState>& PermissionState::allValues()
{
    static const QList<PermissionState> values = enumAllValues<PermissionState>(kRules);
    return values;
}

QString PermissionState::name() const
{
    return enumName(kRules, m_value);
}
