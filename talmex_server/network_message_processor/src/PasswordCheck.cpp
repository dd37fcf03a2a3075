/*
 * Compares a typed password with a local user's stored hash, and decides when the directory server
 * judges the password instead.
 */
#include "PasswordCheck.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "options/DirectoryServerOptions.h"
#include "user/User.h"

PasswordMatch matchPassword(TalmexServer* server, const User& user, const QString& password, PasswordForm form)
{
    Q_UNUSED(server);
    if (user.isNull())
        return PasswordMatch::None;
    // The typed text is hashed first, so only the plain password matches here.
    if (user.passwordHash() == User::hashPassword(password))
        return PasswordMatch::Password;
    // Only the binary form also takes text equal to the stored hash itself; under PasswordOnly,
    // sending the hash fails both comparisons.
    if (form == PasswordForm::PasswordOrStoredHash && user.passwordHash() == password)
        return PasswordMatch::StoredHash;
    return PasswordMatch::None;
}

bool isPasswordAccepted(TalmexServer* server, const User& user, const QString& password, PasswordForm form)
{
    return matchPassword(server, user, password, form) != PasswordMatch::None;
}

bool isPasswordForDirectory(TalmexServer* server, const User& user)
{
    // Both conditions are needed: a local user not from the directory is judged locally even with
    // directory log-in on.
    return (user.isNull() || user.properties().m_isUserFromDirectoryServer)
        && server->engine()->serverPropertyEngine()->getDirectoryServerOptions().isDirectoryServerEnabled();
}
