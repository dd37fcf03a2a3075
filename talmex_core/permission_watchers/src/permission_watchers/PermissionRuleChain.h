#pragma once

#include "attachment/Attachment.h"
#include "permission_watchers/Permission.h"
#include "permission_watchers/PermissionWatcher.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <functional>
#include <optional>
#include <type_traits>

// One computation of a watcher's rule chain. Steps run in the order they are
// called; the first that decides fixes the answer and every later step does
// nothing, so a chain reads as its list of tests and ends with a terminal
// step that gives the decision or, when nothing decided, its own answer.
// Conditions and reasons may be values or functions; a function runs only
// when its step runs. What a step reads stays available to the later steps
// (null when it was not read or is not stored).
class PermissionRuleChain {
public:
    static inline const QString kUserStatusMustBeActive = QStringLiteral("UserStatus must be active.");

    explicit PermissionRuleChain(const PermissionWatcher& watcher) : m_watcher(watcher) {}

    qint64 requesterUserId() const { return m_watcher.requesterUserId(); }
    Engine* engine() const { return m_watcher.engine(); }
    bool isDecided() const { return m_decision.has_value(); }

    // The requester, read on first use.
    const User& requester();
    const User& user() const { return m_user; }
    const Room& room() const { return m_room; }
    const TextMessage& textMessage() const { return m_textMessage; }
    const Attachment& attachment() const { return m_attachment; }
    // The requester's membership read by requesterIsMember.
    const UserToRoomRelation& membership() const { return m_membership; }
    // The other user's membership read by userIsMember.
    const UserToRoomRelation& userMembership() const { return m_userMembership; }
    bool isRequester(qint64 userId) const { return userId == requesterUserId(); }
    bool isRequesterAuthor() const { return isRequester(m_textMessage.userId()); }
    bool isRequesterActiveAdmin() { return m_watcher.isActiveAdmin(requester()); }
    // Logs a missing membership at critical level.
    bool isRoomModerator(qint64 roomId) const { return m_watcher.isRoomModerator(roomId); }

    // The requester's effective rights.
    GlobalPermissions globalRights();
    RoomPermissions roomRights(qint64 roomId);
    // Whether a right (a field, or a function of the rights) is Granted.
    template <typename Right>
    bool hasRoomRight(qint64 roomId, Right right)
    {
        RoomPermissions rights = roomRights(roomId);
        return std::invoke(right, rights) == PermissionState::Granted;
    }

    // The answer of another watcher for the same requester, built and
    // destroyed here.
    template <typename Watcher, typename... Args>
    Permission ask(const Args&... args) const
    {
        const Watcher watcher(args..., requesterUserId(), engine(), nullptr);
        return watcher.permission();
    }

    // Steps that deny with the engine's not-found texts (or the given reason)
    // when the entity is missing, and keep it otherwise.
    PermissionRuleChain& requesterStored();
    PermissionRuleChain& userStored(qint64 userId);
    PermissionRuleChain& userStored(qint64 userId, const QString& reason);
    PermissionRuleChain& roomStored(qint64 roomId);
    PermissionRuleChain& roomStored(qint64 roomId, const QString& reason);
    PermissionRuleChain& textMessageStored(qint64 textMessageId);
    PermissionRuleChain& attachmentStored(qint64 attachmentId);
    PermissionRuleChain& requesterIsMember(qint64 roomId);
    PermissionRuleChain& userIsMember(qint64 userId, qint64 roomId);

    PermissionRuleChain& requesterActive(const QString& reason = kUserStatusMustBeActive);
    // Denies, with the reason, a room that was read and is not Public.
    PermissionRuleChain& roomIsPublic(const QString& reason);
    PermissionRuleChain& grantIfActiveAdmin();
    // Denies with an empty reason.
    PermissionRuleChain& requireActiveAdmin();
    // The moderator test runs only when the requester is no active
    // administrator; it logs a missing membership.
    PermissionRuleChain& grantIfActiveAdminOrModerator(qint64 roomId);

    template <typename Condition>
    PermissionRuleChain& grantIf(Condition&& condition)
    {
        if (!isDecided() && holds(condition))
            m_decision = Permission::granted();
        return *this;
    }

    template <typename Condition, typename Reason = QString>
    PermissionRuleChain& denyIf(Condition&& condition, Reason&& reason = Reason())
    {
        if (!isDecided() && holds(condition))
            m_decision = Permission::denied(text(reason));
        return *this;
    }

    // Asks another watcher; its denial, reason included, is the answer.
    template <typename Watcher, typename... Args>
    PermissionRuleChain& passDenialOf(const Args&... args)
    {
        if (!isDecided()) {
            const Permission answer = ask<Watcher>(args...);
            if (!answer.isGranted())
                m_decision = answer;
        }
        return *this;
    }

    // When the condition holds, the requester's room right decides: granted
    // when it is Granted, else denied with an empty reason.
    template <typename Condition, typename Right>
    PermissionRuleChain& decideByRoomRightIf(Condition&& condition, qint64 roomId, Right right)
    {
        if (!isDecided() && holds(condition))
            m_decision = Permission(hasRoomRight(roomId, right), QString());
        return *this;
    }

    // Terminal steps: the decision, or else the answer they name.
    Permission orGranted() const { return m_decision.value_or(Permission::granted()); }

    template <typename Reason = QString>
    Permission orDenied(Reason&& reason = Reason()) const
    {
        return isDecided() ? *m_decision : Permission::denied(text(reason));
    }

    template <typename Right>
    Permission orRoomRight(qint64 roomId, Right right)
    {
        decideByRoomRightIf(true, roomId, right);
        return *m_decision;
    }

    Permission orGlobalRight(GlobalPermissions::Field right);

private:
    template <typename Condition>
    static bool holds(Condition& condition)
    {
        if constexpr (std::is_invocable_v<Condition&>)
            return bool(condition());
        else
            return bool(condition);
    }

    template <typename Reason>
    static QString text(Reason& reason)
    {
        if constexpr (std::is_invocable_v<Reason&>) {
            // A string-builder expression would refer to temporaries gone by then.
            static_assert(std::is_same_v<std::invoke_result_t<Reason&>, QString>,
                          "a reason function returns a QString");
            return reason();
        }
        else
            return QString(reason);
    }

    PermissionRuleChain& denyIfNull(bool isNull, const QString& reason);

    const PermissionWatcher& m_watcher;
    std::optional<Permission> m_decision;
    std::optional<User> m_requester;
    User m_user;
    Room m_room;
    TextMessage m_textMessage;
    Attachment m_attachment;
    UserToRoomRelation m_membership;
    UserToRoomRelation m_userMembership;
};
