/*
 * Answers the server-option requests. Self-registration, SMTP and push notification options are
 * stored and read by the shared storeServerProperty and storedServerProperty helpers, given the
 * engine's matching setter or getter, while SSL and directory options are handled here. Setting
 * SSL options is refused on a cloud server and, when the CA certificate is to be used, refused
 * unless the certificate and key load with the chosen password. Both setters keep the stored
 * password unless the request asks to change it, and both readers answer with the password
 * blanked, the directory one through its change event's blanking.
 */
#include "handlers/server_options/ServerOptionRequests.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "handlers/ServerPropertyAnswers.h"
#include "messages/ChangeEventMessages.h"
#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"

#include <QStringList>

namespace network_message_processor_impl {

namespace {

using client_server_protocol::ResponseError;

// Why the certificate to be used cannot serve, or an empty text.
QString sslCertificateRefusal(const ServerSslOptions& options, const QString& privateKeyPassword)
{
    // Both PEM texts are checked for emptiness first, so an empty certificate or key is reported
    // by name instead of as a loader error.
    if (options.caCertificateInPem().isEmpty())
        return QStringLiteral("SSL Certificate is empty");
    if (options.caCertificatePrivateKey().isEmpty())
        return QStringLiteral("SSL Private Key is empty");
    // The loader appends its reasons to errors; a null result turns them into one text, e.g. two
    // reasons a and b give "a; b".
    QStringList errors;
    const SslCertificate loaded =
        SslCertificateUtil::loadCertificateAndKey(options.caCertificateInPem().toUtf8(),
                                                  options.caCertificatePrivateKey().toUtf8(),
                                                  privateKeyPassword.toUtf8(), &errors);
    return loaded.isNull() ? errors.join(QStringLiteral("; ")) : QString();
}

} // namespace

std::unique_ptr<SetUserSelfRegistrationOptionsResponse> answer(const HandlerScope& scope,
                                                               const SetUserSelfRegistrationOptionsRequest& request)
{
    // The helper is handed the engine's setter as a member-function pointer and the value taken
    // from the request.
    return storeServerProperty<SetUserSelfRegistrationOptionsResponse>(
        scope, request, &ServerPropertyEngine::setUserSelfRegistrationOptions, request.userSelfRegistrationOptions());
}

std::unique_ptr<UserSelfRegistrationOptionsResponse> answer(const HandlerScope& scope,
                                                            const UserSelfRegistrationOptionsRequest& request)
{
    return storedServerProperty<UserSelfRegistrationOptionsResponse>(
        scope, request, &ServerPropertyEngine::getUserSelfRegistrationOptions, ResponseError());
}

std::unique_ptr<SetSmtpServerOptionsResponse> answer(const HandlerScope& scope,
                                                     const SetSmtpServerOptionsRequest& request)
{
    return storeServerProperty<SetSmtpServerOptionsResponse>(
        scope, request, &ServerPropertyEngine::setSmtpServerOptions, request.smtpServerOptions());
}

std::unique_ptr<SmtpServerOptionsResponse> answer(const HandlerScope& scope, const SmtpServerOptionsRequest& request)
{
    return storedServerProperty<SmtpServerOptionsResponse>(
        scope, request, &ServerPropertyEngine::getSmtpServerOptions, ResponseError());
}

std::unique_ptr<SetPushNotificationOptionsResponse> answer(const HandlerScope& scope,
                                                           const SetPushNotificationOptionsRequest& request)
{
    return storeServerProperty<SetPushNotificationOptionsResponse>(
        scope, request, &ServerPropertyEngine::setPushNotificationOptions, request.pushNotificationOptions());
}

std::unique_ptr<PushNotificationOptionsResponse> answer(const HandlerScope& scope,
                                                        const PushNotificationOptionsRequest& request)
{
    return storedServerProperty<PushNotificationOptionsResponse>(
        scope, request, &ServerPropertyEngine::getPushNotificationOptions, ResponseError());
}

std::unique_ptr<SetServerSslOptionsResponse> answer(const HandlerScope& scope,
                                                    const SetServerSslOptionsRequest& request, ServerMode serverMode)
{
    // A cloud server is refused before anything is read or stored.
    if (serverMode == ServerMode::Cloud)
        return std::make_unique<SetServerSslOptionsResponse>(
            request.requestId(),
            ResponseError(QStringLiteral("Setting SSL options on a cloud server doesn't make sense")));
    ServerPropertyEngine* properties = scope.engine->serverPropertyEngine();
    const ServerSslOptions& given = request.serverSslOptions();
    // With changePrivateKeyPassword false the given password is ignored and the stored one kept,
    // so a client can send back the options it read, whose password is blanked, without erasing
    // the stored one.
    const QString privateKeyPassword = request.changePrivateKeyPassword()
                                           ? given.privateKeyPassword()
                                           : properties->getServerSslOptions().privateKeyPassword();
    // Only a certificate that is to be used is checked; with the flag off the given PEM texts are
    // stored unchecked, even empty ones. The check uses the chosen password, so a kept password
    // must open the new key.
    if (given.isUseCaCertificateForSsl()) {
        const QString refusal = sslCertificateRefusal(given, privateKeyPassword);
        if (!refusal.isEmpty())
            return std::make_unique<SetServerSslOptionsResponse>(request.requestId(), ResponseError(refusal));
    }
    // Stores the given fields with the chosen password in place of the one in the request.
    properties->setServerSslOptions(ServerSslOptions(given.isUseCaCertificateForSsl(), given.caCertificateInPem(),
                                                     given.caCertificatePrivateKey(), privateKeyPassword));
    return std::make_unique<SetServerSslOptionsResponse>(request.requestId());
}

std::unique_ptr<ServerSslOptionsResponse> answer(const HandlerScope& scope, const ServerSslOptionsRequest& request)
{
    // The certificate and key go back as stored, while the password is replaced by an empty
    // string.
    const ServerSslOptions stored = scope.engine->serverPropertyEngine()->getServerSslOptions();
    return std::make_unique<ServerSslOptionsResponse>(
        request.requestId(), ResponseError(),
        ServerSslOptions(stored.isUseCaCertificateForSsl(), stored.caCertificateInPem(),
                         stored.caCertificatePrivateKey(), QString()));
}

std::unique_ptr<SetDirectoryServerOptionsResponse> answer(const HandlerScope& scope,
                                                          const SetDirectoryServerOptionsRequest& request)
{
    ServerPropertyEngine* properties = scope.engine->serverPropertyEngine();
    const DirectoryServerOptions& given = request.directoryServerOptions();
    // Same rule as the SSL password: unless changeAdminPassword is set, the stored admin password
    // survives a resend of blanked options.
    const QString adminPassword = request.changeAdminPassword()
                                      ? given.adminPassword()
                                      : properties->getDirectoryServerOptions().adminPassword();
    // Every other field is taken from the request as given.
    properties->setDirectoryServerOptions(DirectoryServerOptions(
        given.isDirectoryServerEnabled(), given.hostPort(), given.isSslEnabled(), given.adminDn(), adminPassword,
        given.baseDnForUserAuth(), given.attrNameForUserAuth(), given.isUserSyncEnabled(),
        given.userSyncIntervalInMillis(), given.fieldMapping()));
    return std::make_unique<SetDirectoryServerOptionsResponse>(request.requestId());
}

std::unique_ptr<DirectoryServerOptionsResponse> answer(const HandlerScope& scope,
                                                       const DirectoryServerOptionsRequest& request)
{
    // The blanking of the administrators' change event, whose form the
    // administrators' clients already know.
    const DirectoryServerOptions stored = scope.engine->serverPropertyEngine()->getDirectoryServerOptions();
    return std::make_unique<DirectoryServerOptionsResponse>(
        request.requestId(), ResponseError(),
        client_server_protocol::DirectoryServerOptionsChangedEvent::withPasswordBlanked(stored)
            .directoryServerOptions());
}

} // namespace network_message_processor_impl
