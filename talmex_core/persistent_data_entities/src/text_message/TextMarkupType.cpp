#include "text_message/TextMarkupType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<TextMarkupType::Value> kTextMarkupTypeEntries[] = {
    {TextMarkupType::TextPlain, "TextPlain"},
    {TextMarkupType::TextHtml, "TextHtml"},
    {TextMarkupType::TextMarkdown, "TextMarkdown"},
    {TextMarkupType::TextCode, "TextCode"},
    {TextMarkupType::TextLatex, "TextLatex"},
};
constexpr EnumRules<TextMarkupType::Value> kTextMarkupTypeRules{
    kTextMarkupTypeEntries, TextMarkupType::TextPlain, "Unexpected value:"};
} // namespace

TextMarkupType TextMarkupType::fromInt(int intValue)
{
    return enumFromInt(kTextMarkupTypeRules, intValue);
}

QString TextMarkupType::name() const
{
    return enumName(kTextMarkupTypeRules, m_value);
}
