/*
 * Supplies the printable names and the integer conversion for the two self-registration error
 * types, and defines the ten self-registration messages. Each error type keeps a name table and an
 * EnumRules record that holds the table, the fallback UnspecifiedError and the log prefix
 * "Unhandled case:". Both fromInt and name go through that record, so adding an enum value means
 * adding its entry here too. The family table lists the message classes in request-then-response
 * pairs.
 */
#include "messages/SelfRegistrationMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

#include "enums/EnumTable.h"

namespace client_server_protocol {

namespace {
// Pairs each enumerator with the name that name() prints; all seven values are listed, in enum
// order.
constexpr EnumEntry<UserSelfRegistrationError::Value> kSelfRegistrationErrorEntries[] = {
    {UserSelfRegistrationError::NoError, "NoError"},
    {UserSelfRegistrationError::UserSelfRegistrationDisabled, "UserSelfRegistrationDisabled"},
    {UserSelfRegistrationError::InvalidUserName, "InvalidUserName"},
    {UserSelfRegistrationError::InvalidPassword, "InvalidPassword"},
    {UserSelfRegistrationError::EmailAddressVerificationFailed, "EmailAddressVerificationFailed"},
    {UserSelfRegistrationError::CannotCreateUserInDatabase, "CannotCreateUserInDatabase"},
    {UserSelfRegistrationError::UnspecifiedError, "UnspecifiedError"},
};
// Groups the table with the fallback and the log prefix. By the header's rule, fromInt(9), a
// number with no enumerator, logs "Unhandled case:" and yields UnspecifiedError.
constexpr EnumRules<UserSelfRegistrationError::Value> kSelfRegistrationErrorRules{
    kSelfRegistrationErrorEntries, UserSelfRegistrationError::UnspecifiedError, "Unhandled case:"};

// Lists all nine values of the verification-code error with their printed names; the numbering and
// order match the enum.
constexpr EnumEntry<SendEmailAddressVerificationCodeError::Value> kVerificationCodeErrorEntries[] = {
    {SendEmailAddressVerificationCodeError::NoError, "NoError"},
    {SendEmailAddressVerificationCodeError::UserSelfRegistrationDisabled, "UserSelfRegistrationDisabled"},
    {SendEmailAddressVerificationCodeError::EmailAddressVerificationDisabled, "EmailAddressVerificationDisabled"},
    {SendEmailAddressVerificationCodeError::UsernameIsAlreadyInUse, "UsernameIsAlreadyInUse"},
    {SendEmailAddressVerificationCodeError::EmailAddressIsAlreadyInUse, "EmailAddressIsAlreadyInUse"},
    {SendEmailAddressVerificationCodeError::InvalidSmtpServerOptions, "InvalidSmtpServerOptions"},
    {SendEmailAddressVerificationCodeError::EmailSendingError, "EmailSendingError"},
    {SendEmailAddressVerificationCodeError::TimedOut, "TimedOut"},
    {SendEmailAddressVerificationCodeError::UnspecifiedError, "UnspecifiedError"},
};
// Uses the same fallback name and prefix as the registration rules. UnspecifiedError is 8 here but
// 6 there, so the two types cannot share one table.
constexpr EnumRules<SendEmailAddressVerificationCodeError::Value> kVerificationCodeErrorRules{
    kVerificationCodeErrorEntries, SendEmailAddressVerificationCodeError::UnspecifiedError, "Unhandled case:"};
} // namespace

UserSelfRegistrationError UserSelfRegistrationError::fromInt(int intValue)
{
    return enumFromInt(kSelfRegistrationErrorRules, intValue);
}

QString UserSelfRegistrationError::name() const
{
    return enumName(kSelfRegistrationErrorRules, m_value);
}

// Mirrors the registration pair above with the verification-code rules; keep the two pairs in step
// when either enum changes.
SendEmailAddressVerificationCodeError SendEmailAddressVerificationCodeError::fromInt(int intValue)
{
    return enumFromInt(kVerificationCodeErrorRules, intValue);
}

QString SendEmailAddressVerificationCodeError::name() const
{
    return enumName(kVerificationCodeErrorRules, m_value);
}

// The requirements request has no fields, so TALMEX_NO_MEMBERS is passed directly instead of a
// named row list.
TALMEX_DEFINE_MESSAGE(UserSelfRegistrationRequirementsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSelfRegistrationRequirementsResponse,
                      TALMEX_UserSelfRegistrationRequirementsResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(IsUserNameAvailableRequest, TALMEX_IsUserNameAvailableRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(IsUserNameAvailableResponse, TALMEX_IsUserNameAvailableResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(SendEmailAddressVerificationCodeRequest,
                      TALMEX_SendEmailAddressVerificationCodeRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SendEmailAddressVerificationCodeResponse,
                      TALMEX_SendEmailAddressVerificationCodeResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(CheckEmailAddressVerificationCodeRequest,
                      TALMEX_CheckEmailAddressVerificationCodeRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CheckEmailAddressVerificationCodeResponse,
                      TALMEX_CheckEmailAddressVerificationCodeResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(UserSelfRegistrationRequest, TALMEX_UserSelfRegistrationRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSelfRegistrationResponse, TALMEX_UserSelfRegistrationResponse_MEMBERS, NoErrorSlot)

namespace {
// Holds ten classes, each request followed by its response.
const MessageClassInfo kSelfRegistrationFamily[] = {
    messageClassInfo<UserSelfRegistrationRequirementsRequest>(),
    messageClassInfo<UserSelfRegistrationRequirementsResponse>(),
    messageClassInfo<IsUserNameAvailableRequest>(),
    messageClassInfo<IsUserNameAvailableResponse>(),
    messageClassInfo<SendEmailAddressVerificationCodeRequest>(),
    messageClassInfo<SendEmailAddressVerificationCodeResponse>(),
    messageClassInfo<CheckEmailAddressVerificationCodeRequest>(),
    messageClassInfo<CheckEmailAddressVerificationCodeResponse>(),
    messageClassInfo<UserSelfRegistrationRequest>(),
    messageClassInfo<UserSelfRegistrationResponse>(),
};
} // namespace

// Returns a view over the static array above, valid for the whole program.
std::span<const MessageClassInfo> selfRegistrationMessageFamily()
{
    return kSelfRegistrationFamily;
}

} // namespace client_server_protocol
