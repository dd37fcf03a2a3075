/*
 * Declares the room-rights record: twenty-four public PermissionState fields, one per right, plus
 * constants, accessors, serialization and a member-pointer list. The fields stay public and in key
 * order so that the .cpp table and RoomPermissionsLayers can reach each one through a Field
 * pointer and fold layers right by right. A record is a plain value, compared field by field.
 */
#pragma once

#include "permissions/PermissionState.h"

#include <QByteArray>
#include <QString>

#include <span>

// The twenty-four rights of a user inside a room at one layer; field i is
// stored under key i + 1. The main thread is the room's own message stream, a
// discussion the comment thread under a message.
class RoomPermissions {
public:
    // Every field default-constructs to Inherited, so a fresh record leaves every right to other
    // layers.
    RoomPermissions() = default;
    // Takes every right, in the same order as the fields are declared.
    RoomPermissions(PermissionState canSendTextMessagesInMainThread,
                    PermissionState canSendTextMessagesInDiscussion,
                    PermissionState canEditOrDeleteOwnTextMessagesInMainThread,
                    PermissionState canEditOrDeleteOwnTextMessagesInDiscussion,
                    PermissionState canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
                    PermissionState canAttachOrDeleteFilesInOwnTextMessagesInDiscussion,
                    PermissionState canSendFilesIntoRoomInMainThread,
                    PermissionState canSendFilesIntoRoomInDiscussion,
                    PermissionState canReactToTextMessagesWithEmojiInMainThread,
                    PermissionState canReactToTextMessagesWithEmojiInDiscussion,
                    PermissionState canChangePropertiesOfUnrelatedIssues, PermissionState canRecordMeetings,
                    PermissionState canUseIntercom, PermissionState canIntercomListen,
                    PermissionState canIntercomTalk, PermissionState canIntercomWatchVideo,
                    PermissionState canIntercomStreamVideo, PermissionState canShareScreen,
                    PermissionState canSendNudge, PermissionState uiCanSeeWhoReadTextMessageInMainThread,
                    PermissionState uiCanSeeWhoReadTextMessageInDiscussion, PermissionState uiCanSeeRoomSidebar,
                    PermissionState canCreateIssues, PermissionState canCreateMeetings);

    // Shared constants with every right set to Denied, or every right set to Granted.
    static const RoomPermissions& allDenied();
    static const RoomPermissions& allGranted();

    // The field for the main thread (false) or for the discussion (true).
    PermissionState& canSendTextMessages(bool inDiscussion);
    // These pick by inDiscussion the same way canSendTextMessages does; the references allow
    // changes in place.
    PermissionState& canEditOrDeleteOwnTextMessages(bool inDiscussion);
    PermissionState& canAttachOrDeleteFilesInOwnTextMessages(bool inDiscussion);
    PermissionState& canSendFilesIntoRoom(bool inDiscussion);

    // These bytes are what RoomProperties and UserToRoomRelationProperties store for their
    // permission layers.
    QByteArray toByteArray() const;
    // On failure logs and returns false, leaving *target unchanged.
    static bool fromByteArray(const QByteArray& bytes, RoomPermissions* target);
    // All Inherited when the bytes cannot be read.
    static RoomPermissions fromByteArray(const QByteArray& bytes);

    // Lists each right by member name with its numeric state.
    QString toString() const;

    // The twenty-four fields in key order.
    using Field = PermissionState RoomPermissions::*;
    // RoomPermissionsLayers::merged() uses this to run one fold per right without naming each
    // member.
    static std::span<const Field> fieldsInKeyOrder();

    // Defaulted, so it compares all twenty-four fields in declaration order.
    friend bool operator==(const RoomPermissions&, const RoomPermissions&) = default;

    // Declaration order matches kNamedFields and the constructor's parameter order; keep all three
    // aligned when adding a right.
    PermissionState m_canSendTextMessagesInMainThread;
    PermissionState m_canSendTextMessagesInDiscussion;
    PermissionState m_canEditOrDeleteOwnTextMessagesInMainThread;
    PermissionState m_canEditOrDeleteOwnTextMessagesInDiscussion;
    PermissionState m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread;
    PermissionState m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion;
    PermissionState m_canSendFilesIntoRoomInMainThread;
    PermissionState m_canSendFilesIntoRoomInDiscussion;
    PermissionState m_canReactToTextMessagesWithEmojiInMainThread;
    PermissionState m_canReactToTextMessagesWithEmojiInDiscussion;
    PermissionState m_canChangePropertiesOfUnrelatedIssues;
    PermissionState m_canRecordMeetings;
    PermissionState m_canUseIntercom;
    PermissionState m_canIntercomListen;
    PermissionState m_canIntercomTalk;
    PermissionState m_canIntercomWatchVideo;
    PermissionState m_canIntercomStreamVideo;
    PermissionState m_canShareScreen;
    PermissionState m_canSendNudge;
    PermissionState m_uiCanSeeWhoReadTextMessageInMainThread;
    PermissionState m_uiCanSeeWhoReadTextMessageInDiscussion;
    PermissionState m_uiCanSeeRoomSidebar;
    PermissionState m_canCreateIssues;
    PermissionState m_canCreateMeetings;
};
