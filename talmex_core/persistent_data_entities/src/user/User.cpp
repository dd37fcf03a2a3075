/*
 * Builds the non-null account, derives the shown name, hashes passwords and decides whether a
 * change ends sessions. displayName tries the nickname, then the full name, then the user name,
 * trimming first so blank fields do not count. endsSessions reads only the name, the hash and the
 * new status, so profile or admin changes keep sessions.
 */
#include "user/User.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QCryptographicHash>

User::User(qint64 userId, const QString& userName, const QString& passwordHash, UserStatus status, bool isAdmin,
           const UserProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_userId(userId)
    , m_userName(userName)
    , m_passwordHash(passwordHash)
    , m_status(status)
    , m_isAdmin(isAdmin)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

QString User::displayName() const
{
    const QString nickname = m_properties.m_nickname.trimmed();
    if (!nickname.isEmpty())
        return nickname;
    // Trimming the joined text drops the space when a part is empty. First "Ann" with an empty
    // last name gives "Ann"; both empty give "", so the user name is used.
    const QString fullName = QString(m_properties.m_firstName + QLatin1Char(' ') + m_properties.m_lastName).trimmed();
    if (!fullName.isEmpty())
        return fullName;
    return m_userName;
}

QString User::hashPassword(const QString& password)
{
    // toHex yields lower-case ASCII, so fromLatin1 converts it exactly.
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool User::endsSessions(const User& oldUser, const User& user)
{
    // The old status is not read: a user who stays non-Active, or becomes non-Active, ends
    // sessions either way.
    return user.m_userName != oldUser.m_userName || user.m_passwordHash != oldUser.m_passwordHash
        || user.m_status != UserStatus::Active;
}

QString User::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("User::toString"));
    builder.add("m_isNull", m_isNull);
    builder.add("m_userId", m_userId);
    builder.add("m_userName", m_userName);
    builder.add("m_status.name()", m_status.name());
    builder.add("m_isAdmin", m_isAdmin);
    builder.add("m_properties.toString()", m_properties.toString());
    builder.add("m_createdUtcMillis", m_createdUtcMillis);
    builder.add("m_lastModifiedUtcMillis", m_lastModifiedUtcMillis);
    return builder.toString();
}
