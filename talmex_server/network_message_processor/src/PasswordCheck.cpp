#include "PasswordCheck.h"

#include "user/User.h"

bool isPasswordAccepted(TalmexServer* server, const User& user, const QString& password)
{
    Q_UNUSED(server);
    if (user.isNull())
        return false;
    return user.passwordHash() == password || user.passwordHash() == User::hashPassword(password);
}
