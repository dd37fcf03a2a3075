/*
 * Converts ClientType values to and from ints and names through one entry table shared by fromInt
 * and name(), with Unknown as the fallback.
 */
#include "session/ClientType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<ClientType::Value> kClientTypeEntries[] = {
    {ClientType::Unknown, "Unknown"}, {ClientType::Windows, "Windows"}, {ClientType::MacOS, "MacOS"},
    {ClientType::LinuxDesktop, "LinuxDesktop"},
    {ClientType::Android, "Android"}, {ClientType::iOS, "iOS"},         {ClientType::Web, "Web"},
};
// Unknown is the fallback value, and the message is the prefix handed to enumFromInt and enumName.
constexpr EnumRules<ClientType::Value> kClientTypeRules{
    kClientTypeEntries, ClientType::Unknown, "Unexpected intValue:"};
} // namespace

ClientType ClientType::fromInt(int intValue)
{
    return enumFromInt(kClientTypeRules, intValue);
}

QString ClientType::name() const
{
    return enumName(kClientTypeRules, m_value);
}
