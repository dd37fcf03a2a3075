#pragma once

#include <QObject>

class DirectoryServerOptions;
class GlobalPermissions;
class PushNotificationOptions;
class QByteArray;
class RoomPermissions;
class SelfSignedSslCertificateOptions;
class ServerSslOptions;
class SmtpServerOptions;
class UserSelfRegistrationOptions;
class WebApiAccessTokens;

// The server's settings, one stored property per setting. A getter of a
// setting that was never stored gives its default and writes nothing; a
// setter writes and announces only a change.
class ServerPropertyEngine : public QObject {
public:
    explicit ServerPropertyEngine(QObject* parent) : QObject(parent) {}

    virtual GlobalPermissions getBasicGlobalPermissions() = 0;
    virtual void setBasicGlobalPermissions(const GlobalPermissions& value) = 0;
    virtual RoomPermissions getBasicPublicRoomPermissions() = 0;
    virtual void setBasicPublicRoomPermissions(const RoomPermissions& value) = 0;
    virtual RoomPermissions getBasicPrivateRoomPermissions() = 0;
    virtual void setBasicPrivateRoomPermissions(const RoomPermissions& value) = 0;
    virtual WebApiAccessTokens getWebApiAccessTokens() = 0;
    virtual void setWebApiAccessTokens(const WebApiAccessTokens& value) = 0;
    virtual ServerSslOptions getServerSslOptions() = 0;
    virtual void setServerSslOptions(const ServerSslOptions& value) = 0;
    virtual PushNotificationOptions getPushNotificationOptions() = 0;
    virtual void setPushNotificationOptions(const PushNotificationOptions& value) = 0;
    virtual DirectoryServerOptions getDirectoryServerOptions() = 0;
    virtual void setDirectoryServerOptions(const DirectoryServerOptions& value) = 0;
    virtual SmtpServerOptions getSmtpServerOptions() = 0;
    virtual void setSmtpServerOptions(const SmtpServerOptions& value) = 0;
    virtual UserSelfRegistrationOptions getUserSelfRegistrationOptions() = 0;
    virtual void setUserSelfRegistrationOptions(const UserSelfRegistrationOptions& value) = 0;
    // Created (16 random bytes) on the first read of a database.
    virtual QByteArray getTalmexServerId() = 0;
    virtual void setTalmexServerId(const QByteArray& value) = 0;
    virtual SelfSignedSslCertificateOptions getSelfSignedSslCertificateOptions() = 0;
    virtual void setSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& value) = 0;
};
