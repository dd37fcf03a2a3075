/*
 * Maps the protocol's 16-bit message type numbers to and from their names through one table. Both
 * directions share kControlMessageTypeRules, so a new type needs an entry in the enum and in this
 * table.
 */
#include "talmex_server_control_protocol/NetworkMessageType.h"

#include "enums/EnumTable.h"

namespace talmex_server_control_protocol {

namespace {
using ControlType = NetworkMessageType;
constexpr EnumEntry<ControlType::Value> kControlMessageTypeEntries[] = {
    {ControlType::Unknown, "Unknown"},
    {ControlType::ServerErrorEvent, "ServerErrorEvent"},
    {ControlType::PingRequest, "PingRequest"},
    {ControlType::PingResponse, "PingResponse"},
    {ControlType::ServerInitialInfoRequest, "ServerInitialInfoRequest"},
    {ControlType::ServerInitialInfoResponse, "ServerInitialInfoResponse"},
    {ControlType::CreateOrUpdateAdminAccountCommand, "CreateOrUpdateAdminAccountCommand"},
};
// The rules give enumFromInt and enumName the table, Unknown as the fallback value and the text
// "Unexpected value:".
constexpr EnumRules<ControlType::Value> kControlMessageTypeRules{kControlMessageTypeEntries, ControlType::Unknown,
                                                                 "Unexpected value:"};
} // namespace

NetworkMessageType NetworkMessageType::fromInt(int intValue)
{
    return enumFromInt(kControlMessageTypeRules, intValue);
}

QString NetworkMessageType::name() const
{
    return enumName(kControlMessageTypeRules, m_value);
}

} // namespace talmex_server_control_protocol
