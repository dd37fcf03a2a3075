/*
 * Carries out the steps of a rule chain over one watcher's requester and engine. Each step returns
 * at once when a decision exists; otherwise it reads an entity through the engine, keeps it in a
 * member for later steps, and records a denial with a not-found text when it is null. Grant steps
 * record a grant instead, and terminal steps turn the recorded decision, or their own default,
 * into the answer. runPermissionRules builds a chain for one computation and hands it to a rules
 * function.
 */
#include "permission_watchers/PermissionRuleChain.h"

#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "permission_watchers/PermissionUtil.h"
#include "permission_watchers/RuleChainPermissionWatcher.h"

const User& PermissionRuleChain::requester()
{
    // Read once and cached for the life of the chain, a null user included, so later steps reuse
    // it without another lookup.
    if (!m_requester)
        m_requester = engine()->userEngine()->getUserByUserId(requesterUserId());
    return *m_requester;
}

GlobalPermissions PermissionRuleChain::globalRights()
{
    // Not cached: every call merges the layers again through the engine.
    return PermissionUtil::userGlobalPermissions(requesterUserId(), engine());
}

RoomPermissions PermissionRuleChain::roomRights(qint64 roomId)
{
    return PermissionUtil::userRoomPermissions(requesterUserId(), roomId, engine());
}

PermissionRuleChain& PermissionRuleChain::denyIfNull(bool isNull, const QString& reason)
{
    // Sets the decision whenever isNull holds, so every caller tests isDecided first to keep an
    // earlier decision.
    if (isNull)
        m_decision = Permission::denied(reason);
    return *this;
}

PermissionRuleChain& PermissionRuleChain::requesterStored()
{
    if (isDecided())
        return *this;
    return denyIfNull(requester().isNull(), EngineUtil::userNotFoundText(requesterUserId()));
}

PermissionRuleChain& PermissionRuleChain::userStored(qint64 userId)
{
    // The not-found text is built only when the chain is still undecided, and then the reasoned
    // overload does the work.
    return isDecided() ? *this : userStored(userId, EngineUtil::userNotFoundText(userId));
}

PermissionRuleChain& PermissionRuleChain::userStored(qint64 userId, const QString& reason)
{
    if (isDecided())
        return *this;
    // Each call replaces the user held by the chain, so a second userStored hides the user read by
    // the first.
    m_user = engine()->userEngine()->getUserByUserId(userId);
    return denyIfNull(m_user.isNull(), reason);
}

PermissionRuleChain& PermissionRuleChain::roomStored(qint64 roomId)
{
    return isDecided() ? *this : roomStored(roomId, EngineUtil::roomNotFoundText(roomId));
}

PermissionRuleChain& PermissionRuleChain::roomStored(qint64 roomId, const QString& reason)
{
    if (isDecided())
        return *this;
    m_room = engine()->roomEngine()->getRoomByRoomId(roomId);
    return denyIfNull(m_room.isNull(), reason);
}

PermissionRuleChain& PermissionRuleChain::textMessageStored(qint64 textMessageId)
{
    if (isDecided())
        return *this;
    m_textMessage = engine()->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
    return denyIfNull(m_textMessage.isNull(), EngineUtil::textMessageNotFoundText(textMessageId));
}

PermissionRuleChain& PermissionRuleChain::attachmentStored(qint64 attachmentId)
{
    if (isDecided())
        return *this;
    m_attachment = engine()->attachmentEngine()->getAttachmentByAttachmentId(attachmentId);
    return denyIfNull(m_attachment.isNull(), EngineUtil::attachmentNotFoundText(attachmentId));
}

PermissionRuleChain& PermissionRuleChain::requesterIsMember(qint64 roomId)
{
    if (isDecided())
        return *this;
    // Kept for membership(), so later steps can read the requester's relation to the room without
    // another lookup.
    m_membership = engine()->userToRoomRelationEngine()->getUserToRoomRelation(requesterUserId(), roomId);
    return denyIfNull(m_membership.isNull(), EngineUtil::userToRoomRelationNotFoundText(requesterUserId(), roomId));
}

PermissionRuleChain& PermissionRuleChain::userIsMember(qint64 userId, qint64 roomId)
{
    if (isDecided())
        return *this;
    m_userMembership = engine()->userToRoomRelationEngine()->getUserToRoomRelation(userId, roomId);
    return denyIfNull(m_userMembership.isNull(), EngineUtil::userToRoomRelationNotFoundText(userId, roomId));
}

PermissionRuleChain& PermissionRuleChain::requesterActive(const QString& reason)
{
    // A lambda, so the requester is read only if this step actually runs.
    return denyIf([this] { return requester().status() != UserStatus::Active; }, reason);
}

PermissionRuleChain& PermissionRuleChain::roomIsPublic(const QString& reason)
{
    // Tests the room held by the chain, which is the one read by the last roomStored.
    return denyIf(m_room.roomType() != RoomType::Public, reason);
}

PermissionRuleChain& PermissionRuleChain::grantIfActiveAdmin()
{
    return grantIf([this] { return isRequesterActiveAdmin(); });
}

PermissionRuleChain& PermissionRuleChain::requireActiveAdmin()
{
    return denyIf([this] { return !isRequesterActiveAdmin(); });
}

PermissionRuleChain& PermissionRuleChain::grantIfActiveAdminOrModerator(qint64 roomId)
{
    // The || means isRoomModerator, which logs a missing membership, runs only when the requester
    // is no active administrator.
    return grantIf([this, roomId] { return isRequesterActiveAdmin() || m_watcher.isRoomModerator(roomId); });
}

Permission PermissionRuleChain::orGlobalRight(GlobalPermissions::Field right)
{
    // When undecided, the global right decides: granted if it is Granted, otherwise denied with an
    // empty reason.
    if (isDecided())
        return *m_decision;
    return Permission(globalRights().*right == PermissionState::Granted, QString());
}

Permission runPermissionRules(const PermissionWatcher& watcher,
                              const std::function<Permission(PermissionRuleChain&)>& rules)
{
    // The chain refers to the watcher and exists only during this call, so no state carries over
    // to the next computation.
    PermissionRuleChain chain(watcher);
    return rules(chain);
}
