/*
 * Table-driven conversion between LocalDataItemDataType values, integers and names.
 */
#include "local_data/LocalDataItemDataType.h"

#include "enums/EnumTable.h"

namespace {
// One entry per Value; a new enumerator needs a row here to get its name.
constexpr EnumEntry<LocalDataItemDataType::Value> kLocalDataItemDataTypeEntries[] = {
    {LocalDataItemDataType::Undefined, "Undefined"},
    {LocalDataItemDataType::TextMessagesReadTimestamps, "TextMessagesReadTimestamps"},
    {LocalDataItemDataType::StorageCache, "StorageCache"},
    {LocalDataItemDataType::DirectorySuspendedUser, "DirectorySuspendedUser"},
    {LocalDataItemDataType::DirectoryDepartedUser, "DirectoryDepartedUser"},
};
// Undefined and the log prefix are the fallback value and message handed to enumFromInt and
// enumName with the table.
constexpr EnumRules<LocalDataItemDataType::Value> kLocalDataItemDataTypeRules{
    kLocalDataItemDataTypeEntries, LocalDataItemDataType::Undefined, "Unexpected value:"};
} // namespace

LocalDataItemDataType LocalDataItemDataType::fromInt(int intValue)
{
    return enumFromInt(kLocalDataItemDataTypeRules, intValue);
}

QString LocalDataItemDataType::name() const
{
    return enumName(kLocalDataItemDataTypeRules, m_value);
}
