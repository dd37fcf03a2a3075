/*
 * Tests importUsers against a fixture with one admin, public room 10 and private room 11. The
 * tests cover how each record's user name is normalised or refused, how records that repeat an
 * existing name are skipped, and how an empty password is replaced. They also check that
 * memberships follow each record's member and moderator room sets together with the room's type. A
 * third test checks that one import emits one room-updated event per changed room, not one per
 * record. Every check is read back through the user engine, the relation engine or a captured log.
 */
#include "HandlerTestFixture.h"

#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_helpers/RoomsDisplayNamesWatcher.h"
#include "handlers/users/UserImport.h"
#include "room/UserToRoomRelation.h"
#include "user/User.h"
#include "user/UserSet.h"

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

// The importing admin is created in SetUp and is placed in both rooms; room 99 is never created,
// so records naming it exercise the missing-room path.
constexpr qint64 kImportingAdmin = 1;
constexpr qint64 kImportPublicRoom = 10;
constexpr qint64 kImportPrivateRoom = 11;
constexpr qint64 kImportMissingRoom = 99;

using client_server_protocol::UserToImport;

// Builds an active import record whose member and moderator room sets default to empty and whose
// password defaults to "pw", so each test names only what it varies.
UserToImport importRecord(const QString& userName, const QList<qint64>& memberRoomIds = {},
                    const QList<qint64>& moderatorRoomIds = {}, const QString& password = QStringLiteral("pw"))
{
    return UserToImport(userName, password, UserStatus::Active, false, UserProperties(), FlatSet<qint64>(memberRoomIds),
                        FlatSet<qint64>(moderatorRoomIds));
}

class UserImportTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        // Called before any user is added here, so only the users this fixture creates count in
        // the total-user assertions below.
        skipFixtureUserIds();
        addUser(kImportingAdmin, true);
        addRoom(kImportPublicRoom, RoomType::Public, {kImportingAdmin}, {kImportingAdmin});
        addRoom(kImportPrivateRoom, RoomType::Private, {kImportingAdmin});
    }

    // Looks the user up by the stored, normalised name; a name that was refused yields a null
    // User.
    User userNamed(const QString& userName) const { return m_engine->userEngine()->getUserByUserName(userName); }
    UserToRoomRelation membership(const QString& userName, qint64 roomId) const
    {
        // Goes through userNamed, so a user that was not imported gives an id of a null user and
        // the relation comes back null.
        return m_engine->userToRoomRelationEngine()->getUserToRoomRelation(userNamed(userName).userId(), roomId);
    }
};

} // namespace

TEST_F(UserImportTest, RecordsAreNormalisedAndSkippedOnlyWhenTheirNameIsUnusable)
{
    test_support::LogCapture log;
    // The import trims and lowercases names ("  Alice " is stored as "alice"), refuses a blank
    // name and a name with a space, and treats "USER1" as the same name as "user1".
    importUsers({importRecord(QStringLiteral("  Alice ")), importRecord(QStringLiteral("   ")), importRecord(QStringLiteral("user1")),
                 importRecord(QStringLiteral("USER1")), importRecord(QStringLiteral("two words")),
                 importRecord(QStringLiteral("nopass"), {}, {}, QStringLiteral("   "))},
                m_engine);
    EXPECT_EQ(userNamed(QStringLiteral("alice")).passwordHash(), User::hashPassword(QStringLiteral("pw")));
    EXPECT_TRUE(log.contains(QStringLiteral("The userName required")));
    EXPECT_TRUE(log.contains(QStringLiteral("The user \"user1\" already exists. Ignored.")));
    EXPECT_TRUE(userNamed(QStringLiteral("two words")).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("\"two words\"")));
    // An empty password becomes one nobody knows.
    const User noPassword = userNamed(QStringLiteral("nopass"));
    ASSERT_FALSE(noPassword.isNull());
    EXPECT_NE(noPassword.passwordHash(), User::hashPassword(QString()));
    // Three users remain: the admin, "alice" and "nopass". Both spellings of user1 and both
    // refused names created nobody.
    EXPECT_EQ(m_engine->userEngine()->getAllUsers().size(), 3);

    // The same list again creates nobody.
    log.clear();
    // A name already taken is logged and skipped rather than updated, so repeating an import is
    // harmless.
    importUsers({importRecord(QStringLiteral("alice"))}, m_engine);
    EXPECT_EQ(m_engine->userEngine()->getAllUsers().size(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("already exists. Ignored.")));
}

TEST_F(UserImportTest, MembershipsFollowTheRoomSetsAndTheRoomTypes)
{
    test_support::LogCapture log;
    // "both" lists the public room as member and moderator, and the private room only as member.
    // "privatemoderator" asks to moderate a private room. "nowhere" names a room that does not
    // exist.
    importUsers({importRecord(QStringLiteral("both"), {kImportPublicRoom, kImportPrivateRoom}, {kImportPublicRoom}),
                 importRecord(QStringLiteral("privatemoderator"), {}, {kImportPrivateRoom}),
                 importRecord(QStringLiteral("nowhere"), {kImportMissingRoom})},
                m_engine);
    EXPECT_TRUE(membership(QStringLiteral("both"), kImportPublicRoom).properties().m_isModerator);
    // A private room among the plain rooms is joined as it is.
    ASSERT_FALSE(membership(QStringLiteral("both"), kImportPrivateRoom).isNull());
    EXPECT_FALSE(membership(QStringLiteral("both"), kImportPrivateRoom).properties().m_isModerator);
    // A moderator entry for a private room is refused with a log line and no membership at all is
    // made, not even a plain one.
    EXPECT_TRUE(membership(QStringLiteral("privatemoderator"), kImportPrivateRoom).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Public room expected")));
    // A missing room is logged, but the user in that record is still created.
    EXPECT_FALSE(userNamed(QStringLiteral("nowhere")).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("No such Room: 99")));
}

TEST_F(UserImportTest, ConsumersHearOfTheChangedRoomsOnlyOnceEachAfterTheImport)
{
    RoomsDisplayNamesWatcher* names = RoomsDisplayNamesWatcher::instance(m_engine);
    // Read before the import so the comparison below can show that the display-name watcher
    // reacted to the new member.
    const QString nameBefore = names->roomDisplayName(kImportPrivateRoom, kImportingAdmin);
    // Drops the events raised by the fixture so only those of the import are counted.
    takeEvents();
    importUsers({importRecord(QStringLiteral("a1"), {kImportPublicRoom}), importRecord(QStringLiteral("a2"), {kImportPublicRoom}),
                 importRecord(QStringLiteral("a3"), {kImportPrivateRoom})},
                m_engine);
    // Three records touch two rooms, so exactly two room updates are expected; the two members
    // added to room 10 are reported as one event.
    EXPECT_EQ(takeEvents(), (QStringList{QStringLiteral("RoomUpdatedEngineEvent"),
                                         QStringLiteral("RoomUpdatedEngineEvent")}));
    // Signals are blocked during the import to hold back per-record events; they must be unblocked
    // again afterwards or later engine changes would go unheard.
    EXPECT_FALSE(m_engine->signalsBlocked());
    // The private room's name as its first member sees it follows its new member.
    EXPECT_NE(names->roomDisplayName(kImportPrivateRoom, kImportingAdmin), nameBefore);
}

} // namespace handler_test
