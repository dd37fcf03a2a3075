#pragma once

#include "RequestHandler.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/SelfRegistrationMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"

#include "email_kit/SmtpClientError.h"
#include "network_message_processor_impl/self_registration/VerificationCodeMailer.h"

#include <QPointer>

class MailMessage;
class SmtpServerOptions;

// The handlers of self-registration (open to clients that have not logged
// in) and of the two requests that send a mail through the configured SMTP
// server: the verification code of a registering person and an
// administrator's test mail.
namespace network_message_processor_impl {

class UserSelfRegistrationRequirementsRequestHandler final
    : public RequestHandlerOf<client_server_protocol::UserSelfRegistrationRequirementsRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

class IsUserNameAvailableRequestHandler final
    : public RequestHandlerOf<client_server_protocol::IsUserNameAvailableRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

class CheckEmailAddressVerificationCodeRequestHandler final
    : public RequestHandlerOf<client_server_protocol::CheckEmailAddressVerificationCodeRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

// While directory log-in is on, a name the directory server holds is its
// user's, whether or not he has logged in yet: the request waits for the
// directory's answer (SelfRegistrationDirectoryCheck.cpp), and a name it
// holds is refused as taken (InvalidUserName); one it cannot tell about is
// refused with UnspecifiedError.
class UserSelfRegistrationRequestHandler final
    : public RequestHandlerOf<client_server_protocol::UserSelfRegistrationRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;
    void start() override;

private Q_SLOTS:
    void onDirectoryLookupDone(const client_server_protocol::LoginResponse& response);

private:
    // The checks of the request that ask nobody else; NoError when all pass.
    client_server_protocol::UserSelfRegistrationError checkRequest();
    // The rest, once the name is known to be free: the code, the account.
    client_server_protocol::UserSelfRegistrationError createAccount();
    void finalizeWith(client_server_protocol::UserSelfRegistrationError error);
};

// Answers when the mail of the code is delivered or fails, or TimedOut after
// the server's answer time-out (15 s); the mail belongs to the
// VerificationCodeMailer and is tried on after the answer.
class SendEmailAddressVerificationCodeRequestHandler final
    : public RequestHandlerOf<client_server_protocol::SendEmailAddressVerificationCodeRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;
    void start() override;

public Q_SLOTS:
    // Connected to the mailer's report of the mail to a mailbox (its key).
    void onMailMessageSendingFinished(const QString& addressKey, SmtpClientError error);
    void onTimedOut();

private:
    client_server_protocol::SendEmailAddressVerificationCodeError validateRequest(QString* errorString);
    void finalizeWith(client_server_protocol::SendEmailAddressVerificationCodeError error,
                      const QString& errorString = QString());

    // The mailbox whose mail this request started, and the mailer that tries it.
    QString m_addressKey;
    QPointer<VerificationCodeMailer> m_mailer;
};

// Answers when the SMTP client reports the mail, which it tries once: a
// refusal, a server that cannot be reached or a lost connection is answered
// at once with its error; the client's own time-outs bound the wait.
class SendTestEmailRequestHandler final : public RequestHandlerOf<client_server_protocol::SendTestEmailRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;
    void start() override;

public Q_SLOTS:
    // Connected to the SMTP client's report.
    void onMailMessageSendingFinished(const QString& mailTag, SmtpClientError error);
};

// Whether the text can be a mailbox address of a recipient: bounded length,
// no line breaks or other control characters, exactly one "@" between a
// local part and a dotted domain name that has an ASCII form.
bool isPlausibleEmailAddress(const QString& emailAddress);

} // namespace network_message_processor_impl
