/*
 * Maps priority numbers to names and back through one six-entry table and shared rules. fromInt
 * and name both read these rules.
 */
#include "text_message/TextMessagePriority.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<TextMessagePriority::Value> kTextMessagePriorityEntries[] = {
    {TextMessagePriority::Blocker, "Blocker"},
    {TextMessagePriority::Critical, "Critical"},
    {TextMessagePriority::High, "High"},
    {TextMessagePriority::Normal, "Normal"},
    {TextMessagePriority::Low, "Low"},
    {TextMessagePriority::Trivial, "Trivial"},
};
// Normal is the fallback these rules carry for a number missing from the table, such as the -1 of
// an absent stored key.
constexpr EnumRules<TextMessagePriority::Value> kTextMessagePriorityRules{
    kTextMessagePriorityEntries, TextMessagePriority::Normal, "Unexpected value:"};
} // namespace

TextMessagePriority TextMessagePriority::fromInt(int intValue)
{
    return enumFromInt(kTextMessagePriorityRules, intValue);
}

QString TextMessagePriority::name() const
{
    return enumName(kTextMessagePriorityRules, m_value);
}
