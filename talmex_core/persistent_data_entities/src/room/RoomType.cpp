/*
 * Converts room types to and from ints and names through one EnumRules table. The table pairs each
 * value with its name and also holds Private and a message prefix for the shared enum helpers.
 */
#include "room/RoomType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<RoomType::Value> kRoomTypeEntries[] = {
    {RoomType::Private, "Private"},
    {RoomType::Public, "Public"},
};
constexpr EnumRules<RoomType::Value> kRoomTypeRules{kRoomTypeEntries, RoomType::Private, "Unexpected value:"};
} // namespace

RoomType RoomType::fromInt(int intValue)
{
    return enumFromInt(kRoomTypeRules, intValue);
}

QString RoomType::name() const
{
    return enumName(kRoomTypeRules, m_value);
}
