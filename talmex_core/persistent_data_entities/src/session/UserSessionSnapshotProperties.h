#pragma once

#include "session/ClientType.h"

#include <QByteArray>
#include <QString>

// What a session restored after a restart needs besides its ids.
class UserSessionSnapshotProperties {
public:
    UserSessionSnapshotProperties() = default;
    UserSessionSnapshotProperties(ClientType clientType, const QString& clientDeviceToken,
                                  const QString& voIpDeviceToken, const QByteArray& pushNotificationEncryptionKey,
                                  bool isClientSignedByProductionCertificate);

    ClientType clientType() const { return m_clientType; }
    const QString& clientDeviceToken() const { return m_clientDeviceToken; }
    // The token for incoming-call pushes.
    const QString& voIpDeviceToken() const { return m_voIpDeviceToken; }
    const QByteArray& pushNotificationEncryptionKey() const { return m_pushNotificationEncryptionKey; }
    bool isClientSignedByProductionCertificate() const { return m_isClientSignedByProductionCertificate; }
    // The binary log-in took the stored hash in place of the password: the
    // session serves no web call. Absent from older snapshots (false).
    bool isOpenedWithStoredHash() const { return m_isOpenedWithStoredHash; }
    void setOpenedWithStoredHash(bool isOpenedWithStoredHash) { m_isOpenedWithStoredHash = isOpenedWithStoredHash; }

    // An ArgMap with every key; bytes that are no ArgMap give the default
    // properties, and a missing or mistyped key its member's default.
    QByteArray toByteArray() const;
    static UserSessionSnapshotProperties fromByteArray(const QByteArray& bytes);
    // The tokens and the key print by length only.
    QString toString() const;

    friend bool operator==(const UserSessionSnapshotProperties& a, const UserSessionSnapshotProperties& b)
    {
        return a.m_clientType == b.m_clientType && a.m_clientDeviceToken == b.m_clientDeviceToken
            && a.m_voIpDeviceToken == b.m_voIpDeviceToken
            && a.m_pushNotificationEncryptionKey == b.m_pushNotificationEncryptionKey
            && a.m_isClientSignedByProductionCertificate == b.m_isClientSignedByProductionCertificate
            && a.m_isOpenedWithStoredHash == b.m_isOpenedWithStoredHash;
    }

private:
    ClientType m_clientType;
    QString m_clientDeviceToken;
    QString m_voIpDeviceToken;
    QByteArray m_pushNotificationEncryptionKey;
    bool m_isClientSignedByProductionCertificate = false;
    bool m_isOpenedWithStoredHash = false;
};
