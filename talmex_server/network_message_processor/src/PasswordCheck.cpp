#include "PasswordCheck.h"

#include "user/User.h"

bool isPasswordAccepted(TalmexServer* server, const User& user, const QString& password, PasswordForm form)
{
    Q_UNUSED(server);
    if (user.isNull())
        return false;
    if (form == PasswordForm::PasswordOrStoredHash && user.passwordHash() == password)
        return true;
    return user.passwordHash() == User::hashPassword(password);
}
