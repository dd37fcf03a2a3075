/*
 * Converts codec numbers to VideoCodingFormat values and names through one table given to the
 * shared enum helpers, with Undefined as the fallback.
 */
#include "video/VideoCodingFormat.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<VideoCodingFormat::Value> kVideoCodingFormatEntries[] = {
    {VideoCodingFormat::Undefined, "Undefined"},
    {VideoCodingFormat::H264, "H264"},
    {VideoCodingFormat::H265, "H265"},
    {VideoCodingFormat::VP9, "VP9"},
};
// These rules also pass a second message text, which the other enum tables in this document do
// not.
constexpr EnumRules<VideoCodingFormat::Value> kVideoCodingFormatRules{
    kVideoCodingFormatEntries, VideoCodingFormat::Undefined, "Unexpected intValue:", "Unhandled case:"};
} // namespace

VideoCodingFormat VideoCodingFormat::fromInt(int intValue)
{
    return enumFromInt(kVideoCodingFormatRules, intValue);
}

QString VideoCodingFormat::name() const
{
    return enumName(kVideoCodingFormatRules, m_value);
}
