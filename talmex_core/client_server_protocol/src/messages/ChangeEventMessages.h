/*
 * Declares the change events from per-event member lists: each TALMEX_..._MEMBERS macro names the
 * event's fields, and TALMEX_EVENT_CLASS turns one list into an event class, placing any further
 * declarations passed as its last argument inside the class. The same lists are expanded again by
 * TALMEX_DEFINE_MESSAGE in ChangeEventMessages.cpp, where wire aliases such as UserPictureBytes
 * are declared, so a field added to a list reaches both the class and its reading and writing.
 * Created and updated pairs share one list, and the three settings events whose records hold a
 * password also declare withPasswordBlanked.
 */
#pragma once

// Events telling clients of a change: a user's picture, the receiving user's
// sessions, the basic permissions, server settings and upload progress.

#include "message_table/MessageTable.h"

#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "session/UserSessionInfo.h"
#include "user/UserPicture.h"

namespace client_server_protocol {

// Each M entry gives the member's type and name, then the wire helper that writes and reads it,
// then two default values, whether the value must be present and the expression used to print it.
// Required means the value must be in the list, while entries marked AtLeast(n) are read only from
// lists of n or more values. Here the picture travels as one serialised byte value through
// UserPictureBytes.
#define TALMEX_UserPictureChangedEvent_MEMBERS(M)                                                              \
    M(UserPicture, userPicture, UserPictureBytes, {}, Required, {}, "m_userPicture.toString()")
// Expands to the UserPictureChangedEvent class with the one picture member; because the same list
// feeds TALMEX_DEFINE_MESSAGE, editing the list changes the class and its wire form together.
TALMEX_EVENT_CLASS(UserPictureChangedEvent, TALMEX_UserPictureChangedEvent_MEMBERS)

#define TALMEX_UserSessionCreatedEvent_MEMBERS(M)                                                              \
    M(UserSessionInfo, userSessionInfo, UserSessionInfoBytes, {}, Required, {}, "m_userSessionInfo")
TALMEX_EVENT_CLASS(UserSessionCreatedEvent, TALMEX_UserSessionCreatedEvent_MEMBERS)
TALMEX_EVENT_CLASS(UserSessionInfoUpdatedEvent, TALMEX_UserSessionCreatedEvent_MEMBERS)

// The 16-byte id hash of the ended session.
#define TALMEX_UserSessionDeletedEvent_MEMBERS(M)                                                              \
    M(QByteArray, userSessionIdHash, wire::ByteArray, {}, Required, {}, "m_userSessionIdHash")
TALMEX_EVENT_CLASS(UserSessionDeletedEvent, TALMEX_UserSessionDeletedEvent_MEMBERS)

#define TALMEX_BasicGlobalPermissionsChangedEvent_MEMBERS(M)                                                    \
    M(GlobalPermissions, basicGlobalPermissions, wire::PermissionSetBytes<GlobalPermissions>, {}, Required, {}, \
      "m_basicGlobalPermissions.toString()")
TALMEX_EVENT_CLASS(BasicGlobalPermissionsChangedEvent, TALMEX_BasicGlobalPermissionsChangedEvent_MEMBERS)

#define TALMEX_BasicPublicRoomPermissionsChangedEvent_MEMBERS(M)                                                \
    M(RoomPermissions, basicPublicRoomPermissions, wire::PermissionSetBytes<RoomPermissions>, {}, Required, {}, \
      "m_basicPublicRoomPermissions.toString()")
TALMEX_EVENT_CLASS(BasicPublicRoomPermissionsChangedEvent, TALMEX_BasicPublicRoomPermissionsChangedEvent_MEMBERS)

#define TALMEX_BasicPrivateRoomPermissionsChangedEvent_MEMBERS(M)                                                \
    M(RoomPermissions, basicPrivateRoomPermissions, wire::PermissionSetBytes<RoomPermissions>, {}, Required, {}, \
      "m_basicPrivateRoomPermissions.toString()")
TALMEX_EVENT_CLASS(BasicPrivateRoomPermissionsChangedEvent, TALMEX_BasicPrivateRoomPermissionsChangedEvent_MEMBERS)

// The options events: bytes the record refuses give null options in an event
// that is not null. The records print their secrets as lengths only.
#define TALMEX_DirectoryServerOptionsChangedEvent_MEMBERS(M)                                                    \
    M(DirectoryServerOptions, directoryServerOptions, wire::Record<DirectoryServerOptions>, {}, Required, {},   \
      "m_directoryServerOptions.toString()")
TALMEX_EVENT_CLASS(DirectoryServerOptionsChangedEvent, TALMEX_DirectoryServerOptionsChangedEvent_MEMBERS,
    // The event as sent: the stored settings with the administrator password empty.
    static DirectoryServerOptionsChangedEvent withPasswordBlanked(const DirectoryServerOptions& options);)

#define TALMEX_ServerSslOptionsChangedEvent_MEMBERS(M)                                                          \
    M(ServerSslOptions, serverSslOptions, wire::Record<ServerSslOptions>, {}, Required, {},                     \
      "m_serverSslOptions.toString()")
TALMEX_EVENT_CLASS(ServerSslOptionsChangedEvent, TALMEX_ServerSslOptionsChangedEvent_MEMBERS,
    static ServerSslOptionsChangedEvent sample();
    // The event as sent: the stored settings with the private-key password empty.
    static ServerSslOptionsChangedEvent withPasswordBlanked(const ServerSslOptions& options);)

#define TALMEX_PushNotificationOptionsChangedEvent_MEMBERS(M)                                                   \
    M(PushNotificationOptions, pushNotificationOptions, wire::Record<PushNotificationOptions>, {}, Required, {}, \
      "m_pushNotificationOptions.toString()")
TALMEX_EVENT_CLASS(PushNotificationOptionsChangedEvent, TALMEX_PushNotificationOptionsChangedEvent_MEMBERS, static PushNotificationOptionsChangedEvent sample();)

#define TALMEX_SmtpServerOptionsChangedEvent_MEMBERS(M)                                                         \
    M(SmtpServerOptions, smtpServerOptions, wire::Record<SmtpServerOptions>, {}, Required, {},                  \
      "m_smtpServerOptions.toString()")
TALMEX_EVENT_CLASS(SmtpServerOptionsChangedEvent, TALMEX_SmtpServerOptionsChangedEvent_MEMBERS,
    static SmtpServerOptionsChangedEvent sample();
    // The event as sent: the stored settings with the account password empty.
    static SmtpServerOptionsChangedEvent withPasswordBlanked(const SmtpServerOptions& options);)

#define TALMEX_AttachmentUploadProgressEvent_MEMBERS(M)                                                         \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")                                      \
    M(qint64, numberOfBytesDone, wire::Int64, 0, Required, 0, "m_numberOfBytesDone")
TALMEX_EVENT_CLASS(AttachmentUploadProgressEvent, TALMEX_AttachmentUploadProgressEvent_MEMBERS)

} // namespace client_server_protocol
