// The directory server's part in self-registration: while directory log-in
// is on, a name goes to a registrant only when the directory holds no entry
// of it.
#include "network_message_processor_impl/self_registration/SelfRegistrationRequestHandlers.h"

#include "PasswordCheck.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "misc/DataLayerException.h"
#include "network_message_processor_impl/login/LoginViaDirectoryServerRoutine.h"
#include "options/UserSelfRegistrationOptions.h"
#include "user/User.h"
#include "validators/TalmexUserNameInputValidator.h"

#include <QDebug>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

void UserSelfRegistrationRequestHandler::start()
{
    const csp::UserSelfRegistrationError refusal = checkRequest();
    // A name unknown locally is the directory's to judge, as at log-in.
    if (refusal != csp::UserSelfRegistrationError::NoError || !isPasswordForDirectory(m_server, User())) {
        finalizeWith(refusal != csp::UserSelfRegistrationError::NoError ? refusal : createAccount());
        return;
    }
    auto* lookup = new LoginViaDirectoryServerRoutine(
        csp::LoginRequest(m_request.requestId(), m_request.userName(), QString(), ClientType::Unknown, QString(), false),
        m_server, LoginViaDirectoryServerRoutine::Purpose::FindEntry);
    connect(lookup, &LoginViaDirectoryServerRoutine::done, this,
            &UserSelfRegistrationRequestHandler::onDirectoryLookupDone);
    lookup->start();
}

void UserSelfRegistrationRequestHandler::onDirectoryLookupDone(const csp::LoginResponse& response)
{
    // Called from the directory client's events: a storage failure here
    // would not find this handler on its way out.
    try {
        switch (response.status().value()) {
        case LoginResponseStatus::Success:
            finalizeWith(csp::UserSelfRegistrationError::InvalidUserName);
            return;
        case LoginResponseStatus::NoSuchUserError:
            break;
        default:
            qWarning().noquote() << "Self-registration of \"" + m_request.userName()
                    + "\" refused: the directory server could not tell whether it holds the name ("
                    + response.status().name() + ")";
            finalizeWith(csp::UserSelfRegistrationError::UnspecifiedError);
            return;
        }
        // Registration may have closed, or the name gone to another, while
        // the directory answered.
        if (!engine()->serverPropertyEngine()->getUserSelfRegistrationOptions().isUserSelfRegistrationEnabled()) {
            finalizeWith(csp::UserSelfRegistrationError::UserSelfRegistrationDisabled);
            return;
        }
        if (!TalmexUserNameInputValidator(engine(), nullptr).validate(m_request.userName()).isValid()) {
            finalizeWith(csp::UserSelfRegistrationError::InvalidUserName);
            return;
        }
        finalizeWith(createAccount());
    } catch (const DataLayerException& e) {
        qCritical() << e.toString();
        abandonAfterStorageFailure();
    }
}

void UserSelfRegistrationRequestHandler::finalizeWith(csp::UserSelfRegistrationError error)
{
    finalize(new csp::UserSelfRegistrationResponse(m_request.requestId(), error));
}

} // namespace network_message_processor_impl
