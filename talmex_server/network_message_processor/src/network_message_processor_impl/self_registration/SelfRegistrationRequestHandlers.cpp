/*
 * Handles the self-registration requests of clients that have not logged in, and the two requests
 * that send mail through the configured SMTP server. The simple handlers answer straight from
 * handle(); the code sender and the test mailer answer later through finalize. Each path that can
 * reveal whether a name or address is taken goes through admitExistenceCheck, and each code check
 * goes through matchVerificationCode; both count against the server's single
 * SelfRegistrationThrottle. A code request validates, asks the throttle whether a mail may go,
 * gets a code from the EmailAddressVerificationDataPool, counts the mail and hands it to the
 * VerificationCodeMailer. A registration later matches that code and removes it from the pool once
 * the account exists.
 */
#include "network_message_processor_impl/self_registration/SelfRegistrationRequestHandlers.h"

#include "TalmexServer.h"
#include "email_kit/MailMessage.h"
#include "email_kit/SmtpClient.h"
#include "email_kit/SmtpClientConfig.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "handlers/HandlerScope.h"
#include "input_validators/PasswordInputValidator.h"
#include "input_validators/UserNameInputValidator.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "network_message_processor_impl/self_registration/EmailAddressVerificationDataPool.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationThrottle.h"
#include "network_message_processor_impl/self_registration/VerificationCodeMailer.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "user/EmailAddressKey.h"
#include "user/User.h"
#include "validators/TalmexUserNameInputValidator.h"

#include <QTimer>
#include <QUrl>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

namespace {

using RegistrationError = csp::UserSelfRegistrationError;
using VerificationCodeError = csp::SendEmailAddressVerificationCodeError;

// RFC 5321: 64 characters of local part (of a path of kMaxEmailAddressLength).
constexpr qsizetype kMaxEmailLocalPartLength = 64;

bool isPlausibleDomainLabel(QStringView label)
{
    // A label must be 1 to 63 characters and may not start or end with a hyphen. For example, "-a"
    // fails, and so does the empty label that "a..b" or a trailing dot produces.
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    // isLetterOrNumber also admits non-ASCII letters, so internationalized labels pass here and
    // are judged by the ASCII-form check in isPlausibleEmailAddress. Underscores and other
    // punctuation fail.
    return std::all_of(label.begin(), label.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'-'; });
}

bool isPlausibleLocalPart(QStringView localPart)
{
    // These characters need quoting in an address or carry meaning in header syntax, so a quoted
    // local part is never accepted.
    static const QString forbidden = QStringLiteral("<>()[]\\,;:\"");
    if (localPart.isEmpty() || localPart.size() > kMaxEmailLocalPartLength)
        return false;
    // isSpace covers CR and LF, so no accepted address can carry a header line break. Control and
    // format characters, such as invisible zero-width marks, are refused as well.
    return std::none_of(localPart.begin(), localPart.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || forbidden.contains(c);
    });
}

bool isUserNameValid(const QString& userName)
{
    // The validator is built with no parent just for this call. It judges only the form of the
    // name, not whether the name is taken.
    return UserNameInputValidator(nullptr).validate(userName).isValid();
}

// Whether the handler's peer may still learn whether a name or an address is
// taken; each call counts one such check.
bool admitExistenceCheck(const RequestHandler* handler)
{
    // The key is the peer's address, so all connections from one address share one budget.
    return SelfRegistrationThrottle::instance(handler->server())->admitExistenceCheck(handler->peerAddress());
}

// The pending record of the address's mailbox when the code is the one
// mailed to it, whatever name it was asked for under; else the null record.
// A wrong code counts against the handler's peer; a peer that has guessed
// too often is refused without a look.
EmailAddressVerificationData matchVerificationCode(const RequestHandler* handler, const QString& emailAddress,
                                                   const QString& verificationCode)
{
    SelfRegistrationThrottle* throttle = SelfRegistrationThrottle::instance(handler->server());
    // A refused peer gets the null record without another count, so its guesses stop reaching the
    // pool until its oldest wrong guess leaves the window.
    if (!throttle->mayGuessCode(handler->peerAddress()))
        return EmailAddressVerificationData();
    const EmailAddressVerificationData data =
        EmailAddressVerificationDataPool::instance(handler->server())
            ->matchVerificationCode(SelfRegistrationThrottle::peerKey(handler->peerAddress()), emailAddress,
                                    verificationCode);
    // Only misses are counted; a matching code costs the peer nothing.
    if (data.isNull())
        throttle->countWrongCodeGuess(handler->peerAddress());
    return data;
}

// Plain SMTP upgraded by STARTTLS, or TLS from the first byte when the
// administrator chose SMTPS; never an unencrypted session.
SmtpClientConfig smtpClientConfigOf(const SmtpServerOptions& options)
{
    return SmtpClientConfig(options.useSmtpsProtocol() ? SmtpClientConfig::Smtps : SmtpClientConfig::Smtp,
                            options.smtpServerHost(), options.smtpServerPort(), options.userName(),
                            options.password(), false);
}

} // namespace

bool isPlausibleEmailAddress(const QString& emailAddress)
{
    if (emailAddress.isEmpty() || emailAddress.size() > kMaxEmailAddressLength || emailAddress.count(u'@') != 1)
        return false;
    const qsizetype at = emailAddress.indexOf(u'@');
    const QStringView localPart = QStringView(emailAddress).left(at);
    const QStringView domain = QStringView(emailAddress).mid(at + 1);
    if (!isPlausibleLocalPart(localPart))
        return false;
    // At least two labels are needed, so "ann@localhost" fails, while "mail.example.org" yields
    // three labels and each one is checked.
    const QList<QStringView> labels = domain.split(u'.');
    // A domain without an ASCII form (IDNA) cannot be delivered to.
    return labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), isPlausibleDomainLabel)
        && !QUrl::toAce(domain.toString()).isEmpty();
}

csp::Response* UserSelfRegistrationRequirementsRequestHandler::handle()
{
    // The options are read again for each request, so a changed setting applies from the next
    // request on.
    const UserSelfRegistrationOptions options = engine()->serverPropertyEngine()->getUserSelfRegistrationOptions();
    return new csp::UserSelfRegistrationRequirementsResponse(
        m_request.requestId(), options.isUserSelfRegistrationEnabled(), options.isEmailVerificationRequired());
}

// The order matters. An invalid name is reported as unavailable without spending the peer's check
// budget, and the database is asked only after the throttle admits the check.
csp::Response* IsUserNameAvailableRequestHandler::handle()
{
    // A refused check tells nothing: the name is as good as taken.
    const bool isAvailable = isUserNameValid(m_request.userName()) && admitExistenceCheck(this)
        && engine()->userEngine()->getUserByUserName(m_request.userName()).isNull();
    return new csp::IsUserNameAvailableResponse(m_request.requestId(), isAvailable);
}

// The && short-circuits, so while registration is closed no code is matched and no wrong guess is
// counted.
csp::Response* CheckEmailAddressVerificationCodeRequestHandler::handle()
{
    // No code is worth anything while self-registration is closed.
    const bool isOpen = engine()->serverPropertyEngine()->getUserSelfRegistrationOptions().isUserSelfRegistrationEnabled();
    // A match leaves the pending record in the pool, so checking a code does not use it up; only
    // createAccount removes it.
    const bool isValid =
        isOpen && !matchVerificationCode(this, m_request.emailAddress(), m_request.verificationCode()).isNull();
    return new csp::CheckEmailAddressVerificationCodeResponse(m_request.requestId(), isValid);
}

// The disabled check comes first, so a closed server spends no budget. The throttle comes before
// the name validator, which is given the engine, because a registration counts as a check of
// whether a name is taken.
RegistrationError UserSelfRegistrationRequestHandler::checkRequest()
{
    const UserSelfRegistrationOptions options = engine()->serverPropertyEngine()->getUserSelfRegistrationOptions();
    if (!options.isUserSelfRegistrationEnabled())
        return RegistrationError::UserSelfRegistrationDisabled;
    // A refusal is reported as UnspecifiedError, which tells the peer nothing about the name.
    if (!admitExistenceCheck(this))
        return RegistrationError::UnspecifiedError;
    if (!TalmexUserNameInputValidator(engine(), nullptr).validate(m_request.userName()).isValid())
        return RegistrationError::InvalidUserName;
    if (!PasswordInputValidator(1, nullptr).validate(m_request.password()).isValid())
        return RegistrationError::InvalidPassword;
    return RegistrationError::NoError;
}

// The stored address only ever comes from a matched record, never from the request alone. When
// verification is not required, the new user's properties carry no address.
RegistrationError UserSelfRegistrationRequestHandler::createAccount()
{
    const UserSelfRegistrationOptions options = engine()->serverPropertyEngine()->getUserSelfRegistrationOptions();
    UserProperties properties;
    EmailAddressVerificationData verified;
    if (options.isEmailVerificationRequired()) {
        // The code must match the address given in this request, and each miss counts as a wrong
        // guess for this peer.
        verified = matchVerificationCode(this, m_request.emailAddress(), m_request.verificationCode());
        if (verified.isNull())
            return RegistrationError::EmailAddressVerificationFailed;
        // The address the code went to.
        properties.setEmailAddress(verified.m_emailAddress);
    }
    UserEngine* userEngine = engine()->userEngine();
    const qint64 now = handlerNowUtcMillis();
    // The id is taken before createUser. If creation fails, the code stays in the pool, so the
    // same code can be used again on a retry.
    const qint64 userId = userEngine->nextUserId();
    if (!userEngine->createUser(User(userId, m_request.userName(), User::hashPassword(m_request.password()),
                                     UserStatus::Active, false, properties, now, now)))
        return RegistrationError::CannotCreateUserInDatabase;
    // A code registers one account: the code proves the address, not a name.
    if (!verified.isNull())
        EmailAddressVerificationDataPool::instance(m_server)->removeVerificationData(verified.m_addressKey);
    return RegistrationError::NoError;
}

// The timer is armed before any validation, so every path, including a wait on the mailer, is
// bounded. finalizeWith disconnects the timer and the mailer, so whichever answer comes first is
// the only one.
void SendEmailAddressVerificationCodeRequestHandler::start()
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &SendEmailAddressVerificationCodeRequestHandler::onTimedOut);
    // The time-out comes from the server's config and is read again for each request.
    timer->start(m_server->config().verificationMailAnswerTimeoutMillis());
    QString errorString;
    // errorString is filled only for the UnspecifiedError cases; the other errors go out with an
    // empty text.
    const VerificationCodeError error = validateRequest(&errorString);
    if (error != VerificationCodeError::NoError) {
        finalizeWith(error, errorString);
        return;
    }
    const SmtpServerOptions options = engine()->serverPropertyEngine()->getSmtpServerOptions();
    // An empty sender display name falls back to a fixed default.
    const QString senderName =
        options.senderDisplayName().isEmpty() ? QStringLiteral("Talmex Server") : options.senderDisplayName();
    SelfRegistrationThrottle* throttle = SelfRegistrationThrottle::instance(m_server);
    // mayMail only checks the limits. The mail is counted further down, and only when the pool has
    // chosen to mail, so a refusal by the pool costs the peer no mail.
    if (!throttle->mayMail(peerAddress(), m_connectionId)) {
        finalizeWith(VerificationCodeError::UnspecifiedError,
                     QStringLiteral("Too many verification mails from this connection or network address; "
                                    "try again in a few minutes"));
        return;
    }
    using Outcome = EmailAddressVerificationDataPool::CodeRequestOutcome;
    // It starts as PoolFull, so an outcome the pool leaves unset is answered as a refusal.
    Outcome outcome = Outcome::PoolFull;
    const EmailAddressVerificationData data =
        EmailAddressVerificationDataPool::instance(m_server)->requestVerificationData(
            m_request.userName(), m_request.emailAddress(), &outcome);
    switch (outcome) {
    case Outcome::MailCode:
        break;
    // A code already mailed to this mailbox is answered with NoError and no second mail, so a
    // repeated request still looks successful.
    case Outcome::CodeAlreadyMailed:
        finalizeWith(VerificationCodeError::NoError);
        return;
    case Outcome::AddressMailedRecently:
        finalizeWith(VerificationCodeError::UnspecifiedError,
                     QStringLiteral("A code was mailed to this address a short while ago; try again in a few minutes"));
        return;
    case Outcome::PoolFull:
        finalizeWith(VerificationCodeError::UnspecifiedError,
                     QStringLiteral("Too many pending e-mail address verifications"));
        return;
    }
    // One mail counts at the same instant in the peer, range and connection counters.
    throttle->countMail(peerAddress(), m_connectionId);
    // The recipient's display name is the requested user name. validateRequest has already checked
    // it, so it cannot break the header lines.
    const MailMessage mail(MailAddress(options.senderEmail(), senderName),
                           {MailAddress(m_request.emailAddress(), m_request.userName())},
                           QStringLiteral("Email Address Verification Code"),
                           QStringLiteral("Your verification code is: ") + data.m_verificationCode,
                           MailContentType::PlainText);
    // The mail is the mailer's: it goes on being tried after this request
    // is answered, whenever that is.
    m_addressKey = data.m_addressKey;
    // This is the server's single mailer, shared by every code request. The QPointer becomes null
    // if the mailer is destroyed before finalizeWith runs.
    m_mailer = VerificationCodeMailer::instance(m_server);
    // The mailer reports every mailbox's mail on one signal, and onMailMessageSendingFinished
    // keeps only the reports carrying m_addressKey.
    connect(m_mailer, &VerificationCodeMailer::codeMailFinished, this,
            &SendEmailAddressVerificationCodeRequestHandler::onMailMessageSendingFinished);
    // If the mail is refused at once, the mailer has already dropped it and marked it failed in
    // the pool, and it sends no report, so the answer is given here.
    if (!m_mailer->mailCode(m_addressKey, smtpClientConfigOf(options), mail))
        finalizeWith(VerificationCodeError::UnspecifiedError, QStringLiteral("SmtpClient::send failed"));
}

// The form checks run before admitExistenceCheck, so a malformed request spends no budget. The
// throttle comes just before the two lookups that reveal whether a name or an address is taken,
// and the SMTP options are checked only after those lookups.
VerificationCodeError SendEmailAddressVerificationCodeRequestHandler::validateRequest(QString* errorString)
{
    ServerPropertyEngine* properties = engine()->serverPropertyEngine();
    const UserSelfRegistrationOptions options = properties->getUserSelfRegistrationOptions();
    if (!options.isUserSelfRegistrationEnabled())
        return VerificationCodeError::UserSelfRegistrationDisabled;
    if (!options.isEmailVerificationRequired())
        return VerificationCodeError::EmailAddressVerificationDisabled;
    // Nothing that could break the mail's header lines goes any further.
    if (!isUserNameValid(m_request.userName())) {
        *errorString = QStringLiteral("Invalid user name");
        return VerificationCodeError::UnspecifiedError;
    }
    if (!isPlausibleEmailAddress(m_request.emailAddress())) {
        *errorString = QStringLiteral("Invalid email address");
        return VerificationCodeError::UnspecifiedError;
    }
    if (!admitExistenceCheck(this)) {
        *errorString = QStringLiteral("Too many requests from this address; try again in a few minutes");
        return VerificationCodeError::UnspecifiedError;
    }
    if (!engine()->userEngine()->getUserByUserName(m_request.userName()).isNull())
        return VerificationCodeError::UsernameIsAlreadyInUse;
    if (!engine()->userEngine()->getUserByEmailAddress(m_request.emailAddress()).isNull())
        return VerificationCodeError::EmailAddressIsAlreadyInUse;
    if (properties->getSmtpServerOptions().isNull())
        return VerificationCodeError::InvalidSmtpServerOptions;
    return VerificationCodeError::NoError;
}

// Reports for other mailboxes' mails come through the same mailer signal and are dropped by
// comparing keys.
void SendEmailAddressVerificationCodeRequestHandler::onMailMessageSendingFinished(const QString& addressKey,
                                                                                  SmtpClientError error)
{
    if (addressKey != m_addressKey)
        return;
    if (error.value() != SmtpClientError::NoError) {
        finalizeWith(VerificationCodeError::EmailSendingError,
                     QStringLiteral("SmtpClient::ErrorCode: ") + QString::number(error.value()));
        return;
    }
    finalizeWith(VerificationCodeError::NoError);
}

void SendEmailAddressVerificationCodeRequestHandler::onTimedOut()
{
    // The mail is still being tried: the address stays mailed until it is
    // delivered or fails.
    finalizeWith(VerificationCodeError::TimedOut);
}

// Both sources are cut off before finalize builds the response, so a late timeout or mail report
// cannot build a second one. m_mailer is still null when the request ended before a mail was
// handed over.
void SendEmailAddressVerificationCodeRequestHandler::finalizeWith(VerificationCodeError error,
                                                                  const QString& errorString)
{
    // The first of the report and the timer answers; the other finds the
    // handler on its way out.
    for (QObject* child : children())
        child->disconnect(this);
    if (m_mailer != nullptr)
        m_mailer->disconnect(this);
    finalize(new csp::SendEmailAddressVerificationCodeResponse(m_request.requestId(), error, errorString));
}

// Only the form of the recipient address is checked here; the self-registration options, the
// throttle and any handler timer play no part.
void SendTestEmailRequestHandler::start()
{
    if (!isPlausibleEmailAddress(m_request.recipientEmailAddress())) {
        finalize(new csp::SendTestEmailResponse(m_request.requestId(), QStringLiteral("Invalid email address")));
        return;
    }
    const SmtpServerOptions options = engine()->serverPropertyEngine()->getSmtpServerOptions();
    // The recipient's display name is the address itself, and the sender's display name is used
    // even when empty, with no default as the code mails have.
    const MailMessage mail(
        MailAddress(options.senderEmail(), options.senderDisplayName()),
        {MailAddress(m_request.recipientEmailAddress(), m_request.recipientEmailAddress())},
        QStringLiteral("Test Email from Talmex server"),
        QStringLiteral("If you receive this message, it means that SMTP for Talmex server settings are correct."),
        MailContentType::PlainText);
    // The administrator waits for the outcome: the first refusal or failed
    // connection is the answer, not a retry minutes later. The client is a
    // child of the handler and goes with it.
    SmtpClient* client = SmtpClient::create(smtpClientConfigOf(options), QString(), this, SmtpClient::Tries::One);
    connect(client, &SmtpClient::mailMessageSendingFinished, this, &SendTestEmailRequestHandler::onMailMessageSendingFinished);
    // If the client refuses at once, the answer is given here.
    if (!client->send(mail, QString()))
        finalize(new csp::SendTestEmailResponse(m_request.requestId(), QStringLiteral("SmtpClient::send failed")));
}

// The tag is ignored because the handler owns exactly one client. Disconnecting its children first
// stops a second report from finalizing again.
void SendTestEmailRequestHandler::onMailMessageSendingFinished(const QString&, SmtpClientError error)
{
    for (QObject* child : children())
        child->disconnect(this);
    // An empty error string in the response means the mail was sent.
    finalize(new csp::SendTestEmailResponse(m_request.requestId(),
                                            error.value() == SmtpClientError::NoError ? QString()
                                                                                      : error.description()));
}

namespace {

// The table has one entry per handler class defined here, and selfRegistrationHandlers returns it
// as a span over this static array.
const RequestHandlerTableEntry kSelfRegistrationHandlers[] = {
    handlerEntry<IsUserNameAvailableRequestHandler>(),
    handlerEntry<SendTestEmailRequestHandler>(),
    handlerEntry<UserSelfRegistrationRequirementsRequestHandler>(),
    handlerEntry<UserSelfRegistrationRequestHandler>(),
    handlerEntry<SendEmailAddressVerificationCodeRequestHandler>(),
    handlerEntry<CheckEmailAddressVerificationCodeRequestHandler>(),
};

} // namespace

// The table of the self-registration and mail-sending handlers.
std::span<const RequestHandlerTableEntry> selfRegistrationHandlers()
{
    return kSelfRegistrationHandlers;
}

} // namespace network_message_processor_impl
