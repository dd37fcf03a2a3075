#include "session/ClientType.h"

#include "enums/EnumTable.h"

namespace {
using V = ClientType;
constexpr EnumEntry<V::Value> kEntries[] = {
    {V::Unknown, "Unknown"}, {V::Windows, "Windows"}, {V::MacOS, "MacOS"}, {V::LinuxDesktop, "LinuxDesktop"},
    {V::Android, "Android"}, {V::iOS, "iOS"},         {V::Web, "Web"},
};
constexpr EnumRules<V::Value> kRules{kEntries, V::Unknown, "Unexpected intValue:"};
} // namespace

ClientType ClientType::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString ClientType::name() const
{
    return enumName(kRules, m_value);
}
