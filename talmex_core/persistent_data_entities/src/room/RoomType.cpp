#include "room/RoomType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<RoomType::Value> kEntries[] = {
    {RoomType::Private, "Private"},
    {RoomType::Public, "Public"},
};
constexpr EnumRules<RoomType::Value> kRules{kEntries, RoomType::Private, "Unexpected value:"};
} // namespace

RoomType RoomType::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString RoomType::name() const
{
    return enumName(kRules, m_value);
}
