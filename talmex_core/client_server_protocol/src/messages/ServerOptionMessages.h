#pragma once

// Reading and changing the server's option records: self-registration, the
// outgoing mail server, push notifications (with a test push), the server's
// TLS certificate and the directory server. Each record travels as its own
// byte form; bytes a record cannot read give null options, never a refused
// message. The records print their passwords as lengths only.

#include "message_table/MessageTable.h"

#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"

namespace client_server_protocol {

// A get request (no values), its response carrying the record (also built
// with an error before the record), a set request carrying the record (no
// null entry in its debug text) and its empty response. The samples carry
// options that are not null: records that write null options field by field
// read them back as options that are not null.
#define TALMEX_OPTIONS_RESPONSE_EXTRAS(Name, Options)                                                     \
    Name(qint32 requestId, const ResponseError& error, const Options& options);                           \
    static Name sample();
#define TALMEX_OPTIONS_REQUEST_EXTRAS(Name) static Name sample();
// Options that hold a password or key: a list that does not read hides the
// record's bytes (the value at this index) in its "Wrong args:" record.
#define TALMEX_OPTIONS_HOLD_SECRETS(index) static constexpr qint64 kSecretValueIndexes[] = {index};

TALMEX_REQUEST_CLASS(UserSelfRegistrationOptionsRequest, TALMEX_NO_MEMBERS)
#define TALMEX_UserSelfRegistrationOptions_MEMBERS(M)                                                     \
    M(UserSelfRegistrationOptions, userSelfRegistrationOptions, wire::Record<UserSelfRegistrationOptions>, {}, \
      Required, {}, "m_userSelfRegistrationOptions.toString()")
TALMEX_RESPONSE_CLASS(UserSelfRegistrationOptionsResponse, TALMEX_UserSelfRegistrationOptions_MEMBERS,
    TALMEX_OPTIONS_RESPONSE_EXTRAS(UserSelfRegistrationOptionsResponse, UserSelfRegistrationOptions))
TALMEX_REQUEST_CLASS(SetUserSelfRegistrationOptionsRequest, TALMEX_UserSelfRegistrationOptions_MEMBERS,
    TALMEX_OPTIONS_REQUEST_EXTRAS(SetUserSelfRegistrationOptionsRequest))
TALMEX_RESPONSE_CLASS(SetUserSelfRegistrationOptionsResponse, TALMEX_NO_MEMBERS)

TALMEX_REQUEST_CLASS(SmtpServerOptionsRequest, TALMEX_NO_MEMBERS)
#define TALMEX_SmtpServerOptions_MEMBERS(M)                                                               \
    M(SmtpServerOptions, smtpServerOptions, wire::Record<SmtpServerOptions>, {}, Required, {},            \
      "m_smtpServerOptions.toString()")
TALMEX_RESPONSE_CLASS(SmtpServerOptionsResponse, TALMEX_SmtpServerOptions_MEMBERS,
    TALMEX_OPTIONS_RESPONSE_EXTRAS(SmtpServerOptionsResponse, SmtpServerOptions) TALMEX_OPTIONS_HOLD_SECRETS(2))
TALMEX_REQUEST_CLASS(SetSmtpServerOptionsRequest, TALMEX_SmtpServerOptions_MEMBERS,
    TALMEX_OPTIONS_REQUEST_EXTRAS(SetSmtpServerOptionsRequest) TALMEX_OPTIONS_HOLD_SECRETS(1))
TALMEX_RESPONSE_CLASS(SetSmtpServerOptionsResponse, TALMEX_NO_MEMBERS)

// Whom the test push goes to; the number is kept as read, without a range
// check, and any number but these two prints as "Unknown".
#define TALMEX_TestPushNotificationRequest_MEMBERS(M) \
    M(Target, target, TestPushTargetWire, SenderOnly, Required, SenderOnly, "target")
TALMEX_REQUEST_CLASS(TestPushNotificationRequest, TALMEX_TestPushNotificationRequest_MEMBERS,
    enum Target : qint32 {
        SenderOnly = 0,
        AllUsers = 1,
    };
    static QString targetName(Target target);)
TALMEX_RESPONSE_CLASS(TestPushNotificationResponse, TALMEX_NO_MEMBERS)

TALMEX_REQUEST_CLASS(PushNotificationOptionsRequest, TALMEX_NO_MEMBERS)
#define TALMEX_PushNotificationOptions_MEMBERS(M)                                                         \
    M(PushNotificationOptions, pushNotificationOptions, wire::Record<PushNotificationOptions>, {}, Required, {}, \
      "m_pushNotificationOptions.toString()")
TALMEX_RESPONSE_CLASS(PushNotificationOptionsResponse, TALMEX_PushNotificationOptions_MEMBERS,
    TALMEX_OPTIONS_RESPONSE_EXTRAS(PushNotificationOptionsResponse, PushNotificationOptions) TALMEX_OPTIONS_HOLD_SECRETS(2))
TALMEX_REQUEST_CLASS(SetPushNotificationOptionsRequest, TALMEX_PushNotificationOptions_MEMBERS,
    TALMEX_OPTIONS_REQUEST_EXTRAS(SetPushNotificationOptionsRequest) TALMEX_OPTIONS_HOLD_SECRETS(1))
TALMEX_RESPONSE_CLASS(SetPushNotificationOptionsResponse, TALMEX_NO_MEMBERS)

// The set requests of the TLS and directory options carry a flag about the
// stored password after the record.
TALMEX_REQUEST_CLASS(ServerSslOptionsRequest, TALMEX_NO_MEMBERS)
#define TALMEX_ServerSslOptionsResponse_MEMBERS(M)                                                        \
    M(ServerSslOptions, serverSslOptions, wire::Record<ServerSslOptions>, {}, Required, {},               \
      "m_serverSslOptions.toString()")
TALMEX_RESPONSE_CLASS(ServerSslOptionsResponse, TALMEX_ServerSslOptionsResponse_MEMBERS,
    TALMEX_OPTIONS_RESPONSE_EXTRAS(ServerSslOptionsResponse, ServerSslOptions) TALMEX_OPTIONS_HOLD_SECRETS(2))
#define TALMEX_SetServerSslOptionsRequest_MEMBERS(M)                                                      \
    TALMEX_ServerSslOptionsResponse_MEMBERS(M)                                                            \
    M(bool, changePrivateKeyPassword, wire::Bool, false, Required, false, "m_changePrivateKeyPassword")
TALMEX_REQUEST_CLASS(SetServerSslOptionsRequest, TALMEX_SetServerSslOptionsRequest_MEMBERS,
    TALMEX_OPTIONS_REQUEST_EXTRAS(SetServerSslOptionsRequest) TALMEX_OPTIONS_HOLD_SECRETS(1))
TALMEX_RESPONSE_CLASS(SetServerSslOptionsResponse, TALMEX_NO_MEMBERS)

TALMEX_REQUEST_CLASS(DirectoryServerOptionsRequest, TALMEX_NO_MEMBERS)
#define TALMEX_DirectoryServerOptionsResponse_MEMBERS(M)                                                  \
    M(DirectoryServerOptions, directoryServerOptions, wire::Record<DirectoryServerOptions>, {}, Required, {}, \
      "m_directoryServerOptions.toString()")
TALMEX_RESPONSE_CLASS(DirectoryServerOptionsResponse, TALMEX_DirectoryServerOptionsResponse_MEMBERS,
    TALMEX_OPTIONS_RESPONSE_EXTRAS(DirectoryServerOptionsResponse, DirectoryServerOptions) TALMEX_OPTIONS_HOLD_SECRETS(2))
#define TALMEX_SetDirectoryServerOptionsRequest_MEMBERS(M)                                                \
    TALMEX_DirectoryServerOptionsResponse_MEMBERS(M)                                                      \
    M(bool, changeAdminPassword, wire::Bool, false, Required, false, "m_changeAdminPassword")
TALMEX_REQUEST_CLASS(SetDirectoryServerOptionsRequest, TALMEX_SetDirectoryServerOptionsRequest_MEMBERS,
    TALMEX_OPTIONS_REQUEST_EXTRAS(SetDirectoryServerOptionsRequest) TALMEX_OPTIONS_HOLD_SECRETS(1))
TALMEX_RESPONSE_CLASS(SetDirectoryServerOptionsResponse, TALMEX_NO_MEMBERS)

} // namespace client_server_protocol
