#include "network_message_processor_impl/SessionRefusal.h"

#include "NetworkMessage.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "session/UserSession.h"
#include "user/User.h"

namespace network_message_processor_impl {

namespace {

namespace csp = client_server_protocol;

// What a user who must change its password may still send: the change of its
// own password, its own record, picture and session list, the rights it has,
// and what keeps its session going. Anything else would change data or show
// somebody else's.
bool isAllowedBeforePasswordChange(const csp::NetworkMessage& message, qint64 userId)
{
    using NT = csp::NetworkMessageType;
    switch (message.type().value()) {
    case NT::PingRequest:
    case NT::LogoutRequest:
    case NT::SetIdleStateRequest:
    case NT::SetUserSessionSettingsRequest:
    case NT::BasicGlobalPermissionsRequest:
        return true;
    case NT::UserSessionInfosRequest:
        return static_cast<const csp::UserSessionInfosRequest&>(message).userId() == userId;
    case NT::SetUserPasswordRequest:
        return static_cast<const csp::SetUserPasswordRequest&>(message).userId() == userId;
    case NT::UsersByUserIdsRequest:
        return static_cast<const csp::UsersByUserIdsRequest&>(message).userIds().values() == QList<qint64>{userId};
    case NT::UserPictureRequest:
        return static_cast<const csp::UserPictureRequest&>(message).userId() == userId;
    default:
        return false;
    }
}

} // namespace

QString sessionRefusal(const UserSession* session, const User& user, const csp::NetworkMessage& message)
{
    if ((session != nullptr && session->isEnding()) || user.isNull() || user.status() != UserStatus::Active)
        return QStringLiteral("Your session has ended: log in again.");
    if (user.properties().m_isUserForcedToChangeItsPassword && !isAllowedBeforePasswordChange(message, user.userId()))
        return QStringLiteral("You must change your password first.");
    // The web road takes the password only; a token would open it to the
    // stored hash. The answer has no error of its own: the refusal comes as
    // a server error.
    if (session != nullptr && session->isOpenedWithStoredHash()
        && message.type().value() == csp::NetworkMessageType::RenewWebApiAccessTokenRequest) {
        return QStringLiteral("The session was opened without the password: log in with the password to get a web "
                              "API access token");
    }
    return QString();
}

} // namespace network_message_processor_impl
