#pragma once

#include <QString>

namespace initial_data_filler_impl {

// The logins of the default accounts; each is also the account's initial
// password.
inline QString adminLogin()
{
    return QStringLiteral("admin");
}
inline QString firstTestUserLogin()
{
    return QStringLiteral("alice");
}
inline QString secondTestUserLogin()
{
    return QStringLiteral("bob");
}

// The login with its first letter in upper case.
inline QString capitalized(const QString& login)
{
    return login.left(1).toUpper() + login.mid(1);
}

inline QString testUserDisplayName(const QString& login)
{
    return capitalized(login) + QStringLiteral(" (Test User)");
}

} // namespace initial_data_filler_impl
