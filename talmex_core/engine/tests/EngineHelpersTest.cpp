/*
 * Exercises the engine helpers on top of the fixture's engine: RoomsDisplayNamesWatcher,
 * ServerPropertyWatcher, UsersToRoomsChartBuilder and MentionResolver. Display names are computed
 * per room and viewing user. The tests show stored names being told through
 * roomDisplayNameChanged, or dropped, when rooms, nicknames or memberships change through the
 * engine. The test class adds helpers that rename users and rooms and create nameless or private
 * rooms through the engine, so the helpers react to real engine events rather than to hand-made
 * ones. DisplayNameChanges records the signal's pairs, so the order of notifications can be
 * compared as a list.
 */
#include "EngineFixture.h"

#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_helpers/MentionResolver.h"
#include "engine_helpers/RoomsDisplayNamesWatcher.h"
#include "engine_helpers/ServerPropertyWatcher.h"
#include "engine_helpers/UsersToRoomsChartBuilder.h"
#include "options/PushNotificationOptions.h"
#include "pages/UsersToRoomsChart.h"
#include "permissions/GlobalPermissions.h"
#include "room/UserToRoomRelationSet.h"

#include <TestUtil.h>

#include <utility>

namespace {

using DisplayNameChange = QPair<qint64, qint64>;

// Records the room, viewer pairs of roomDisplayNameChanged in emission order.
struct DisplayNameChanges {
    // The watcher is the connection's context, so the lambda stops being called once the watcher
    // is gone.
    explicit DisplayNameChanges(RoomsDisplayNamesWatcher* watcher)
    {
        QObject::connect(watcher, &RoomsDisplayNamesWatcher::roomDisplayNameChanged, watcher,
                         [this](qint64 roomId, qint64 myUserId) { m_changes.append({roomId, myUserId}); });
    }
    // std::exchange returns the recorded pairs and resets the list in one step.
    QList<DisplayNameChange> take() { return std::exchange(m_changes, {}); }
    void clear() { m_changes.clear(); }
    QList<DisplayNameChange> m_changes;
};

} // namespace

class EngineHelpersTest : public EngineFixture {
protected:
    // Rebuilds the user with every field kept except the nickname, and raises
    // lastModifiedUtcMillis by one.
    void setNickname(qint64 userId, const QString& nickname)
    {
        const User user = m_engine->userEngine()->getUserByUserId(userId);
        UserProperties properties = user.properties();
        properties.m_nickname = nickname;
        m_engine->userEngine()->updateUser(User(user.userId(), user.userName(), user.passwordHash(), user.status(),
                                                user.isAdmin(), properties, user.createdUtcMillis(),
                                                user.lastModifiedUtcMillis() + 1));
    }

    // An empty name makes the display name come from the members. Unlike addPublicRoom, the events
    // are not cleared here.
    void addNamelessPublicRoom(qint64 roomId, const QList<qint64>& memberIds)
    {
        QList<UserToRoomRelation> relations;
        for (qint64 userId : memberIds)
            relations.append(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        m_engine->roomEngine()->createRoom(Room(roomId, RoomType::Public, QString(), RoomProperties(), 1, 1),
                                           UserToRoomRelationSet(relations));
    }

    // Keeps type, properties and creation time, and raises lastModifiedUtcMillis by one.
    void renameRoom(qint64 roomId, const QString& name)
    {
        const Room room = m_engine->roomEngine()->getRoomByRoomId(roomId);
        m_engine->roomEngine()->updateRoom(
            Room(roomId, room.roomType(), name, room.properties(), room.createdUtcMillis(), room.lastModifiedUtcMillis() + 1));
    }

    // The id is looked up by the user pair after creation, since createPrivateRoom's result is not
    // used.
    qint64 privateRoomOf(qint64 userId1, qint64 userId2)
    {
        m_engine->roomEngine()->createPrivateRoom(userId1, userId2);
        return m_engine->roomEngine()->getPrivateRoomByUserIds(userId1, userId2).roomId();
    }
};

// A private room is named after the other member for each of its members, and after all of its
// members for an outsider (viewer 3 sees "user1, user2"). A named public room shows its name to
// anyone.
TEST_F(EngineHelpersTest, DisplayNamesOfPrivateAndPublicRooms)
{
    for (qint64 userId = 1; userId <= 4; ++userId)
        addUser(userId);
    RoomsDisplayNamesWatcher* names = RoomsDisplayNamesWatcher::instance(m_engine);
    const qint64 privateRoom = privateRoomOf(1, 2);
    EXPECT_EQ(names->roomDisplayName(privateRoom, 1), QStringLiteral("user2"));
    EXPECT_EQ(names->roomDisplayName(privateRoom, 2), QStringLiteral("user1"));
    EXPECT_EQ(names->roomDisplayName(privateRoom, 3), QStringLiteral("user1, user2"));

    addPublicRoom(10, {1, 2, 3});
    EXPECT_EQ(names->roomDisplayName(10, 1), QStringLiteral("room10"));
    EXPECT_EQ(names->roomDisplayName(10, 4), QStringLiteral("room10"));
    addNamelessPublicRoom(11, {1, 2, 3});
    // A nameless public room lists all members, the viewer included.
    EXPECT_EQ(names->roomDisplayName(11, 2), QStringLiteral("user1, user2, user3"));

    // The room id when there is nobody else to name.
    const qint64 alone = m_engine->roomEngine()->nextRoomId();
    // Private room whose only member is user 4, so there is nobody else to name.
    m_engine->roomEngine()->createRoom(Room(alone, RoomType::Private, QString(), RoomProperties(), 1, 1),
                                       UserToRoomRelationSet({UserToRoomRelation(4, alone, {})}));
    EXPECT_EQ(names->roomDisplayName(alone, 4), QString::number(alone));
    // A nameless public room with no members also falls back to its id.
    addNamelessPublicRoom(12, {});
    EXPECT_EQ(names->roomDisplayName(12, 4), QStringLiteral("12"));
    // Here the viewer is the only member and is still named, unlike in the private room above.
    addNamelessPublicRoom(13, {4});
    EXPECT_EQ(names->roomDisplayName(13, 4), QStringLiteral("user4"));
}

TEST_F(EngineHelpersTest, DisplayNamesFollowRoomsAndUsers)
{
    for (qint64 userId = 1; userId <= 4; ++userId)
        addUser(userId);
    RoomsDisplayNamesWatcher* names = RoomsDisplayNamesWatcher::instance(m_engine);
    DisplayNameChanges spy(names);
    addPublicRoom(10, {1, 2, 3});
    // Asking stores a name for each viewer, including 4, who is not a member.
    for (qint64 viewer : {1, 3, 4})
        names->roomDisplayName(10, viewer);

    // Renamed: the members with a stored name are told, the last first.
    renameRoom(10, QStringLiteral("Renamed"));
    EXPECT_EQ(spy.take(), (QList<DisplayNameChange>{{10, 3}, {10, 1}}));
    EXPECT_EQ(names->roomDisplayName(10, 1), QStringLiteral("Renamed"));
    // A viewer who is no member had his stored name dropped: asked again,
    // it is computed afresh.
    EXPECT_EQ(names->roomDisplayName(10, 4), QStringLiteral("Renamed"));

    // A nickname changes the private room's name for the other member only.
    const qint64 privateRoom = privateRoomOf(1, 2);
    // These two calls store names for both members, so the nickname change below has stored names
    // to act on.
    names->roomDisplayName(privateRoom, 1);
    names->roomDisplayName(privateRoom, 2);
    spy.clear();
    setNickname(1, QStringLiteral("Alice"));
    // Only user 2 is told, since only his view of the room names user 1.
    EXPECT_EQ(spy.take(), (QList<DisplayNameChange>{{privateRoom, 2}}));
    EXPECT_EQ(names->roomDisplayName(privateRoom, 2), QStringLiteral("Alice"));

    // Deleting the room drops its names without a signal; asking again warns.
    m_engine->roomEngine()->deleteRoom(privateRoom);
    spy.clear();
    test_support::LogCapture log;
    // The room is gone, so the name falls back to the id and a room-not-found warning is logged.
    EXPECT_EQ(names->roomDisplayName(privateRoom, 2), QString::number(privateRoom));
    EXPECT_TRUE(log.contains(EngineUtil::roomNotFoundText(privateRoom)));
    EXPECT_TRUE(spy.take().isEmpty());
}

// Shows that membership changes reach a nameless public room's stored names. Viewers with a stored
// name are told, in reverse of the order their names were stored. A new member's name is computed
// on first request, and a departed member's stored name is dropped without a signal.
TEST_F(EngineHelpersTest, NamelessPublicRoomFollowsItsMembers)
{
    for (qint64 userId = 1; userId <= 3; ++userId)
        addUser(userId);
    RoomsDisplayNamesWatcher* names = RoomsDisplayNamesWatcher::instance(m_engine);
    DisplayNameChanges spy(names);
    addNamelessPublicRoom(11, {1, 2});
    EXPECT_EQ(names->roomDisplayName(11, 1), QStringLiteral("user1, user2"));
    EXPECT_EQ(names->roomDisplayName(11, 2), QStringLiteral("user1, user2"));

    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(UserToRoomRelation(3, 11, {}));
    // Names were stored for 1 and then 2, so 2 is told first.
    EXPECT_EQ(spy.take(), (QList<DisplayNameChange>{{11, 2}, {11, 1}}));
    EXPECT_EQ(names->roomDisplayName(11, 1), QStringLiteral("user1, user2, user3"));
    EXPECT_EQ(names->roomDisplayName(11, 3), QStringLiteral("user1, user2, user3"));

    // Only the viewers who stay members, 3 and 1, are told; 2's stored name is dropped.
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(2, 11);
    EXPECT_EQ(spy.take(), (QList<DisplayNameChange>{{11, 3}, {11, 1}}));
    EXPECT_EQ(names->roomDisplayName(11, 3), QStringLiteral("user1, user3"));
    // The former member's name was dropped and is computed afresh.
    EXPECT_EQ(names->roomDisplayName(11, 2), QStringLiteral("user1, user3"));

    // Deleting a user removes his memberships first, so the name follows.
    m_engine->userEngine()->deleteUser(3);
    // Without a signal check, only the recomputed name is compared: user 3 no longer counts.
    EXPECT_EQ(names->roomDisplayName(11, 1), QStringLiteral("user1"));
}

TEST_F(EngineHelpersTest, OneDisplayNamesWatcherPerEngine)
{
    // The watcher is created on first request and parented to the engine.
    RoomsDisplayNamesWatcher* first = RoomsDisplayNamesWatcher::instance(m_engine);
    EXPECT_EQ(RoomsDisplayNamesWatcher::instance(m_engine), first);
    EXPECT_EQ(first->parent(), m_engine);
    first->setObjectName(QStringLiteral("renamed"));
    // Once the first watcher's object name changes, instance() creates another one, so finding the
    // existing watcher depends on that name.
    RoomsDisplayNamesWatcher* second = RoomsDisplayNamesWatcher::instance(m_engine);
    EXPECT_NE(second, first);
    EXPECT_EQ(RoomsDisplayNamesWatcher::instance(m_engine), second);
}

TEST_F(EngineHelpersTest, ServerPropertyWatcherSignalsChangesOfItsType)
{
    addUser(1);
    // Two watchers of the same type are notified independently, and each one counts every change.
    ServerPropertyWatcher first(ServerPropertyType::PushNotificationOptions, m_engine, nullptr);
    ServerPropertyWatcher second(ServerPropertyType::PushNotificationOptions, m_engine, nullptr);
    int firstSignals = 0;
    int secondSignals = 0;
    QObject::connect(&first, &ServerPropertyWatcher::serverPropertyChanged, [&] { ++firstSignals; });
    QObject::connect(&second, &ServerPropertyWatcher::serverPropertyChanged, [&] { ++secondSignals; });
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();

    // Neither a change of another property type nor an unrelated engine event produces a signal.
    properties->setBasicGlobalPermissions(GlobalPermissions::allDenied()); // another type
    addUser(2); // another kind of event
    EXPECT_EQ(firstSignals, 0);

    properties->setPushNotificationOptions(PushNotificationOptions(false));
    properties->setPushNotificationOptions(PushNotificationOptions(true));
    // Each of the two differing settings produces one signal per watcher.
    EXPECT_EQ(firstSignals, 2);
    EXPECT_EQ(secondSignals, 2);
    properties->setPushNotificationOptions(PushNotificationOptions(true)); // unchanged: no event
    EXPECT_EQ(firstSignals, 2);
}

TEST_F(EngineHelpersTest, UsersToRoomsChart)
{
    // Users 1 to 6, of whom only 6 is an administrator.
    for (qint64 userId = 1; userId <= 6; ++userId)
        addUser(userId, userId == 6);
    addPublicRoom(10, {1, 2, 3});
    addPublicRoom(11, {1, 2});
    addPublicRoom(12, {4, 5});
    addTextMessage(100, 3, 10);
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(3, 10); // a former member who wrote

    // The chart for user 1 covers the users sharing a room with him plus user 3, a former member
    // who wrote in room 10. Rooms 10 and 11 are included but not 12. The relations are the four
    // current memberships of 1 and 2 in rooms 10 and 11.
    const UsersToRoomsChart chart = UsersToRoomsChartBuilder(1, m_engine).build();
    EXPECT_EQ(chart.targetUserId(), 1);
    EXPECT_EQ(chart.userIdToLastModifiedPairs().keys(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(chart.roomIdToLastModifiedPairs().keys(), (QList<qint64>{10, 11}));
    EXPECT_EQ(chart.userToRoomRelations().userIds().values(), (QList<qint64>{1, 2}));
    EXPECT_EQ(chart.userToRoomRelations().size(), 4);

    // Without rooms: only the user himself; an administrator sees everybody.
    addUser(7);
    const UsersToRoomsChart lonely = UsersToRoomsChartBuilder(7, m_engine).build();
    EXPECT_EQ(lonely.userIdToLastModifiedPairs().keys(), (QList<qint64>{7}));
    EXPECT_TRUE(lonely.roomIdToLastModifiedPairs().isEmpty());
    EXPECT_TRUE(lonely.userToRoomRelations().isEmpty());
    // The administrator sees all seven users but no rooms, since he belongs to none.
    const UsersToRoomsChart admin = UsersToRoomsChartBuilder(6, m_engine).build();
    EXPECT_EQ(admin.userIdToLastModifiedPairs().keys(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(admin.roomIdToLastModifiedPairs().isEmpty());

    test_support::LogCapture log;
    // An unknown user still yields a non-null chart carrying the requested id, with no users in
    // it, and a user-not-found warning is logged.
    const UsersToRoomsChart unknown = UsersToRoomsChartBuilder(99, m_engine).build();
    EXPECT_FALSE(unknown.isNull());
    EXPECT_EQ(unknown.targetUserId(), 99);
    EXPECT_TRUE(unknown.userIdToLastModifiedPairs().isEmpty());
    EXPECT_TRUE(log.contains(EngineUtil::userNotFoundText(99)));
}

TEST_F(EngineHelpersTest, MentionResolver)
{
    addUser(5);
    addUser(6);
    // Covers both the plain resolve() and the form that also reports where known users were named
    // and which ids they were.
    const MentionResolver resolver(m_engine);
    struct Case {
        const char* text;
        const char* expected;
    };
    // "@user#<digits>" becomes "@" plus the user's name, or "@unknown" plus the digits as written
    // when no such user exists. "@@" stands for a literal "@", so "@@@user#5" is "@" followed by a
    // resolved mention. A number too long for the id is left unchanged.
    const Case cases[] = {
        {"no at sign here", "no at sign here"},
        {"hi @user#5!", "hi @user5!"},
        {"@@user#5", "@user#5"},
        {"@@@user#5", "@@user5"},
        {"@user#9 and @user#0 and @user#007", "@unknown9 and @unknown0 and @unknown007"},
        {"mail a@@b.c or @@", "mail a@b.c or @"},
        {"@user#99999999999999999999 @@", "@user#99999999999999999999 @"},
        {"@@@@user#5@user#6", "@@user#5@user6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolver.resolve(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;

    QList<int> positions;
    QList<qint64> userIds{6};
    // Positions are QString indices in the resolved text, pointing just past the "@" of known
    // users only. "é" counts as one unit, so "user6" starts at 3, "user5" at 12 and the second
    // "user6" at 19; "@unknown9" adds no position.
    EXPECT_EQ(resolver.resolve(QStringLiteral("é @user#6 @@ @user#5 @user#6 @user#9"), &positions, &userIds),
              QStringLiteral("é @user6 @ @user5 @user6 @unknown9"));
    EXPECT_EQ(positions, (QList<int>{3, 12, 19}));
    // Starting from {6}, with 6 mentioned twice and 5 once, the ids come out as {5, 6}.
    EXPECT_EQ(userIds, (QList<qint64>{5, 6}));

    QList<int> untouched{1};
    QList<qint64> untouchedIds{2};
    // With no mention in the text, both output lists keep their previous contents.
    resolver.resolve(QStringLiteral("plain"), &untouched, &untouchedIds);
    EXPECT_EQ(untouched, QList<int>{1});
    EXPECT_EQ(untouchedIds, QList<qint64>{2});
}
