/*
 * Maps the three message kinds to names and back through one table. Regular is the fallback for a
 * number outside 0, 256 and 512.
 */
#include "text_message/TextMessageType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<TextMessageType::Value> kTextMessageTypeEntries[] = {
    {TextMessageType::Regular, "Regular"},
    {TextMessageType::Issue, "Issue"},
    {TextMessageType::Meeting, "Meeting"},
};
constexpr EnumRules<TextMessageType::Value> kTextMessageTypeRules{
    kTextMessageTypeEntries, TextMessageType::Regular, "Unexpected value:"};
} // namespace

TextMessageType TextMessageType::fromInt(int intValue)
{
    return enumFromInt(kTextMessageTypeRules, intValue);
}

QString TextMessageType::name() const
{
    return enumName(kTextMessageTypeRules, m_value);
}
