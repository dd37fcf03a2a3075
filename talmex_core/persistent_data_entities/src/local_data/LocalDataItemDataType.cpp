#include "local_data/LocalDataItemDataType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<LocalDataItemDataType::Value> kEntries[] = {
    {LocalDataItemDataType::Undefined, "Undefined"},
    {LocalDataItemDataType::TextMessagesReadTimestamps, "TextMessagesReadTimestamps"},
    {LocalDataItemDataType::StorageCache, "StorageCache"},
};
constexpr EnumRules<LocalDataItemDataType::Value> kRules{kEntries, LocalDataItemDataType::Undefined, "Unexpected value:"};
} // namespace

LocalDataItemDataType LocalDataItemDataType::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString LocalDataItemDataType::name() const
{
    return enumName(kRules, m_value);
}
