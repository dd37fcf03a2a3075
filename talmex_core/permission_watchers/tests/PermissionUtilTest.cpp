/*
 * Tests Permission's text and equality, and PermissionUtil's computation of effective room and
 * global rights. One test runs every combination of the three room-right layers. Others check
 * which users get complete granted or denied sets, how finalizeRoomPermissions cascades a denial
 * to dependent rights, and how personal global rights override basic ones. Every test after the
 * first changes rights through FixtureDatabase setters and then asks PermissionUtil.
 */
#include "PermissionFixture.h"

#include "permission_watchers/PermissionUtil.h"

#include <TestUtil.h>

#include <gtest/gtest.h>

namespace {
// Short names keep the 27-row table readable.
constexpr PermissionState kD = PermissionState::Denied;
constexpr PermissionState kG = PermissionState::Granted;
constexpr PermissionState kI = PermissionState::Inherited;
} // namespace

TEST(PermissionTest, TextAndEquality)
{
    // The text of a granted permission ignores its reason. A denied one appends the reason and
    // ends in exactly one period, even when the reason already ends in one.
    EXPECT_EQ(Permission(true, QStringLiteral("ignored")).toString(), QStringLiteral("Permission granted."));
    EXPECT_EQ(Permission(false, QString()).toString(), QStringLiteral("Permission denied."));
    EXPECT_EQ(Permission(false, QStringLiteral("No way")).toString(), QStringLiteral("Permission denied: No way."));
    EXPECT_EQ(Permission(false, QStringLiteral("No way.")).toString(), QStringLiteral("Permission denied: No way."));
    // Equality compares reasons as exact, case-sensitive text.
    EXPECT_NE(Permission(false, QStringLiteral("no way")), Permission(false, QStringLiteral("No way")));
    EXPECT_NE(Permission(true, QString()), Permission(false, QString()));
    EXPECT_EQ(Permission(false, QStringLiteral("x")), Permission(false, QStringLiteral("x")));
}

// Basic public-room right, the room's own right (restricting) and the
// member's personal right, for one right without dependents. A basic
// Inherited reads as Granted, as every stored basic setting does.
TEST(PermissionUtilTest, ThreeLayersOfAPublicRoom)
{
    using namespace fixture;
    struct Case {
        PermissionState basic, room, personal, expected;
    };
    // 27 rows cover all 3×3×3 combinations. A basic Denied always wins. Otherwise a personal
    // Granted or Denied decides, a personal Inherited falls back to the room, and a room Inherited
    // falls back to the basic right. For example, {kG, kD, kG} is granted because the personal
    // right overrides the room's denial, while {kG, kD, kI} stays denied.
    const Case cases[] = {
        {kD, kD, kD, kD}, {kD, kD, kG, kD}, {kD, kD, kI, kD}, {kD, kG, kD, kD}, {kD, kG, kG, kD},
        {kD, kG, kI, kD}, {kD, kI, kD, kD}, {kD, kI, kG, kD}, {kD, kI, kI, kD},
        {kG, kD, kD, kD}, {kG, kD, kG, kG}, {kG, kD, kI, kD}, {kG, kG, kD, kD}, {kG, kG, kG, kG},
        {kG, kG, kI, kG}, {kG, kI, kD, kD}, {kG, kI, kG, kG}, {kG, kI, kI, kG},
        {kI, kD, kD, kD}, {kI, kD, kG, kG}, {kI, kD, kI, kD}, {kI, kG, kD, kD}, {kI, kG, kG, kG},
        {kI, kG, kI, kG}, {kI, kI, kD, kD}, {kI, kI, kG, kG}, {kI, kI, kI, kG},
    };
    // One database serves every row, because each row rewrites all three layers for both users
    // before asking.
    FixtureDatabase db;
    const RoomPermissions::Field right = &RoomPermissions::m_canSendNudge;
    for (const Case& c : cases) {
        db.setBasicPublicRoomRight(right, c.basic);
        db.setRoomRight(kPublicRoom, right, c.room);
        db.setPersonalRoomRight(kMember, kPublicRoom, right, c.personal);
        // The moderator gets the same personal right as the member, so the moderator check below
        // shows that the personal layer is ignored for moderators.
        db.setPersonalRoomRight(kModerator, kPublicRoom, right, c.personal);
        const RoomPermissions member = PermissionUtil::userRoomPermissions(kMember, kPublicRoom, db.engine());
        EXPECT_EQ(member.*right, c.expected)
            << "basic " << c.basic.name().toStdString() << ", room " << c.room.name().toStdString() << ", personal "
            << c.personal.name().toStdString();
        // A moderator gets the basic right alone.
        const RoomPermissions moderator = PermissionUtil::userRoomPermissions(kModerator, kPublicRoom, db.engine());
        EXPECT_EQ(moderator.*right, c.basic == kD ? kD : kG) << "moderator";
    }
}

TEST(PermissionUtilTest, WhoGetsWhichRoomRights)
{
    using namespace fixture;
    FixtureDatabase db;
    Engine* engine = db.engine();
    db.setBasicPublicRoomRight(&RoomPermissions::m_canShareScreen, kD);
    db.setBasicPrivateRoomRight(&RoomPermissions::m_canSendNudge, kD);
    db.setPersonalRoomRight(kMember, kPrivateRoom, &RoomPermissions::m_canSendNudge, kG);

    // kAdmin, a member of the public room, gets everything granted there despite the basic
    // screen-share denial.
    EXPECT_EQ(PermissionUtil::userRoomPermissions(kAdmin, kPublicRoom, engine), RoomPermissions::allGranted());
    // kAdmin is not a member of kOpenRoom, and being an administrator does not stand in for
    // membership.
    EXPECT_EQ(PermissionUtil::userRoomPermissions(kAdmin, kOpenRoom, engine), RoomPermissions::allDenied());
    EXPECT_EQ(PermissionUtil::userRoomPermissions(kOutsider, kPublicRoom, engine), RoomPermissions::allDenied());
    EXPECT_EQ(PermissionUtil::userRoomPermissions(kMember, kMissing, engine), RoomPermissions::allDenied());
    // A suspended administrator runs through the layers like anyone.
    EXPECT_EQ(PermissionUtil::userRoomPermissions(kSuspendedAdmin, kPublicRoom, engine).m_canShareScreen, kD);
    // A private room: the basic private-room rights only, personal ones ignored.
    const RoomPermissions privateRights = PermissionUtil::userRoomPermissions(kMember, kPrivateRoom, engine);
    // The member's personal Granted is ignored, so the basic private-room denial stands.
    EXPECT_EQ(privateRights.m_canSendNudge, kD);
    EXPECT_EQ(privateRights.m_canShareScreen, kG);
}

TEST(PermissionUtilTest, FinalizationCascade)
{
    struct Case {
        RoomPermissions::Field source;
        QList<RoomPermissions::Field> dependents;
    };
    using R = RoomPermissions;
    // Each case denies one source right in an otherwise all-Granted set. Only the source and its
    // listed dependents may come out Denied; every other field must stay Granted.
    const Case cases[] = {
        {&R::m_canSendTextMessagesInMainThread,
         {&R::m_canEditOrDeleteOwnTextMessagesInMainThread, &R::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
          &R::m_canSendFilesIntoRoomInMainThread, &R::m_canCreateIssues, &R::m_canCreateMeetings}},
        {&R::m_canEditOrDeleteOwnTextMessagesInMainThread, {&R::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread}},
        {&R::m_canSendTextMessagesInDiscussion,
         {&R::m_canEditOrDeleteOwnTextMessagesInDiscussion, &R::m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion,
          &R::m_canSendFilesIntoRoomInDiscussion}},
        {&R::m_canEditOrDeleteOwnTextMessagesInDiscussion,
         {&R::m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion}},
        {&R::m_canUseIntercom,
         {&R::m_canIntercomListen, &R::m_canIntercomTalk, &R::m_canIntercomWatchVideo, &R::m_canIntercomStreamVideo,
          &R::m_canRecordMeetings}},
        // Rights without dependents deny nothing else.
        {&R::m_canReactToTextMessagesWithEmojiInMainThread, {}},
        {&R::m_canShareScreen, {}},
        {&R::m_uiCanSeeRoomSidebar, {}},
    };
    for (const Case& c : cases) {
        RoomPermissions input = RoomPermissions::allGranted();
        input.*c.source = kD;
        const RoomPermissions result = PermissionUtil::finalizeRoomPermissions(input);
        // Key order numbers the fields from 1 in the failure message, so a failing field can be
        // found by its key.
        const auto fields = RoomPermissions::fieldsInKeyOrder();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const bool denied = fields[i] == c.source || c.dependents.contains(fields[i]);
            EXPECT_EQ(result.*fields[i], denied ? kD : kG) << "case " << (&c - cases) << ", field key " << i + 1;
        }
    }
    // Inherited is denied, and a denial by inheritance cascades too.
    RoomPermissions input = RoomPermissions::allGranted();
    // Both rights are Inherited. Each is finalized as Denied, and the intercom denial cascades to
    // its dependent m_canIntercomTalk.
    input.m_canUseIntercom = kI;
    input.m_canSendNudge = kI;
    const RoomPermissions result = PermissionUtil::finalizeRoomPermissions(input);
    EXPECT_EQ(result.m_canSendNudge, kD);
    EXPECT_EQ(result.m_canIntercomTalk, kD);
    EXPECT_EQ(result.m_canShareScreen, kG);
}

TEST(PermissionUtilTest, GlobalRights)
{
    using namespace fixture;
    FixtureDatabase db;
    Engine* engine = db.engine();
    // An unknown user gets every global right denied. With no changes made, a fixture member gets
    // every right granted.
    EXPECT_EQ(PermissionUtil::userGlobalPermissions(kMissing, engine), GlobalPermissions::allDenied());
    EXPECT_EQ(PermissionUtil::userGlobalPermissions(kMember, engine), GlobalPermissions::allGranted());

    db.setBasicGlobalRight(&GlobalPermissions::m_uiCanSeeTaskBoard, kD);
    db.setBasicGlobalRight(&GlobalPermissions::m_uiCanSeeMeetingBoard, kD);
    // The basic and personal layers are given opposite values here, so the results below show
    // which layer wins.
    db.setPersonalGlobalRight(kMember, &GlobalPermissions::m_uiCanSeeMeetingBoard, kG);
    db.setPersonalGlobalRight(kMember, &GlobalPermissions::m_canCreatePublicRoom, kD);
    db.setPersonalGlobalRight(kMember, &GlobalPermissions::m_canChangePassword, kD);
    const GlobalPermissions rights = PermissionUtil::userGlobalPermissions(kMember, engine);
    EXPECT_EQ(rights.m_uiCanSeeTaskBoard, kD); // basic, personal Inherited
    EXPECT_EQ(rights.m_uiCanSeeMeetingBoard, kG); // personal over basic
    EXPECT_EQ(rights.m_canCreatePublicRoom, kD);
    EXPECT_EQ(rights.m_canCreatePrivateRoom, kG);
    // No password change, no access token renewal.
    EXPECT_EQ(rights.m_canChangePassword, kD);
    EXPECT_EQ(rights.m_canRenewWebApiAccessToken, kD);
    // Administrators are not special here.
    EXPECT_EQ(PermissionUtil::userGlobalPermissions(kAdmin, engine).m_uiCanSeeTaskBoard, kD);
}
