/*
 * Maps UserPropertyKey numbers to names and back through one table of entries handed to the shared
 * enum helpers. fromInt, allValues and name all read the same rules, so a new key needs a row here
 * as well as in the enum. Undefined is given to the rules as their fallback value, together with
 * the message text for numbers outside the table.
 */
#include "user/UserPropertyKey.h"

#include "enums/EnumTable.h"

namespace {
// Rows follow the enum from 0 to 17. UserAvatar has a row here although UserProperties stores no
// member under it.
constexpr EnumEntry<UserPropertyKey::Value> kUserPropertyKeyEntries[] = {
    {UserPropertyKey::Undefined, "Undefined"},
    {UserPropertyKey::Title, "Title"},
    {UserPropertyKey::FirstName, "FirstName"},
    {UserPropertyKey::MiddleName, "MiddleName"},
    {UserPropertyKey::LastName, "LastName"},
    {UserPropertyKey::Nickname, "Nickname"},
    {UserPropertyKey::DateOfBirth, "DateOfBirth"},
    {UserPropertyKey::JobTitle, "JobTitle"},
    {UserPropertyKey::JobDepartment, "JobDepartment"},
    {UserPropertyKey::JobDescription, "JobDescription"},
    {UserPropertyKey::PhoneNumbers, "PhoneNumbers"},
    {UserPropertyKey::EmailAddresses, "EmailAddresses"},
    {UserPropertyKey::SocialProfileUrls, "SocialProfileUrls"},
    {UserPropertyKey::PostalAddresses, "PostalAddresses"},
    {UserPropertyKey::PersonalGlobalPermissions, "PersonalGlobalPermissions"},
    {UserPropertyKey::IsUserForcedToChangeItsPassword, "IsUserForcedToChangeItsPassword"},
    {UserPropertyKey::IsUserFromDirectoryServer, "IsUserFromDirectoryServer"},
    {UserPropertyKey::UserAvatar, "UserAvatar"},
};
constexpr EnumRules<UserPropertyKey::Value> kUserPropertyKeyRules{
    kUserPropertyKeyEntries, UserPropertyKey::Undefined, "Unexpected intValue:"};
} // namespace

UserPropertyKey UserPropertyKey::fromInt(int intValue)
{
    return enumFromInt(kUserPropertyKeyRules, intValue);
}

const QList<UserPropertyKey>& UserPropertyKey::allValues()
{
    // Built on the first call as a function-local static, whose initialization C++11 makes
    // thread-safe, and returned by reference after that.
    static const QList<UserPropertyKey> values = enumAllValues<UserPropertyKey>(kUserPropertyKeyRules);
    return values;
}

QString UserPropertyKey::name() const
{
    return enumName(kUserPropertyKeyRules, m_value);
}
