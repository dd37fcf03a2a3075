#include "text_message/TextMessageType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<TextMessageType::Value> kEntries[] = {
    {TextMessageType::Regular, "Regular"},
    {TextMessageType::Issue, "Issue"},
    {TextMessageType::Meeting, "Meeting"},
};
constexpr EnumRules<TextMessageType::Value> kRules{kEntries, TextMessageType::Regular, "Unexpected value:"};
} // namespace

TextMessageType TextMessageType::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString TextMessageType::name() const
{
    return enumName(kRules, m_value);
}
