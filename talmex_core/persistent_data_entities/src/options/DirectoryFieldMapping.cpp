/*
 * Keeps a map from user property key to directory attribute name, seeded so each of the fourteen
 * mappable keys is present with an empty name. defaultMapping fills ten of them with common
 * attribute names, fromByteArray overlays stored pairs on the empty seed, and toByteArray writes
 * every entry back as key and name pairs.
 */
#include "options/DirectoryFieldMapping.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QDebug>

DirectoryFieldMapping::DirectoryFieldMapping()
{
    // Seeding with empty names makes toByteArray write all mappable keys, so a stored mapping
    // lists unmapped properties explicitly.
    for (const UserPropertyKey& key : mappableKeys())
        m_keyToAttributeNameMap.insert(key.value(), QString());
}

DirectoryFieldMapping DirectoryFieldMapping::defaultMapping()
{
    DirectoryFieldMapping mapping;
    QMap<UserPropertyKey::Value, QString>& map = mapping.m_keyToAttributeNameMap;
    // Title, DateOfBirth, JobDescription and SocialProfileUrls keep their empty names, so the
    // default leaves them out of the directory.
    map[UserPropertyKey::FirstName] = QStringLiteral("givenName");
    map[UserPropertyKey::MiddleName] = QStringLiteral("initials");
    map[UserPropertyKey::LastName] = QStringLiteral("sn");
    map[UserPropertyKey::UserAvatar] = QStringLiteral("thumbnailPhoto");
    map[UserPropertyKey::Nickname] = QStringLiteral("displayName");
    map[UserPropertyKey::JobTitle] = QStringLiteral("title");
    map[UserPropertyKey::JobDepartment] = QStringLiteral("department");
    map[UserPropertyKey::PhoneNumbers] = QStringLiteral("telephoneNumber");
    map[UserPropertyKey::EmailAddresses] = QStringLiteral("mail");
    map[UserPropertyKey::PostalAddresses] = QStringLiteral("streetAddress");
    return mapping;
}

const QList<UserPropertyKey>& DirectoryFieldMapping::mappableKeys()
{
    // Built once on first call; the reference stays valid for the program's life.
    static const QList<UserPropertyKey> keys = {
        UserPropertyKey::FirstName,      UserPropertyKey::MiddleName,        UserPropertyKey::LastName,
        UserPropertyKey::Title,          UserPropertyKey::UserAvatar,        UserPropertyKey::Nickname,
        UserPropertyKey::DateOfBirth,    UserPropertyKey::JobTitle,          UserPropertyKey::JobDepartment,
        UserPropertyKey::JobDescription, UserPropertyKey::PhoneNumbers,      UserPropertyKey::EmailAddresses,
        UserPropertyKey::SocialProfileUrls, UserPropertyKey::PostalAddresses,
    };
    return keys;
}

DirectoryFieldMapping DirectoryFieldMapping::fromByteArray(const QByteArray& bytes)
{
    DirectoryFieldMapping mapping;
    ArgReader reader(bytes);
    // Each pair is an int16 key followed by a string; a key missing from the bytes keeps its empty
    // seed name.
    while (reader.hasNext()) {
        const UserPropertyKey key = UserPropertyKey::fromInt(reader.readInt16());
        const QString attributeName = reader.readString();
        mapping.m_keyToAttributeNameMap.insert(key.value(), attributeName);
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        // Any read error discards the pairs read so far and gives a fresh all-empty mapping.
        return DirectoryFieldMapping();
    }
    return mapping;
}

QByteArray DirectoryFieldMapping::toByteArray() const
{
    ArgList args;
    // QMap iterates in ascending key order, so the output order is fixed for a given map.
    for (auto it = m_keyToAttributeNameMap.cbegin(); it != m_keyToAttributeNameMap.cend(); ++it) {
        args.append(static_cast<qint16>(it.key()));
        args.append(it.value());
    }
    return args.toByteArray();
}

QString DirectoryFieldMapping::attributeName(UserPropertyKey key) const
{
    return m_keyToAttributeNameMap.value(key.value());
}

QString DirectoryFieldMapping::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("DirectoryFieldMapping::toString")),
                            QString());
    for (auto it = m_keyToAttributeNameMap.cbegin(); it != m_keyToAttributeNameMap.cend(); ++it)
        builder.add(UserPropertyKey(it.key()).name(), it.value());
    return builder.toString();
}
