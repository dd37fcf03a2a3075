#include "text_message/TextMessagePriority.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<TextMessagePriority::Value> kEntries[] = {
    {TextMessagePriority::Blocker, "Blocker"},
    {TextMessagePriority::Critical, "Critical"},
    {TextMessagePriority::High, "High"},
    {TextMessagePriority::Normal, "Normal"},
    {TextMessagePriority::Low, "Low"},
    {TextMessagePriority::Trivial, "Trivial"},
};
constexpr EnumRules<TextMessagePriority::Value> kRules{kEntries, TextMessagePriority::Normal, "Unexpected value:"};
} // namespace

TextMessagePriority TextMessagePriority::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString TextMessagePriority::name() const
{
    return enumName(kRules, m_value);
}
