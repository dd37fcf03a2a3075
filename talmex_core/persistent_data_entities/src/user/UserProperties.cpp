/*
 * Converts a user profile to and from a keyed byte map and renders it as text. Three tables pair
 * each UserPropertyKey with a pointer to the member it names, and toByteArray and fromByteArray
 * walk the same tables, so they agree on which key holds which string, list or flag. The date of
 * birth and the permissions are handled by hand: the date as a 32-bit Julian day number with -1
 * for none, the permissions as nested bytes. fromByteArray starts from a default record and
 * returns it unchanged when the bytes cannot be parsed.
 */
#include "user/UserProperties.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgMap.h"
#include "user/UserPropertyKey.h"

#include <limits>

namespace {
using K = UserPropertyKey;

// The string members in key order (keys 1 to 5 and 7 to 9).
struct StringMember {
    K::Value key;
    // A pointer to member, applied as this->*member when writing and result.*member when reading,
    // so one row serves both directions.
    QString UserProperties::* member;
};
// A new string member needs only a row here. DateOfBirth falls between these keys but is stored as
// a number, so it is handled apart.
constexpr StringMember kStrings[] = {
    {K::Title, &UserProperties::m_title},
    {K::FirstName, &UserProperties::m_firstName},
    {K::MiddleName, &UserProperties::m_middleName},
    {K::LastName, &UserProperties::m_lastName},
    {K::Nickname, &UserProperties::m_nickname},
    {K::JobTitle, &UserProperties::m_jobTitle},
    {K::JobDepartment, &UserProperties::m_jobDepartment},
    {K::JobDescription, &UserProperties::m_jobDescription},
};

struct StringListMember {
    K::Value key;
    QStringList UserProperties::* member;
};
// Keys 10 to 13; each list goes in as a whole under its one key.
constexpr StringListMember kStringLists[] = {
    {K::PhoneNumbers, &UserProperties::m_phoneNumbers},
    {K::EmailAddresses, &UserProperties::m_emailAddresses},
    {K::SocialProfileUrls, &UserProperties::m_socialProfileUrls},
    {K::PostalAddresses, &UserProperties::m_postalAddresses},
};

struct BoolMember {
    K::Value key;
    bool UserProperties::* member;
};
// Keys 15 and 16; key 14, the permissions, is stored as nested bytes instead.
constexpr BoolMember kBools[] = {
    {K::IsUserForcedToChangeItsPassword, &UserProperties::m_isUserForcedToChangeItsPassword},
    {K::IsUserFromDirectoryServer, &UserProperties::m_isUserFromDirectoryServer},
};

// Shared by writer and reader: fromByteArray sets the date only when the stored day differs from
// this value, so the date is otherwise left as the default invalid QDate.
constexpr qint32 kNoDate = -1;

// A date outside what 32 bits hold, or whose day number is the marker, is
// stored as no date.
qint32 julianDayOf(const QDate& date)
{
    // An invalid date, the default, is written as the marker rather than as its toJulianDay
    // result.
    if (!date.isValid())
        return kNoDate;
    const qint64 day = date.toJulianDay();
    // QDate day numbers are 64-bit. A day such as 3000000000 exceeds 2147483647 and is stored as
    // no date rather than being truncated.
    if (day < std::numeric_limits<qint32>::min() || day > std::numeric_limits<qint32>::max())
        return kNoDate;
    return qint32(day);
}

// Renders a list in braces, e.g. {"a", "b"} gives "{a, b}" and an empty list gives "{}".
QString listText(const QStringList& list)
{
    return QLatin1Char('{') + list.join(QStringLiteral(", ")) + QLatin1Char('}');
}
} // namespace

QString UserProperties::firstEmailAddress() const
{
    // The emptiness check is needed because first() on an empty QList is not allowed.
    return m_emailAddresses.isEmpty() ? QString() : m_emailAddresses.first();
}

void UserProperties::setEmailAddress(const QString& emailAddress)
{
    // Any addresses after the first are dropped.
    m_emailAddresses = QStringList{emailAddress};
}

QByteArray UserProperties::toByteArray() const
{
    // ArgMap writes its entries in ascending key order whatever the order of insertion.
    ArgMap map;
    for (const StringMember& m : kStrings)
        map.insert(m.key, this->*m.member);
    // The date goes in as a qint32 day number, e.g. 2000-01-01 is Julian day 2451545.
    map.insert(K::DateOfBirth, julianDayOf(m_dateOfBirth));
    for (const StringListMember& m : kStringLists)
        map.insert(m.key, this->*m.member);
    // The permissions are nested as their own byte form, and GlobalPermissions::fromByteArray
    // decodes them on the way back.
    map.insert(K::PersonalGlobalPermissions, m_personalGlobalPermissions.toByteArray());
    for (const BoolMember& m : kBools)
        map.insert(m.key, this->*m.member);
    return map.toByteArray();
}

UserProperties UserProperties::fromByteArray(const QByteArray& bytes)
{
    UserProperties result;
    ArgMap map;
    // Unreadable bytes and a stored default profile give the same record, so callers cannot tell
    // them apart.
    if (!ArgMap::fromByteArray(bytes, &map))
        return result;
    // Each get writes into the matching member of result, through the same tables that toByteArray
    // used.
    for (const StringMember& m : kStrings)
        map.get(m.key, &(result.*m.member));
    for (const StringListMember& m : kStringLists)
        map.get(m.key, &(result.*m.member));
    for (const BoolMember& m : kBools)
        map.get(m.key, &(result.*m.member));
    // A stored -1, or a missing key read with the kNoDate default, leaves m_dateOfBirth invalid.
    const qint32 day = map.value(K::DateOfBirth, kNoDate);
    if (day != kNoDate)
        result.m_dateOfBirth = QDate::fromJulianDay(day);
    // Missing permission bytes are passed on as an empty QByteArray, and
    // GlobalPermissions::fromByteArray decides what that yields.
    result.m_personalGlobalPermissions =
        GlobalPermissions::fromByteArray(map.value(K::PersonalGlobalPermissions, QByteArray()));
    return result;
}

QString UserProperties::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("UserProperties::toString"));
    builder.add("m_title", m_title);
    builder.add("m_firstName", m_firstName);
    builder.add("m_middleName", m_middleName);
    builder.add("m_lastName", m_lastName);
    builder.add("m_nickname", m_nickname);
    // An invalid date renders as an empty string through QDate::toString.
    builder.add("m_dateOfBirth", m_dateOfBirth.toString());
    builder.add("m_jobTitle", m_jobTitle);
    builder.add("m_jobDepartment", m_jobDepartment);
    builder.add("m_jobDescription", m_jobDescription);
    builder.add("m_phoneNumbers", listText(m_phoneNumbers));
    builder.add("m_emailAddresses", listText(m_emailAddresses));
    builder.add("m_socialProfileUrls", listText(m_socialProfileUrls));
    builder.add("m_postalAddresses", listText(m_postalAddresses));
    builder.add("m_personalGlobalPermissions", m_personalGlobalPermissions.toString());
    builder.add("m_isUserForcedToChangeItsPassword", m_isUserForcedToChangeItsPassword);
    builder.add("m_isUserFromDirectoryServer", m_isUserFromDirectoryServer);
    return builder.toString();
}
