/*
 * Answers the user administration requests: creating a user, renaming one, changing or resetting
 * its password, editing its profile fields, and setting its admin role or status. Each answer
 * reads the stored user through the user engine and copies its editable fields into a UserFields.
 * It changes the copy and writes a whole new User back through rewriteUser, which keeps the id and
 * creation time and stamps the modification time. Failures come back as a response carrying a
 * ResponseError with a readable text. Names and passwords pass the same validators on creation as
 * on change.
 */
#include "handlers/users/UserAdministrationRequests.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "input_validators/PasswordInputValidator.h"
#include "misc/RandomUtil.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationRequestHandlers.h"
#include "options/DirectoryServerOptions.h"
#include "user/EmailAddressKey.h"
#include "user/User.h"
#include "validators/TalmexUserNameInputValidator.h"

#include <QDebug>

#include <optional>

namespace network_message_processor_impl {

namespace {

using client_server_protocol::ResponseError;

// Passwords chosen by people get the character-class and strength checks.
constexpr int kCheckPasswordCharactersAndStrength = 1;

// The user as it is with the changes applied, modified now.
struct UserFields {
    QString userName;
    // Always a hash made by User::hashPassword in this file; the plain password is never stored
    // here.
    QString passwordHash;
    UserStatus status;
    bool isAdmin;
    UserProperties properties;
};

// Copies the five editable fields; the id, creation time and modification time stay out of it, so
// no change can touch them.
UserFields fieldsOf(const User& user)
{
    return {user.userName(), user.passwordHash(), user.status(), user.isAdmin(), user.properties()};
}

// Builds the replacement from the original's id and creation time, the edited fields and the
// current handler time as modification time. It then hands the replacement to updateUser as one
// write.
void rewriteUser(Engine* engine, const User& user, const UserFields& fields)
{
    engine->userEngine()->updateUser(User(user.userId(), fields.userName, fields.passwordHash, fields.status,
                                          fields.isAdmin, fields.properties, user.createdUtcMillis(),
                                          handlerNowUtcMillis()));
}

// The refusal message of a validator, or nothing when the text passes.
std::optional<QString> userNameRefusal(Engine* engine, const QString& userName)
{
    const InputValidationResult result = TalmexUserNameInputValidator(engine, nullptr).validate(userName);
    return result.isValid() ? std::nullopt : std::optional<QString>(result.message());
}

std::optional<QString> passwordRefusal(const QString& password)
{
    const InputValidationResult result =
        PasswordInputValidator(kCheckPasswordCharactersAndStrength, nullptr).validate(password);
    return result.isValid() ? std::nullopt : std::optional<QString>(result.message());
}

// One field of a stored user replaced; a missing user is answered with its
// not-found text.
template <typename ResponseT, typename RequestT, typename Change>
std::unique_ptr<ResponseT> changeUser(const HandlerScope& scope, const RequestT& request, Change change)
{
    // The change runs on a copy, and the user is written back whatever the change did, so even a
    // request that sets the current value updates the modification time.
    const User user = scope.engine->userEngine()->getUserByUserId(request.userId());
    if (user.isNull())
        return std::make_unique<ResponseT>(request.requestId(),
                                           ResponseError(EngineUtil::userNotFoundText(request.userId())));
    UserFields fields = fieldsOf(user);
    change(fields);
    rewriteUser(scope.engine, user, fields);
    return std::make_unique<ResponseT>(request.requestId());
}

} // namespace

std::unique_ptr<CreateUserResponse> answer(const HandlerScope& scope, const CreateUserRequest& request)
{
    // The name is checked before the password, so a request failing both reports only the name;
    // every refusal carries a null User.
    if (const auto refusal = userNameRefusal(scope.engine, request.userName()))
        return std::make_unique<CreateUserResponse>(request.requestId(), ResponseError(*refusal), User());
    if (const auto refusal = passwordRefusal(request.password()))
        return std::make_unique<CreateUserResponse>(request.requestId(), ResponseError(*refusal), User());
    UserEngine* userEngine = scope.engine->userEngine();
    const qint64 userId = userEngine->nextUserId();
    const qint64 now = handlerNowUtcMillis();
    // New users always start active and not administrators, with creation and modification time
    // both set to now; only the hash of the password is kept.
    const bool isCreated = userEngine->createUser(User(userId, request.userName(), User::hashPassword(request.password()),
                                                       UserStatus::Active, false, request.userProperties(), now, now));
    // The user is read back from the engine so the answer shows what was stored. A false from
    // createUser and a failed read both give the generic text.
    const User created = userEngine->getUserByUserId(userId);
    if (!isCreated || created.isNull())
        return std::make_unique<CreateUserResponse>(request.requestId(),
                                                    ResponseError(QStringLiteral("Cannot create user")), User());
    return std::make_unique<CreateUserResponse>(request.requestId(), ResponseError(), created);
}

std::unique_ptr<SetUserNameResponse> answer(const HandlerScope& scope, const SetUserNameRequest& request)
{
    const User user = scope.engine->userEngine()->getUserByUserId(request.userId());
    // Existence is checked before the name, so an unknown user with an invalid name gets the
    // not-found text; every answer echoes the user id.
    if (user.isNull())
        return std::make_unique<SetUserNameResponse>(
            request.requestId(), ResponseError(EngineUtil::userNotFoundText(request.userId())), request.userId());
    if (const auto refusal = userNameRefusal(scope.engine, request.userName()))
        return std::make_unique<SetUserNameResponse>(request.requestId(), ResponseError(*refusal), request.userId());
    UserFields fields = fieldsOf(user);
    fields.userName = request.userName();
    rewriteUser(scope.engine, user, fields);
    return std::make_unique<SetUserNameResponse>(request.requestId(), ResponseError(), request.userId());
}

std::unique_ptr<SetUserPasswordResponse> answer(const HandlerScope& scope, const SetUserPasswordRequest& request)
{
    const auto refused = [&](const QString& text) {
        return std::make_unique<SetUserPasswordResponse>(request.requestId(), ResponseError(text), request.userId());
    };
    UserEngine* userEngine = scope.engine->userEngine();
    const User user = userEngine->getUserByUserId(request.userId());
    if (user.isNull())
        return refused(EngineUtil::userNotFoundText(request.userId()));
    const User requester = userEngine->getUserByUserId(scope.requesterUserId);
    if (requester.isNull())
        return refused(EngineUtil::userNotFoundText(scope.requesterUserId));
    // Administrators may skip the current password, so one can reset another user's. Anyone else
    // must give a current password whose hash equals the stored one.
    if (!requester.isAdmin() && User::hashPassword(request.currentPassword()) != user.passwordHash())
        return refused(QStringLiteral("Provided current password and real current password do not match."));
    // A forced change is made only by a new password: the one an
    // administrator handed out, or a default one, stays known to others.
    if (user.properties().m_isUserForcedToChangeItsPassword
        && User::hashPassword(request.newPassword()) == user.passwordHash())
        return refused(QStringLiteral("The new password must differ from the current one."));
    // Strength is checked last, after the match and the forced-change rule, so those refusals come
    // first.
    if (const auto refusal = passwordRefusal(request.newPassword()))
        return refused(*refusal);
    UserFields fields = fieldsOf(user);
    fields.passwordHash = User::hashPassword(request.newPassword());
    // A successful change ends any forced change, whoever made it.
    fields.properties.m_isUserForcedToChangeItsPassword = false;
    rewriteUser(scope.engine, user, fields);
    return std::make_unique<SetUserPasswordResponse>(request.requestId(), ResponseError(), request.userId());
}

std::unique_ptr<SetUserProfileFieldsResponse> answer(const HandlerScope& scope,
                                                     const SetUserProfileFieldsRequest& request)
{
    const User user = scope.engine->userEngine()->getUserByUserId(request.userId());
    // An unknown user is only logged; the answer carries no error.
    if (user.isNull()) {
        qCritical() << EngineUtil::userNotFoundText(request.userId());
        return std::make_unique<SetUserProfileFieldsResponse>(request.requestId());
    }
    const UserProperties& given = request.userProfileFields();
    // The address is looked up by its mailbox (a code request asks whether
    // it is held): it is kept only when it can be one.
    const QString emailAddress = given.firstEmailAddress();
    // An empty address passes, so a request can clear it; only a non-empty one must look like an
    // address.
    if (!emailAddress.isEmpty() && !isPlausibleEmailAddress(emailAddress))
        return std::make_unique<SetUserProfileFieldsResponse>(
            request.requestId(), ResponseError(QStringLiteral("Invalid email address: at most %1 characters, one "
                                                              "\"@\" before a domain name.")
                                                   .arg(kMaxEmailAddressLength)));
    // Each listed profile field is replaced by the given one, even when empty. Fields not listed,
    // such as the forced-change flag, keep their stored values.
    UserFields fields = fieldsOf(user);
    UserProperties& properties = fields.properties;
    properties.m_title = given.m_title;
    properties.m_firstName = given.m_firstName;
    properties.m_middleName = given.m_middleName;
    properties.m_lastName = given.m_lastName;
    properties.m_nickname = given.m_nickname;
    properties.m_dateOfBirth = given.m_dateOfBirth;
    properties.m_jobTitle = given.m_jobTitle;
    properties.m_jobDepartment = given.m_jobDepartment;
    properties.m_jobDescription = given.m_jobDescription;
    properties.m_phoneNumbers = given.m_phoneNumbers;
    properties.m_socialProfileUrls = given.m_socialProfileUrls;
    properties.m_postalAddresses = given.m_postalAddresses;
    // Only the given first address is passed on, the one checked above.
    properties.setEmailAddress(emailAddress);
    rewriteUser(scope.engine, user, fields);
    return std::make_unique<SetUserProfileFieldsResponse>(request.requestId());
}

std::unique_ptr<SetUserAdminRoleResponse> answer(const HandlerScope& scope, const SetUserAdminRoleRequest& request)
{
    // Only existence is checked; the role is set to whatever the request carries.
    return changeUser<SetUserAdminRoleResponse>(scope, request,
                                                [&](UserFields& fields) { fields.isAdmin = request.isAdmin(); });
}

std::unique_ptr<SetUserStatusResponse> answer(const HandlerScope& scope, const SetUserStatusRequest& request)
{
    return changeUser<SetUserStatusResponse>(scope, request,
                                             [&](UserFields& fields) { fields.status = request.userStatus(); });
}

std::unique_ptr<ForceUserToChangeItsPasswordResponse> answer(const HandlerScope& scope,
                                                             const ForceUserToChangeItsPasswordRequest& request)
{
    const auto refused = [&](const QString& text) {
        return std::make_unique<ForceUserToChangeItsPasswordResponse>(request.requestId(), ResponseError(text),
                                                                      request.userId(), QString());
    };
    // With a directory server enabled, the reset is refused before the user is even looked up.
    if (scope.engine->serverPropertyEngine()->getDirectoryServerOptions().isDirectoryServerEnabled())
        return refused(QStringLiteral("User password reset is not available when using Directory Server"));
    const User user = scope.engine->userEngine()->getUserByUserId(request.userId());
    if (user.isNull())
        return refused(EngineUtil::userNotFoundText(request.userId()));
    // 16 random bytes as hex give a 32-character temporary password of 0-9 and a-f. It skips the
    // strength check and is returned in plain only in this answer.
    const QString temporaryPassword = QString::fromLatin1(RandomUtil::randomBytes(16).toHex());
    UserFields fields = fieldsOf(user);
    fields.passwordHash = User::hashPassword(temporaryPassword);
    // The flag makes the user's next SetUserPassword refuse a new password equal to this temporary
    // one.
    fields.properties.m_isUserForcedToChangeItsPassword = true;
    rewriteUser(scope.engine, user, fields);
    return std::make_unique<ForceUserToChangeItsPasswordResponse>(request.requestId(), ResponseError(),
                                                                  request.userId(), temporaryPassword);
}

} // namespace network_message_processor_impl
