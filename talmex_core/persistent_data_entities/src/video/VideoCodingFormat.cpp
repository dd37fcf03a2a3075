#include "video/VideoCodingFormat.h"

#include "enums/EnumTable.h"

namespace {
using V = VideoCodingFormat;
constexpr EnumEntry<V::Value> kEntries[] = {
    {V::Undefined, "Undefined"},
    {V::H264, "H264"},
    {V::H265, "H265"},
    {V::VP9, "VP9"},
};
constexpr EnumRules<V::Value> kRules{kEntries, V::Undefined, "Unexpected intValue:", "Unhandled case:"};
} // namespace

VideoCodingFormat VideoCodingFormat::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString VideoCodingFormat::name() const
{
    return enumName(kRules, m_value);
}
