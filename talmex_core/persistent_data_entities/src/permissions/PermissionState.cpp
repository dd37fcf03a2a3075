/*
 * Maps the three PermissionState values to names and back through one EnumTable entry list, from
 * which fromInt, name and allValues are all derived.
 */
#include "permissions/PermissionState.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<PermissionState::Value> kPermissionStateEntries[] = {
    {PermissionState::Denied, "Denied"},
    {PermissionState::Granted, "Granted"},
    {PermissionState::Inherited, "Inherited"},
};
// Inherited is the rules' fallback value, given with the text used for unexpected numbers.
constexpr EnumRules<PermissionState::Value> kPermissionStateRules{
    kPermissionStateEntries, PermissionState::Inherited, "Unexpected intValue:"};
} // namespace

PermissionState PermissionState::fromInt(int intValue)
{
    return enumFromInt(kPermissionStateRules, intValue);
}

const QList<PermissionState>& PermissionState::allValues()
{
    static const QList<PermissionState> values = enumAllValues<PermissionState>(kPermissionStateRules);
    return values;
}

QString PermissionState::name() const
{
    return enumName(kPermissionStateRules, m_value);
}
