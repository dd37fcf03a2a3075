#pragma once

// Self-registration of a new user and e-mail address verification. The
// responses carry their outcome in their own values, never in an error.

#include "message_table/MessageTable.h"

#include <QString>

namespace client_server_protocol {

// Why a self-registration failed; one signed byte on the wire.
class UserSelfRegistrationError {
public:
    enum Value : qint8 {
        NoError = 0,
        UserSelfRegistrationDisabled = 1,
        InvalidUserName = 2,
        InvalidPassword = 3,
        EmailAddressVerificationFailed = 4,
        CannotCreateUserInDatabase = 5,
        UnspecifiedError = 6,
    };
    constexpr UserSelfRegistrationError(Value value = NoError) : m_value(value) {}
    // An unknown number is logged as "Unhandled case:" and gives UnspecifiedError.
    static UserSelfRegistrationError fromInt(int intValue);
    constexpr Value value() const { return m_value; }
    QString name() const;
    friend constexpr bool operator==(UserSelfRegistrationError a, UserSelfRegistrationError b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};

// Why a verification code was not mailed; one signed byte on the wire.
class SendEmailAddressVerificationCodeError {
public:
    enum Value : qint8 {
        NoError = 0,
        UserSelfRegistrationDisabled = 1,
        EmailAddressVerificationDisabled = 2,
        UsernameIsAlreadyInUse = 3,
        EmailAddressIsAlreadyInUse = 4,
        InvalidSmtpServerOptions = 5,
        EmailSendingError = 6,
        TimedOut = 7,
        UnspecifiedError = 8,
    };
    constexpr SendEmailAddressVerificationCodeError(Value value = NoError) : m_value(value) {}
    // An unknown number is logged as "Unhandled case:" and gives UnspecifiedError.
    static SendEmailAddressVerificationCodeError fromInt(int intValue);
    constexpr Value value() const { return m_value; }
    QString name() const;
    friend constexpr bool operator==(SendEmailAddressVerificationCodeError a, SendEmailAddressVerificationCodeError b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};

TALMEX_REQUEST_CLASS(UserSelfRegistrationRequirementsRequest, TALMEX_NO_MEMBERS)

#define TALMEX_UserSelfRegistrationRequirementsResponse_MEMBERS(M)                                          \
    M(bool, isUserSelfRegistrationEnabled, wire::Bool, false, Required, false, "m_isUserSelfRegistrationEnabled") \
    M(bool, isEmailVerificationRequired, wire::Bool, false, Required, false, "m_isEmailVerificationRequired")
TALMEX_RESPONSE_CLASS(UserSelfRegistrationRequirementsResponse, TALMEX_UserSelfRegistrationRequirementsResponse_MEMBERS)

#define TALMEX_IsUserNameAvailableRequest_MEMBERS(M) \
    M(QString, userName, wire::String, {}, Required, {}, "m_userName")
TALMEX_REQUEST_CLASS(IsUserNameAvailableRequest, TALMEX_IsUserNameAvailableRequest_MEMBERS)

#define TALMEX_IsUserNameAvailableResponse_MEMBERS(M) \
    M(bool, isUserNameAvailable, wire::Bool, false, Required, false, "m_isUserNameAvailable")
TALMEX_RESPONSE_CLASS(IsUserNameAvailableResponse, TALMEX_IsUserNameAvailableResponse_MEMBERS)

#define TALMEX_SendEmailAddressVerificationCodeRequest_MEMBERS(M)    \
    M(QString, userName, wire::String, {}, Required, {}, "m_userName") \
    M(QString, emailAddress, wire::String, {}, Required, {}, "m_emailAddress")
TALMEX_REQUEST_CLASS(SendEmailAddressVerificationCodeRequest, TALMEX_SendEmailAddressVerificationCodeRequest_MEMBERS)

#define TALMEX_SendEmailAddressVerificationCodeResponse_MEMBERS(M)                                               \
    M(SendEmailAddressVerificationCodeError, sendEmailAddressVerificationCodeError,                              \
      wire::Enum8<SendEmailAddressVerificationCodeError>, {}, Required, {},                                      \
      "m_sendEmailAddressVerificationCodeError.name()")                                                          \
    M(QString, errorString, wire::String, {}, Required, {}, "m_errorString")
TALMEX_RESPONSE_CLASS(SendEmailAddressVerificationCodeResponse, TALMEX_SendEmailAddressVerificationCodeResponse_MEMBERS)

// The verification code prints its length only.
#define TALMEX_CheckEmailAddressVerificationCodeRequest_MEMBERS(M)             \
    M(QString, userName, wire::String, {}, Required, {}, "m_userName")         \
    M(QString, emailAddress, wire::String, {}, Required, {}, "m_emailAddress") \
    M(QString, verificationCode, wire::String, {}, Required, {}, "m_verificationCode.size()")
TALMEX_REQUEST_CLASS(CheckEmailAddressVerificationCodeRequest, TALMEX_CheckEmailAddressVerificationCodeRequest_MEMBERS,
    // Secrets, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {3};)

#define TALMEX_CheckEmailAddressVerificationCodeResponse_MEMBERS(M) \
    M(bool, isVerificationCodeValid, wire::Bool, false, Required, false, "m_isVerificationCodeValid")
TALMEX_RESPONSE_CLASS(CheckEmailAddressVerificationCodeResponse, TALMEX_CheckEmailAddressVerificationCodeResponse_MEMBERS)

// The password and the verification code print their lengths only.
#define TALMEX_UserSelfRegistrationRequest_MEMBERS(M)                          \
    M(QString, userName, wire::String, {}, Required, {}, "m_userName")         \
    M(QString, password, wire::String, {}, Required, {}, "m_password.size()")  \
    M(QString, emailAddress, wire::String, {}, Required, {}, "m_emailAddress") \
    M(QString, verificationCode, wire::String, {}, Required, {}, "m_verificationCode.size()")
TALMEX_REQUEST_CLASS(UserSelfRegistrationRequest, TALMEX_UserSelfRegistrationRequest_MEMBERS,
    // Secrets, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {2, 4};)

#define TALMEX_UserSelfRegistrationResponse_MEMBERS(M)                                                      \
    M(UserSelfRegistrationError, userSelfRegistrationError, wire::Enum8<UserSelfRegistrationError>, {}, Required, \
      {}, "m_userSelfRegistrationError.name()")
TALMEX_RESPONSE_CLASS(UserSelfRegistrationResponse, TALMEX_UserSelfRegistrationResponse_MEMBERS)

} // namespace client_server_protocol
