#include "session/UserSessionSnapshotProperties.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgMap.h"

namespace {
// The keys of the byte form.
enum SnapshotPropertyKey : qint16 {
    ClientTypeKey = 1,
    ClientDeviceTokenKey = 2,
    VoIpDeviceTokenKey = 3,
    PushNotificationEncryptionKeyKey = 4,
    IsClientSignedByProductionCertificateKey = 5,
    IsOpenedWithStoredHashKey = 6,
};
} // namespace

UserSessionSnapshotProperties::UserSessionSnapshotProperties(ClientType clientType,
                                                             const QString& clientDeviceToken,
                                                             const QString& voIpDeviceToken,
                                                             const QByteArray& pushNotificationEncryptionKey,
                                                             bool isClientSignedByProductionCertificate)
    : m_clientType(clientType),
      m_clientDeviceToken(clientDeviceToken),
      m_voIpDeviceToken(voIpDeviceToken),
      m_pushNotificationEncryptionKey(pushNotificationEncryptionKey),
      m_isClientSignedByProductionCertificate(isClientSignedByProductionCertificate)
{
}

QByteArray UserSessionSnapshotProperties::toByteArray() const
{
    ArgMap map;
    map.insert(ClientTypeKey, static_cast<qint8>(m_clientType.value()));
    map.insert(ClientDeviceTokenKey, m_clientDeviceToken);
    map.insert(VoIpDeviceTokenKey, m_voIpDeviceToken);
    map.insert(PushNotificationEncryptionKeyKey, m_pushNotificationEncryptionKey);
    map.insert(IsClientSignedByProductionCertificateKey, m_isClientSignedByProductionCertificate);
    // Written only when set: the bytes of every other snapshot stay as
    // they were.
    if (m_isOpenedWithStoredHash)
        map.insert(IsOpenedWithStoredHashKey, true);
    return map.toByteArray();
}

UserSessionSnapshotProperties UserSessionSnapshotProperties::fromByteArray(const QByteArray& bytes)
{
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map))
        return UserSessionSnapshotProperties();
    UserSessionSnapshotProperties properties;
    properties.m_clientType = ClientType::fromInt(map.value<qint8>(ClientTypeKey, -1));
    properties.m_clientDeviceToken = map.value(ClientDeviceTokenKey, QString());
    properties.m_voIpDeviceToken = map.value(VoIpDeviceTokenKey, QString());
    properties.m_pushNotificationEncryptionKey = map.value(PushNotificationEncryptionKeyKey, QByteArray());
    properties.m_isClientSignedByProductionCertificate = map.value(IsClientSignedByProductionCertificateKey, false);
    properties.m_isOpenedWithStoredHash = map.value(IsOpenedWithStoredHashKey, false);
    return properties;
}

QString UserSessionSnapshotProperties::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("UserSessionSnapshotProperties::toString")));
    builder.add(QStringLiteral("m_clientType.name()"), m_clientType.name());
    builder.add(QStringLiteral("m_clientDeviceToken.size()"), m_clientDeviceToken.size());
    builder.add(QStringLiteral("m_voIpDeviceToken.size()"), m_voIpDeviceToken.size());
    builder.add(QStringLiteral("m_pushNotificationEncryptionKey.size()"), m_pushNotificationEncryptionKey.size());
    builder.add(QStringLiteral("m_isClientSignedByProductionCertificate"), m_isClientSignedByProductionCertificate);
    builder.add(QStringLiteral("m_isOpenedWithStoredHash"), m_isOpenedWithStoredHash);
    return builder.toString();
}
