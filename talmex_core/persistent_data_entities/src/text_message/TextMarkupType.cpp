#include "text_message/TextMarkupType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<TextMarkupType::Value> kEntries[] = {
    {TextMarkupType::TextPlain, "TextPlain"},
    {TextMarkupType::TextHtml, "TextHtml"},
    {TextMarkupType::TextMarkdown, "TextMarkdown"},
    {TextMarkupType::TextCode, "TextCode"},
    {TextMarkupType::TextLatex, "TextLatex"},
};
constexpr EnumRules<TextMarkupType::Value> kRules{kEntries, TextMarkupType::TextPlain, "Unexpected value:"};
} // namespace

TextMarkupType TextMarkupType::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString TextMarkupType::name() const
{
    return enumName(kRules, m_value);
}
