/*
 * Converts ServerPropertyType values to and from ints and names. fromInt and name() both read one
 * shared rules object built on one entry table, so a value added to the enum needs its entry here
 * for both directions to know it.
 */
#include "server_property/ServerPropertyType.h"

#include "enums/EnumTable.h"

namespace {
// Lists every enumerator, Undefined included. 5 is not an enumerator, so it has no entry either.
constexpr EnumEntry<ServerPropertyType::Value> kServerPropertyTypeEntries[] = {
    {ServerPropertyType::Undefined, "Undefined"},
    {ServerPropertyType::BasicGlobalPermissions, "BasicGlobalPermissions"},
    {ServerPropertyType::WebApiAccessTokens, "WebApiAccessTokens"},
    {ServerPropertyType::BasicPublicRoomPermissions, "BasicPublicRoomPermissions"},
    {ServerPropertyType::BasicPrivateRoomPermissions, "BasicPrivateRoomPermissions"},
    {ServerPropertyType::ServerSslOptions, "ServerSslOptions"},
    {ServerPropertyType::PushNotificationOptions, "PushNotificationOptions"},
    {ServerPropertyType::DirectoryServerOptions, "DirectoryServerOptions"},
    {ServerPropertyType::SmtpServerOptions, "SmtpServerOptions"},
    {ServerPropertyType::UserSelfRegistrationOptions, "UserSelfRegistrationOptions"},
    {ServerPropertyType::TalmexServerId, "TalmexServerId"},
    {ServerPropertyType::SelfSignedSslCertificateOptions, "SelfSignedSslCertificateOptions"},
};
// Undefined is the fallback value, and the message is the prefix handed to enumFromInt and
// enumName together with the entries.
constexpr EnumRules<ServerPropertyType::Value> kServerPropertyTypeRules{
    kServerPropertyTypeEntries, ServerPropertyType::Undefined, "Unexpected value:"};
} // namespace

ServerPropertyType ServerPropertyType::fromInt(int intValue)
{
    return enumFromInt(kServerPropertyTypeRules, intValue);
}

QString ServerPropertyType::name() const
{
    return enumName(kServerPropertyTypeRules, m_value);
}
