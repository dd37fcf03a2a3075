/*
 * Permission rules for text messages and their attachments, one static rules method per watcher.
 * Each builds its answer on a PermissionRuleChain. A *Stored call loads the message or attachment
 * before chain accessors read it. Some rules consult other watchers, either passing on their
 * denial (passDenialOf) or reading their answer (ask), so the rules for issues, meetings and
 * updates feed the create, property and attachment rules.
 */
#include "permission_watchers/MessagePermissionWatchers.h"

#include "permission_watchers/PermissionRuleChain.h"

#include <algorithm>

namespace {

// Used by update, delete and attach-to-existing rules when the requester is neither admin,
// moderator nor author.
const QString kRequesterIsNotTheOwnerOfThisTextMessage =
    QStringLiteral("Requester is not the owner of this text message");
// Used by upload and rename-or-delete rules.
const QString kRequesterIsNotTheOwnerOfThisAttachment =
    QStringLiteral("The requester user is not the owner of this attachment");

// The right of the thread the message stands in.
auto canEditOrDeleteOwn(const TextMessage& textMessage)
{
    // Captures the flag by value, so the returned lambda does not depend on textMessage outliving
    // it.
    return [inDiscussion = textMessage.isInDiscussion()](RoomPermissions& rights) {
        return rights.canEditOrDeleteOwnTextMessages(inDiscussion);
    };
}

// Same as canEditOrDeleteOwn, for the attach-or-delete-files right.
auto canAttachOrDeleteFilesInOwn(const TextMessage& textMessage)
{
    return [inDiscussion = textMessage.isInDiscussion()](RoomPermissions& rights) {
        return rights.canAttachOrDeleteFilesInOwnTextMessages(inDiscussion);
    };
}

} // namespace

// A regular message, so rules applies neither the issue nor the meeting check.
CreateTextMessagePermissionWatcher::CreateTextMessagePermissionWatcher(qint64 roomId, bool inDiscussion,
                                                                       qint64 requesterUserId, Engine* engine,
                                                                       QObject* parent)
    : CreateTextMessagePermissionWatcher(roomId, inDiscussion, TextMessageType::Regular, requesterUserId, engine,
                                         parent)
{
}

// A meeting in a discussion is denied through CreateMeetingsPermissionWatcher before the send
// right is read.
Permission CreateTextMessagePermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId, bool inDiscussion,
                                                     TextMessageType textMessageType)
{
    if (textMessageType == TextMessageType::Issue)
        chain.passDenialOf<CreateIssuesPermissionWatcher>(roomId);
    if (textMessageType == TextMessageType::Meeting)
        chain.passDenialOf<CreateMeetingsPermissionWatcher>(roomId, inDiscussion);
    return chain.orRoomRight(roomId, [=](RoomPermissions& rights) { return rights.canSendTextMessages(inDiscussion); });
}

// hasNewType false: the Regular type passed is never compared, and no type check runs.
UpdateTextMessagePermissionWatcher::UpdateTextMessagePermissionWatcher(qint64 textMessageId, qint64 requesterUserId,
                                                                       Engine* engine, QObject* parent)
    : UpdateTextMessagePermissionWatcher(textMessageId, false, TextMessageType::Regular, requesterUserId, engine, parent)
{
}

// hasNewType true: the type tests in rules run against newTextMessageType.
UpdateTextMessagePermissionWatcher::UpdateTextMessagePermissionWatcher(qint64 textMessageId,
                                                                       const TextMessageType& newTextMessageType,
                                                                       qint64 requesterUserId, Engine* engine,
                                                                       QObject* parent)
    : UpdateTextMessagePermissionWatcher(textMessageId, true, newTextMessageType, requesterUserId, engine, parent)
{
}

// Passes the same three values that rules takes after the chain.
UpdateTextMessagePermissionWatcher::UpdateTextMessagePermissionWatcher(qint64 textMessageId, bool hasNewType,
                                                                       TextMessageType newTextMessageType,
                                                                       qint64 requesterUserId, Engine* engine,
                                                                       QObject* parent)
    : RuleChainPermissionWatcher(textMessageId, hasNewType, newTextMessageType, requesterUserId, engine, parent)
{
}

Permission UpdateTextMessagePermissionWatcher::rules(PermissionRuleChain& chain, qint64 textMessageId,
                                                     bool hasNewType, TextMessageType newTextMessageType)
{
    // Must come first; textMessage() on the next line reads what this stored.
    chain.textMessageStored(textMessageId);
    const TextMessage& textMessage = chain.textMessage();
    // Changing a message to its current type is denied; turning it into an issue or meeting needs
    // the right to create one.
    if (hasNewType) {
        // The type tests come before the administrator test.
        chain.denyIf(newTextMessageType == textMessage.textMessageType(),
                     "Text message is already has the same text message type");
        if (newTextMessageType == TextMessageType::Issue)
            chain.passDenialOf<CreateIssuesPermissionWatcher>(textMessage.roomId());
        if (newTextMessageType == TextMessageType::Meeting)
            chain.passDenialOf<CreateMeetingsPermissionWatcher>(textMessage.roomId(), textMessage.isInDiscussion());
    }
    // An admin or moderator is granted. The author is decided by the own-message right of the
    // message's thread, and anyone else gets the not-owner denial.
    return chain.grantIfActiveAdminOrModerator(textMessage.roomId())
        .decideByRoomRightIf(chain.isRequesterAuthor(), textMessage.roomId(), canEditOrDeleteOwn(textMessage))
        .orDenied(kRequesterIsNotTheOwnerOfThisTextMessage);
}

// Same chain as an update without a type change; deleting uses the same edit-or-delete right.
Permission DeleteTextMessagePermissionWatcher::rules(PermissionRuleChain& chain, qint64 textMessageId)
{
    chain.textMessageStored(textMessageId);
    const TextMessage& textMessage = chain.textMessage();
    return chain.grantIfActiveAdminOrModerator(textMessage.roomId())
        .decideByRoomRightIf(chain.isRequesterAuthor(), textMessage.roomId(), canEditOrDeleteOwn(textMessage))
        .orDenied(kRequesterIsNotTheOwnerOfThisTextMessage);
}

Permission SetIssuePropertyPermissionWatcher::rules(PermissionRuleChain& chain, qint64 textMessageId)
{
    // requesterStored is added because the assignee test reads requesterUserId.
    chain.textMessageStored(textMessageId).requesterStored();
    const TextMessage& textMessage = chain.textMessage();
    // Order matters: a member who may update the message is granted even when it is not an issue,
    // since that grant comes before the issue test.
    return chain.requesterIsMember(textMessage.roomId())
        .grantIf([&] { return chain.ask<UpdateTextMessagePermissionWatcher>(textMessageId).isGranted(); })
        .denyIf(textMessage.textMessageType() != TextMessageType::Issue, "Issue expected")
        .grantIf([&] {
            // binary_search needs the assignees sorted ascending; for {3, 7, 12} requester 7 is
            // found, and an unsorted list may miss them.
            const QList<qint64>& assignees = textMessage.properties().m_issueAssignees;
            return chain.isRequesterAuthor()
                || std::binary_search(assignees.cbegin(), assignees.cend(), chain.requesterUserId());
        })
        .orRoomRight(textMessage.roomId(), &RoomPermissions::m_canChangePropertiesOfUnrelatedIssues);
}

// Meetings are never allowed in a discussion, whatever the room right says.
Permission CreateMeetingsPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId, bool inDiscussion)
{
    return chain.denyIf(inDiscussion, "Creating meetings in discussion is forbidden")
        .orRoomRight(roomId, &RoomPermissions::m_canCreateMeetings);
}

Permission CreateAttachmentWithNewTextMessagePermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId,
                                                                      bool inDiscussion)
{
    // Membership is checked before the discussion or room send-files right.
    return chain.requesterIsMember(roomId).orRoomRight(
        roomId, [=](RoomPermissions& rights) { return rights.canSendFilesIntoRoom(inDiscussion); });
}

Permission CreateAttachmentForExistingTextMessagePermissionWatcher::rules(PermissionRuleChain& chain,
                                                                          qint64 textMessageId)
{
    chain.textMessageStored(textMessageId);
    const TextMessage& textMessage = chain.textMessage();
    // An admin or moderator is granted even if the update is refused. An author who may not update
    // the message is denied before the attach right is read.
    return chain.requesterIsMember(textMessage.roomId())
        .grantIfActiveAdminOrModerator(textMessage.roomId())
        .denyIf(
            [&] {
                return chain.isRequesterAuthor()
                    && !chain.ask<UpdateTextMessagePermissionWatcher>(textMessageId).isGranted();
            },
            "Since there is no permission to update a text message, there is no permission to add an attachment to "
            "it.")
        .decideByRoomRightIf(chain.isRequesterAuthor(), textMessage.roomId(), canAttachOrDeleteFilesInOwn(textMessage))
        .orDenied(kRequesterIsNotTheOwnerOfThisTextMessage);
}

Permission UploadAttachmentPermissionWatcher::rules(PermissionRuleChain& chain, qint64 attachmentId)
{
    // The attachment is stored first because its textMessageId picks the message to store.
    chain.attachmentStored(attachmentId).textMessageStored(chain.attachment().textMessageId());
    const Attachment& attachment = chain.attachment();
    // Copied to a bool so the room-right lambda below captures a plain value.
    const bool inDiscussion = chain.textMessage().isInDiscussion();
    // Only the author of the message, a moderator of the room or an active
    // administrator may write into an attachment; the rights alone would let
    // any member with the right to send files overwrite anybody's file.
    return chain
        .denyIf(
            [&] {
                // Denied only when all three fail; any one of author, active admin or room
                // moderator passes on to the rights.
                return !chain.isRequesterAuthor() && !chain.isRequesterActiveAdmin()
                    && !chain.isRoomModerator(attachment.roomId());
            },
            kRequesterIsNotTheOwnerOfThisAttachment)
        .orRoomRight(attachment.roomId(), [=](RoomPermissions& rights) {
            // Granted if either right is explicitly Granted; any other state of both is turned
            // into a denial by the bool.
            const bool granted = rights.canAttachOrDeleteFilesInOwnTextMessages(inDiscussion) == PermissionState::Granted
                || rights.canSendFilesIntoRoom(inDiscussion) == PermissionState::Granted;
            return PermissionState(granted);
        });
}

// Wraps the single id so both constructors share one rule.
DownloadAttachmentPermissionWatcher::DownloadAttachmentPermissionWatcher(qint64 attachmentId, qint64 requesterUserId,
                                                                         Engine* engine, QObject* parent)
    : DownloadAttachmentPermissionWatcher(QList<qint64>{attachmentId}, requesterUserId, engine, parent)
{
}

Permission DownloadAttachmentPermissionWatcher::rules(PermissionRuleChain& chain, const QList<qint64>& attachmentIds)
{
    // Each attachment is stored and its room's membership checked in turn; an empty list goes
    // straight to orGranted.
    for (qint64 attachmentId : attachmentIds)
        chain.attachmentStored(attachmentId).requesterIsMember(chain.attachment().roomId());
    return chain.orGranted();
}

Permission RenameOrDeleteAttachmentPermissionWatcher::rules(PermissionRuleChain& chain, qint64 attachmentId)
{
    // Same loading order as upload: the attachment, then its message.
    chain.attachmentStored(attachmentId).textMessageStored(chain.attachment().textMessageId());
    const TextMessage& textMessage = chain.textMessage();
    // The admin test uses the message's room; the right itself is read in the attachment's room.
    return chain.grantIfActiveAdminOrModerator(textMessage.roomId())
        .decideByRoomRightIf(chain.isRequesterAuthor(), chain.attachment().roomId(),
                             canAttachOrDeleteFilesInOwn(textMessage))
        .orDenied(kRequesterIsNotTheOwnerOfThisAttachment);
}

Permission MoveAttachmentToAnotherTextMessagePermissionWatcher::rules(PermissionRuleChain& chain,
                                                                      qint64 attachmentId, qint64 textMessageId)
{
    // Both are asked; their reasons are not passed on.
    const bool mayTakeOut = chain.ask<RenameOrDeleteAttachmentPermissionWatcher>(attachmentId).isGranted();
    // Both watchers are asked regardless of the first answer.
    const bool mayPutIn = chain.ask<CreateAttachmentForExistingTextMessagePermissionWatcher>(textMessageId).isGranted();
    // The empty reason means a denial does not say which side refused.
    return Permission(mayTakeOut && mayPutIn, QString());
}
