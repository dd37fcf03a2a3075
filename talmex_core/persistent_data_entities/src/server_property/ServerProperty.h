#pragma once

#include "server_property/ServerPropertyType.h"

#include <QByteArray>
#include <QString>

class DirectoryServerOptions;
class GlobalPermissions;
class PushNotificationOptions;
class RoomPermissions;
class SelfSignedSslCertificateOptions;
class ServerSslOptions;
class SmtpServerOptions;
class UserSelfRegistrationOptions;
class WebApiAccessTokens;

// One server setting: its type (the key) and the byte form of its typed value.
class ServerProperty {
public:
    ServerProperty() = default;

    // Builds a property from a stored row, re-encoding the data with the current
    // writer of its type.
    static ServerProperty fromTypeAndData(ServerPropertyType type, const QByteArray& data);

    static ServerProperty fromBasicGlobalPermissions(const GlobalPermissions& permissions);
    static ServerProperty fromWebApiAccessTokens(const WebApiAccessTokens& tokens);
    static ServerProperty fromBasicPublicRoomPermissions(const RoomPermissions& permissions);
    static ServerProperty fromBasicPrivateRoomPermissions(const RoomPermissions& permissions);
    static ServerProperty fromServerSslOptions(const ServerSslOptions& options);
    static ServerProperty fromPushNotificationOptions(const PushNotificationOptions& options);
    static ServerProperty fromDirectoryServerOptions(const DirectoryServerOptions& options);
    static ServerProperty fromSmtpServerOptions(const SmtpServerOptions& options);
    static ServerProperty fromUserSelfRegistrationOptions(const UserSelfRegistrationOptions& options);
    static ServerProperty fromTalmexServerId(const QByteArray& serverId);
    static ServerProperty fromSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options);

    // The basic permission sets come merged over an all-Granted layer, so a
    // right that the stored set leaves Inherited (or cannot be read for) is
    // Granted. The other accessors give a fixed empty or null value when the
    // type does not match.
    GlobalPermissions toBasicGlobalPermissions() const;
    WebApiAccessTokens toWebApiAccessTokens() const;
    RoomPermissions toBasicPublicRoomPermissions() const;
    RoomPermissions toBasicPrivateRoomPermissions() const;
    ServerSslOptions toServerSslOptions() const;
    PushNotificationOptions toPushNotificationOptions() const;
    DirectoryServerOptions toDirectoryServerOptions() const;
    SmtpServerOptions toSmtpServerOptions() const;
    UserSelfRegistrationOptions toUserSelfRegistrationOptions() const;
    QByteArray toTalmexServerId() const;
    SelfSignedSslCertificateOptions toSelfSignedSslCertificateOptions() const;

    bool isNull() const { return m_isNull; }
    ServerPropertyType type() const { return m_type; }
    const QByteArray& data() const { return m_data; }

    QString toString() const;

    friend bool operator==(const ServerProperty& a, const ServerProperty& b)
    {
        return a.m_isNull == b.m_isNull && a.m_type == b.m_type && a.m_data == b.m_data;
    }

private:
    ServerProperty(ServerPropertyType type, const QByteArray& data);

    template <typename Record>
    Record decodeIf(ServerPropertyType::Value type) const;

    bool m_isNull = true;
    ServerPropertyType m_type;
    QByteArray m_data;
};
