/*
 * Parses and names log-in statuses through one set of rules: the value-to-name table, the fallback
 * UnknownError and the log prefix "Unexpected value:". fromInt and name both pass these rules to
 * the generic enum helpers.
 */
#include "messages/LoginResponseStatus.h"

#include "enums/EnumTable.h"

namespace {
using LoginStatus = LoginResponseStatus;
// Lists each enum value once; the enum has no 7, so 7 is among the numbers outside the table.
constexpr EnumEntry<LoginStatus::Value> kLoginResponseStatusEntries[] = {
    {LoginStatus::Success, "Success"},
    {LoginStatus::NoSuchUserError, "NoSuchUserError"},
    {LoginStatus::InvalidPasswordError, "InvalidPasswordError"},
    {LoginStatus::UnknownError, "UnknownError"},
    {LoginStatus::AccountIsNotActiveError, "AccountIsNotActiveError"},
    {LoginStatus::DirectoryServerInvalidCredentialsError, "DirectoryServerInvalidCredentialsError"},
    {LoginStatus::DirectoryServerUnavailableError, "DirectoryServerUnavailableError"},
    {LoginStatus::DirectoryServerMisconfigurationError, "DirectoryServerMisconfigurationError"},
    {LoginStatus::DirectoryServerDuplicateUsersError, "DirectoryServerDuplicateUsersError"},
    {LoginStatus::DirectoryServerUserSearchError, "DirectoryServerUserSearchError"},
    {LoginStatus::DirectoryServerUnsupportedUserNameError, "DirectoryServerUnsupportedUserNameError"},
};
// UnknownError is also the result for numbers outside the table.
constexpr EnumRules<LoginStatus::Value> kLoginResponseStatusRules{kLoginResponseStatusEntries, LoginStatus::UnknownError,
                                                                  "Unexpected value:"};
} // namespace

LoginResponseStatus LoginResponseStatus::fromInt(int intValue)
{
    // For example, fromInt(2) gives InvalidPasswordError.
    return enumFromInt(kLoginResponseStatusRules, intValue);
}

QString LoginResponseStatus::name() const
{
    // Prints the table's name for m_value.
    return enumName(kLoginResponseStatusRules, m_value);
}
