/*
 * Checks GlobalPermissions and RoomPermissions as sets of PermissionState fields. fieldsInKeyOrder
 * lists member pointers so that position i holds key i+1, which the helpers use to set one field
 * by index. The written form is one entry per key in key order; reading accepts that map, partial
 * maps and an older list of bools for the global set, and the table and prefix tests fix how bad
 * or cut-short bytes are handled.
 */
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "serialization/ArgList.h"
#include "serialization/ArgMap.h"
#include "support/Bytes.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {
using S = PermissionState;

// Sets one field by position through its member pointer, leaving the others at the default
// Inherited; position 3 is key 4.
GlobalPermissions globalWith(std::size_t index, PermissionState state)
{
    GlobalPermissions p;
    p.*GlobalPermissions::fieldsInKeyOrder()[index] = state;
    return p;
}

RoomPermissions roomWith(std::size_t index, PermissionState state)
{
    RoomPermissions p;
    p.*RoomPermissions::fieldsInKeyOrder()[index] = state;
    return p;
}

// Builds one ten-byte expected entry, the key and state each written as a single byte between
// fixed bytes taken from the written form.
QByteArray entry(int key, int state)
{
    return hexBytes("04") + QByteArray(1, char(key)) + hexBytes("00 18 02 00 00 00 02") + QByteArray(1, char(state));
}
} // namespace

TEST(PermissionSetTest, DefaultsAndConstants)
{
    for (auto field : GlobalPermissions::fieldsInKeyOrder()) {
        EXPECT_EQ(GlobalPermissions().*field, S::Inherited);
        EXPECT_EQ(GlobalPermissions::allDenied().*field, S::Denied);
        EXPECT_EQ(GlobalPermissions::allGranted().*field, S::Granted);
    }
    EXPECT_EQ(RoomPermissions::fieldsInKeyOrder().size(), 24u);
    for (auto field : RoomPermissions::fieldsInKeyOrder()) {
        EXPECT_EQ(RoomPermissions().*field, S::Inherited);
        EXPECT_EQ(RoomPermissions::allDenied().*field, S::Denied);
        EXPECT_EQ(RoomPermissions::allGranted().*field, S::Granted);
    }
}

TEST(PermissionSetTest, WrittenFormHoldsEveryKeyInOrder)
{
    GlobalPermissions global = GlobalPermissions::allGranted();
    global.m_canChangePassword = S::Denied;
    global.m_uiCanSeeTaskBoard = S::Inherited;
    const QByteArray bytes = global.toByteArray();
    // Seven keys of ten bytes each give 70; the 24 room keys give 240.
    ASSERT_EQ(bytes.size(), 70);
    EXPECT_EQ(bytes.left(10), hexBytes("04 01 00 18 02 00 00 00 02 01"));
    // Key 4, canChangePassword, is Denied and key 5, uiCanSeeTaskBoard, Inherited, so the written
    // states are 0 for Denied, 1 for Granted and 2 for Inherited.
    const int states[] = {1, 1, 1, 0, 2, 1, 1};
    QByteArray expected;
    for (int key = 1; key <= 7; ++key)
        expected += entry(key, states[key - 1]);
    EXPECT_EQ(bytes, expected);

    const QByteArray roomBytes = RoomPermissions().toByteArray();
    ASSERT_EQ(roomBytes.size(), 240);
    QByteArray roomExpected;
    for (int key = 1; key <= 24; ++key)
        roomExpected += entry(key, 2);
    EXPECT_EQ(roomBytes, roomExpected);
}

TEST(PermissionSetTest, EveryKeyRoundTrips)
{
    for (std::size_t i = 0; i < GlobalPermissions::fieldsInKeyOrder().size(); ++i) {
        // Inherited is left out because it is the default, so a lost field would still compare
        // equal.
        for (PermissionState state : {S::Denied, S::Granted}) {
            const GlobalPermissions p = globalWith(i, state);
            EXPECT_EQ(GlobalPermissions::fromByteArray(p.toByteArray()), p) << i;
        }
    }
    for (std::size_t i = 0; i < RoomPermissions::fieldsInKeyOrder().size(); ++i) {
        for (PermissionState state : {S::Denied, S::Granted}) {
            const RoomPermissions p = roomWith(i, state);
            EXPECT_EQ(RoomPermissions::fromByteArray(p.toByteArray()), p) << i;
        }
    }
}

TEST(PermissionSetTest, ReadingTable)
{
    // Maps are built directly rather than written by a permission set, to reach inputs the writer
    // never produces.
    ArgMap onlyKey4;
    onlyKey4.insert(4, qint8(0));
    ArgMap key2Int32;
    key2Int32.insert(2, qint32(0));
    key2Int32.insert(1, qint8(1));
    ArgMap highKeys;
    highKeys.insert(1, qint8(0));
    highKeys.insert(8, qint8(0));
    highKeys.insert(-1, qint8(0));
    ArgMap outOfRange;
    outOfRange.insert(3, qint8(7));

    ArgList older1;
    older1.append(true);
    older1.append(false);
    ArgList older2;
    older2.append(false);
    older2.append(true);
    older2.append(qint32(7));

    const GlobalPermissions allInherited;
    GlobalPermissions olderExpected1 = GlobalPermissions::allGranted();
    olderExpected1.m_canCreatePublicRoom = S::Denied;
    GlobalPermissions olderExpected2 = GlobalPermissions::allGranted();
    olderExpected2.m_canCreatePrivateRoom = S::Denied;

    struct Case {
        const char* what;
        QByteArray bytes;
        GlobalPermissions expected;
        QStringList logs;
    };
    // Fields absent from the map come out Inherited; an Int32 under key 2 is skipped silently;
    // keys 8 and -1 are ignored; state 7 leaves key 3 Inherited and is logged. The older list sets
    // private then public room, false giving Denied, and every other field Granted; a trailing
    // Int32 is ignored.
    const Case cases[] = {
        {"empty bytes are an empty map", QByteArray(), allInherited, {}},
        {"only key 4", onlyKey4.toByteArray(), globalWith(3, S::Denied), {}},
        {"Int32 under key 2", key2Int32.toByteArray(), globalWith(0, S::Granted), {}},
        {"keys beyond the set ignored", highKeys.toByteArray(), globalWith(0, S::Denied), {}},
        {"state 7", outOfRange.toByteArray(), allInherited, {"Unexpected intValue: 7"}},
        {"older form [true, false]", older1.toByteArray(), olderExpected1, {}},
        {"older form [false, true, 7]", older2.toByteArray(), olderExpected2, {}},
    };
    for (const Case& c : cases) {
        // A fresh capture per case keeps one case's messages out of the next.
        test_support::LogCapture log;
        // The target starts all Denied, so each case shows that a successful read replaces every
        // field, not only those in the bytes.
        GlobalPermissions target = GlobalPermissions::allDenied();
        EXPECT_TRUE(GlobalPermissions::fromByteArray(c.bytes, &target)) << c.what;
        EXPECT_EQ(target, c.expected) << c.what << ": " << target.toString().toStdString();
        EXPECT_EQ(log.messages(), c.logs) << c.what;
    }
}

// The overload with a target returns false and leaves the target as it was; the returning overload
// gives an all-Inherited set. Each of the four calls logs one message.
TEST(PermissionSetTest, UnreadableBytesLeaveTargetAndGiveAllInherited)
{
    const QByteArray garbage = hexBytes("FF 01 02");
    test_support::LogCapture log;
    GlobalPermissions global = GlobalPermissions::allGranted();
    EXPECT_FALSE(GlobalPermissions::fromByteArray(garbage, &global));
    EXPECT_EQ(global, GlobalPermissions::allGranted());
    EXPECT_EQ(GlobalPermissions::fromByteArray(garbage), GlobalPermissions());

    RoomPermissions room = RoomPermissions::allDenied();
    EXPECT_FALSE(RoomPermissions::fromByteArray(garbage, &room));
    EXPECT_EQ(room, RoomPermissions::allDenied());
    EXPECT_EQ(RoomPermissions::fromByteArray(garbage), RoomPermissions());
    EXPECT_EQ(log.messages(), QStringList(4, "ArgMap::fromByteArray failed"));

    // A single Bool is not the older form, and no map either.
    ArgList oneBool;
    oneBool.append(true);
    log.clear();
    EXPECT_FALSE(GlobalPermissions::fromByteArray(oneBool.toByteArray(), &global));
    EXPECT_EQ(log.messages(), QStringList{"ArgMap::fromByteArray failed"});
}

// A prefix is either refused with the target untouched or, for the global set, accepted only on a
// whole number of entries.
TEST(PermissionSetTest, TruncatedFormsAreRefusedOrReadCleanly)
{
    GlobalPermissions global = GlobalPermissions::allGranted();
    global.m_canChangePassword = S::Denied;
    RoomPermissions room = RoomPermissions::allDenied();
    test_support::LogCapture log;
    forEachStrictPrefix(global.toByteArray(), [](const QByteArray& prefix) {
        GlobalPermissions target = GlobalPermissions::allDenied();
        if (!GlobalPermissions::fromByteArray(prefix, &target)) {
            EXPECT_EQ(target, GlobalPermissions::allDenied());
        } else {
            // Only whole entries parse; the keys missing read as Inherited.
            EXPECT_EQ(prefix.size() % 10, 0);
        }
    });
    forEachStrictPrefix(room.toByteArray(), [](const QByteArray& prefix) {
        RoomPermissions target;
        const bool ok = RoomPermissions::fromByteArray(prefix, &target);
        // For the room set acceptance is exact. A 30-byte prefix gives the first three fields
        // Denied, copied from the all-Denied source, and the rest Inherited.
        EXPECT_EQ(ok, prefix.size() % 10 == 0) << prefix.size();
        if (ok) {
            for (std::size_t i = 0; i < RoomPermissions::fieldsInKeyOrder().size(); ++i)
                EXPECT_EQ(target.*RoomPermissions::fieldsInKeyOrder()[i],
                          qsizetype(i) < prefix.size() / 10 ? S::Denied : S::Inherited);
        }
    });
}

// Each accessor takes whether the thread is a discussion, false picking the MainThread field and
// true the Discussion field, and returns a reference that can be assigned.
TEST(PermissionSetTest, ThreadAccessorsPickMainThreadOrDiscussion)
{
    RoomPermissions p;
    p.canSendTextMessages(false) = S::Granted;
    p.canSendTextMessages(true) = S::Denied;
    p.canEditOrDeleteOwnTextMessages(true) = S::Granted;
    p.canAttachOrDeleteFilesInOwnTextMessages(false) = S::Denied;
    p.canSendFilesIntoRoom(true) = S::Granted;
    EXPECT_EQ(p.m_canSendTextMessagesInMainThread, S::Granted);
    EXPECT_EQ(p.m_canSendTextMessagesInDiscussion, S::Denied);
    EXPECT_EQ(p.m_canEditOrDeleteOwnTextMessagesInDiscussion, S::Granted);
    EXPECT_EQ(p.m_canEditOrDeleteOwnTextMessagesInMainThread, S::Inherited);
    EXPECT_EQ(p.m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread, S::Denied);
    EXPECT_EQ(p.m_canSendFilesIntoRoomInDiscussion, S::Granted);
    EXPECT_EQ(p.m_canSendFilesIntoRoomInMainThread, S::Inherited);
}

// The global text names each state, while the room text prints numbers, 1 for Granted, 2 for
// Inherited and 0 for Denied; the middle of the room text is checked only by its 24 equals signs,
// one per field.
TEST(PermissionSetTest, DebugTexts)
{
    GlobalPermissions global = GlobalPermissions::allGranted();
    global.m_canRenewWebApiAccessToken = S::Denied;
    EXPECT_EQ(global.toString(),
              QString("GlobalPermissions[m_canCreatePrivateRoom.name()=Granted, m_canCreatePublicRoom.name()=Granted, "
                      "m_canSeeOtherUsersPropertiesPersonalDetails.name()=Granted, m_canChangePassword.name()=Granted, "
                      "m_uiCanSeeTaskBoard.name()=Granted, m_uiCanSeeMeetingBoard.name()=Granted, "
                      "m_canRenewWebApiAccessToken.name()=Denied]"));

    RoomPermissions room;
    room.m_canSendTextMessagesInMainThread = S::Granted;
    room.m_canCreateMeetings = S::Denied;
    const QString text = room.toString();
    EXPECT_TRUE(text.startsWith("RoomPermissions[m_canSendTextMessagesInMainThread=1, "
                                "m_canSendTextMessagesInDiscussion=2, "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(", m_canCreateIssues=2, m_canCreateMeetings=0]")) << text.toStdString();
    EXPECT_EQ(text.count('='), 24);
}
