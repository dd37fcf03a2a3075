#include "server_property/ServerPropertyType.h"

#include "enums/EnumTable.h"

namespace {
using V = ServerPropertyType;
constexpr EnumEntry<ServerPropertyType::Value> kEntries[] = {
    {V::Undefined, "Undefined"},
    {V::BasicGlobalPermissions, "BasicGlobalPermissions"},
    {V::WebApiAccessTokens, "WebApiAccessTokens"},
    {V::BasicPublicRoomPermissions, "BasicPublicRoomPermissions"},
    {V::BasicPrivateRoomPermissions, "BasicPrivateRoomPermissions"},
    {V::ServerSslOptions, "ServerSslOptions"},
    {V::PushNotificationOptions, "PushNotificationOptions"},
    {V::DirectoryServerOptions, "DirectoryServerOptions"},
    {V::SmtpServerOptions, "SmtpServerOptions"},
    {V::UserSelfRegistrationOptions, "UserSelfRegistrationOptions"},
    {V::TalmexServerId, "TalmexServerId"},
    {V::SelfSignedSslCertificateOptions, "SelfSignedSslCertificateOptions"},
};
constexpr EnumRules<ServerPropertyType::Value> kRules{kEntries, V::Undefined, "Unexpected value:"};
} // namespace

ServerPropertyType ServerPropertyType::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString ServerPropertyType::name() const
{
    return enumName(kRules, m_value);
}
