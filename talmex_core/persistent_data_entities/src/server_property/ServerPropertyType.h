/*
 * Wraps the one-byte enum of server setting kinds in a small value type. The numbers are the ints
 * that fromInt accepts, and 5 is skipped. name() gives the enumerator's spelling.
 */
#pragma once

#include <QString>

// The kind of one server setting; each type is stored at most once.
class ServerPropertyType {
public:
    // quint8 underlying type, so every kind fits in one byte.
    enum Value : quint8 {
        Undefined = 0,
        BasicGlobalPermissions = 1,
        WebApiAccessTokens = 2,
        BasicPublicRoomPermissions = 3,
        BasicPrivateRoomPermissions = 4,
        ServerSslOptions = 6,
        PushNotificationOptions = 7,
        DirectoryServerOptions = 8,
        SmtpServerOptions = 9,
        UserSelfRegistrationOptions = 10,
        TalmexServerId = 11,
        SelfSignedSslCertificateOptions = 12,
    };

    // Non-explicit, so plain enumerators convert implicitly, as in m_type ==
    // ServerPropertyType::TalmexServerId.
    constexpr ServerPropertyType(Value value = Undefined) : m_value(value) {}
    static ServerPropertyType fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    // Compares the enum values only.
    friend constexpr bool operator==(ServerPropertyType a, ServerPropertyType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
