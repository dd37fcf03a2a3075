/*
 * Defines the change events, builds the settings events in the form sent to clients with passwords
 * emptied, supplies round-trip samples and lists all twelve events as one message family. The byte
 * aliases below wrap the entity serialisers so the picture and session-info events carry each
 * record as one serialised value. The withPasswordBlanked builders copy a record field by field
 * through its full constructor, so they depend on that constructor's argument order.
 */
#include "messages/ChangeEventMessages.h"

#include "impl/EntitySerializers.h"
#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/PermissionSetCodec.h"

namespace client_server_protocol {

using UserPictureBytes = wire::Serialized<client_server_protocol_impl::UserPictureSerializer, UserPicture>;
using UserSessionInfoBytes = wire::Serialized<client_server_protocol_impl::UserSessionInfoSerializer, UserSessionInfo>;

// UserSessionInfoUpdatedEvent reuses the session-created member list; the three basic-permission
// events are the only ones here defined with NoNullEntry, the rest with NoFlags.
TALMEX_DEFINE_MESSAGE(UserPictureChangedEvent, TALMEX_UserPictureChangedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSessionCreatedEvent, TALMEX_UserSessionCreatedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSessionInfoUpdatedEvent, TALMEX_UserSessionCreatedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSessionDeletedEvent, TALMEX_UserSessionDeletedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(BasicGlobalPermissionsChangedEvent, TALMEX_BasicGlobalPermissionsChangedEvent_MEMBERS,
                      NoNullEntry)
TALMEX_DEFINE_MESSAGE(BasicPublicRoomPermissionsChangedEvent, TALMEX_BasicPublicRoomPermissionsChangedEvent_MEMBERS,
                      NoNullEntry)
TALMEX_DEFINE_MESSAGE(BasicPrivateRoomPermissionsChangedEvent, TALMEX_BasicPrivateRoomPermissionsChangedEvent_MEMBERS,
                      NoNullEntry)
TALMEX_DEFINE_MESSAGE(DirectoryServerOptionsChangedEvent, TALMEX_DirectoryServerOptionsChangedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ServerSslOptionsChangedEvent, TALMEX_ServerSslOptionsChangedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PushNotificationOptionsChangedEvent, TALMEX_PushNotificationOptionsChangedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SmtpServerOptionsChangedEvent, TALMEX_SmtpServerOptionsChangedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentUploadProgressEvent, TALMEX_AttachmentUploadProgressEvent_MEMBERS, NoFlags)

// The settings events go to administrators' clients, which never need the
// stored passwords; a null record stays null.
DirectoryServerOptionsChangedEvent DirectoryServerOptionsChangedEvent::withPasswordBlanked(
    const DirectoryServerOptions& o)
{
    // Returned as given, so the event carries the null record itself rather than a rebuilt one.
    if (o.isNull())
        return DirectoryServerOptionsChangedEvent(o);
    // Arguments follow the DirectoryServerOptions constructor's order with QString() in the admin
    // password's place; a change to that constructor must be mirrored here, or values of the same
    // type can land in the wrong slots.
    return DirectoryServerOptionsChangedEvent(DirectoryServerOptions(
        o.isDirectoryServerEnabled(), o.hostPort(), o.isSslEnabled(), o.adminDn(), QString(), o.baseDnForUserAuth(),
        o.attrNameForUserAuth(), o.isUserSyncEnabled(), o.userSyncIntervalInMillis(), o.fieldMapping()));
}

ServerSslOptionsChangedEvent ServerSslOptionsChangedEvent::withPasswordBlanked(const ServerSslOptions& o)
{
    if (o.isNull())
        return ServerSslOptionsChangedEvent(o);
    // The certificate and its private key are copied as they are; only the fourth argument, the
    // password, becomes empty.
    return ServerSslOptionsChangedEvent(
        ServerSslOptions(o.isUseCaCertificateForSsl(), o.caCertificateInPem(), o.caCertificatePrivateKey(), QString()));
}

SmtpServerOptionsChangedEvent SmtpServerOptionsChangedEvent::withPasswordBlanked(const SmtpServerOptions& o)
{
    if (o.isNull())
        return SmtpServerOptionsChangedEvent(o);
    // Every field but the fourth, the account password, is copied in constructor order.
    return SmtpServerOptionsChangedEvent(SmtpServerOptions(o.smtpServerHost(), o.smtpServerPort(), o.userName(),
                                                           QString(), o.senderEmail(), o.senderDisplayName(),
                                                           o.useSmtpsProtocol(),
                                                           o.isUnencryptedSmtpConnectionAllowed()));
}

// Samples for the round-trip test: records that are not null.
ServerSslOptionsChangedEvent ServerSslOptionsChangedEvent::sample()
{
    return ServerSslOptionsChangedEvent(ServerSslOptions::defaultOptions());
}

PushNotificationOptionsChangedEvent PushNotificationOptionsChangedEvent::sample()
{
    return PushNotificationOptionsChangedEvent(PushNotificationOptions(true));
}

SmtpServerOptionsChangedEvent SmtpServerOptionsChangedEvent::sample()
{
    return SmtpServerOptionsChangedEvent(SmtpServerOptions::defaultOptions());
}

namespace {
// Lists each event defined above once, with UserSessionInfoUpdatedEvent and its created twin as
// separate entries.
const MessageClassInfo kChangeEventFamily[] = {
    messageClassInfo<UserPictureChangedEvent>(),
    messageClassInfo<UserSessionCreatedEvent>(),
    messageClassInfo<UserSessionInfoUpdatedEvent>(),
    messageClassInfo<UserSessionDeletedEvent>(),
    messageClassInfo<BasicGlobalPermissionsChangedEvent>(),
    messageClassInfo<BasicPublicRoomPermissionsChangedEvent>(),
    messageClassInfo<BasicPrivateRoomPermissionsChangedEvent>(),
    messageClassInfo<DirectoryServerOptionsChangedEvent>(),
    messageClassInfo<ServerSslOptionsChangedEvent>(),
    messageClassInfo<PushNotificationOptionsChangedEvent>(),
    messageClassInfo<SmtpServerOptionsChangedEvent>(),
    messageClassInfo<AttachmentUploadProgressEvent>(),
};
} // namespace

// Returns a view of the static table, valid for the program's whole run.
std::span<const MessageClassInfo> changeEventMessageFamily()
{
    return kChangeEventFamily;
}

} // namespace client_server_protocol
