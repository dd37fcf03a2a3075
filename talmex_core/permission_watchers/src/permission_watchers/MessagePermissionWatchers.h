#pragma once

#include "permission_watchers/RoomRightPermissionWatcher.h"
#include "text_message/TextMessageType.h"

#include <QList>

// Watchers of text messages, issues, meetings and attachments. Each is
// constructed from the parameters of its rules, then the requester, the
// engine and the parent. inDiscussion: the message is (or goes) into a
// discussion rather than the room's main thread.

class CreateTextMessagePermissionWatcher
    : public RuleChainPermissionWatcher<CreateTextMessagePermissionWatcher, qint64, bool, TextMessageType> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    // A Regular message.
    CreateTextMessagePermissionWatcher(qint64 roomId, bool inDiscussion, qint64 requesterUserId, Engine* engine,
                                       QObject* parent = nullptr);
    static Permission rules(PermissionRuleChain& chain, qint64 roomId, bool inDiscussion,
                            TextMessageType textMessageType);
};

// Editing a message, optionally changing its type.
class UpdateTextMessagePermissionWatcher
    : public RuleChainPermissionWatcher<UpdateTextMessagePermissionWatcher, qint64, bool, TextMessageType> {
public:
    UpdateTextMessagePermissionWatcher(qint64 textMessageId, qint64 requesterUserId, Engine* engine,
                                       QObject* parent = nullptr);
    UpdateTextMessagePermissionWatcher(qint64 textMessageId, const TextMessageType& newTextMessageType,
                                       qint64 requesterUserId, Engine* engine, QObject* parent = nullptr);
    // hasNewType: a new type was given; it is newTextMessageType then,
    // Regular otherwise.
    static Permission rules(PermissionRuleChain& chain, qint64 textMessageId, bool hasNewType,
                            TextMessageType newTextMessageType);

private:
    friend RuleChainPermissionWatcher;
    UpdateTextMessagePermissionWatcher(qint64 textMessageId, bool hasNewType, TextMessageType newTextMessageType,
                                       qint64 requesterUserId, Engine* engine, QObject* parent);
};

class DeleteTextMessagePermissionWatcher
    : public RuleChainPermissionWatcher<DeleteTextMessagePermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 textMessageId);
};

// Assignees, priority, type and status of an issue.
class SetIssuePropertyPermissionWatcher
    : public RuleChainPermissionWatcher<SetIssuePropertyPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 textMessageId);
};

class CreateIssuesPermissionWatcher
    : public RoomRightPermissionWatcher<CreateIssuesPermissionWatcher, &RoomPermissions::m_canCreateIssues> {
public:
    using RoomRightPermissionWatcher::RoomRightPermissionWatcher;
};

class CreateMeetingsPermissionWatcher
    : public RuleChainPermissionWatcher<CreateMeetingsPermissionWatcher, qint64, bool> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId, bool inDiscussion);
};

class CreateAttachmentWithNewTextMessagePermissionWatcher
    : public RuleChainPermissionWatcher<CreateAttachmentWithNewTextMessagePermissionWatcher, qint64, bool> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId, bool inDiscussion);
};

class CreateAttachmentForExistingTextMessagePermissionWatcher
    : public RuleChainPermissionWatcher<CreateAttachmentForExistingTextMessagePermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 textMessageId);
};

// Appending chunks to an attachment and setting its state or checksum: for
// the author of its message, a moderator of its room or an active
// administrator, with the right to attach files or to send them.
class UploadAttachmentPermissionWatcher
    : public RuleChainPermissionWatcher<UploadAttachmentPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 attachmentId);
};

// The first attachment that fails gives the answer.
class DownloadAttachmentPermissionWatcher
    : public RuleChainPermissionWatcher<DownloadAttachmentPermissionWatcher, QList<qint64>> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    DownloadAttachmentPermissionWatcher(qint64 attachmentId, qint64 requesterUserId, Engine* engine,
                                        QObject* parent = nullptr);
    static Permission rules(PermissionRuleChain& chain, const QList<qint64>& attachmentIds);
};

class RenameOrDeleteAttachmentPermissionWatcher
    : public RuleChainPermissionWatcher<RenameOrDeleteAttachmentPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 attachmentId);
};

// textMessageId: the message the attachment moves into.
class MoveAttachmentToAnotherTextMessagePermissionWatcher
    : public RuleChainPermissionWatcher<MoveAttachmentToAnotherTextMessagePermissionWatcher, qint64, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 attachmentId, qint64 textMessageId);
};
