/*
 * Tests the user, user-picture, room and user-to-room-relation tables through their DAOs, on a
 * storage that the StorageTest fixture opens over a file in a fresh temporary folder. Helpers
 * build users whose fields come from their id and name, and compare every field of a read user.
 * RelationTest inserts four users and three rooms before each test, so that relations have rows to
 * refer to. Some checks reopen the storage, or finish the pass and read the file through a
 * separate SqlProbe connection, to see what was committed rather than what the open storage holds.
 */
#include "support/StorageTestSupport.h"

#include "misc/DataLayerException.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/RawBytes.h"
#include "storage_api/RoomDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserPictureDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "user/UserPicture.h"
#include "user/UserSet.h"

#include <QCryptographicHash>

#include "TestUtil.h"

using storage_test::finishPass;
using storage_test::SqlProbe;
using storage_test::StorageTest;

namespace {

User makeUser(qint64 id, const QString& name, bool isAdmin = false)
{
    UserProperties properties;
    properties.m_firstName = QStringLiteral("Zoë");
    properties.m_emailAddresses = {name + QStringLiteral("@example.com")};
    return User(id, name, User::hashPassword(name), UserStatus::Suspended, isAdmin, properties, 1000 + id, 2000 + id);
}

// The ASSERT returns from this helper only, so a null user stops the field checks but not the
// calling test. The rest compares every stored field, properties included.
void expectSameUser(const User& actual, const User& expected)
{
    ASSERT_FALSE(actual.isNull());
    EXPECT_EQ(actual.userId(), expected.userId());
    EXPECT_EQ(actual.userName(), expected.userName());
    EXPECT_EQ(actual.passwordHash(), expected.passwordHash());
    EXPECT_EQ(actual.status(), expected.status());
    EXPECT_EQ(actual.isAdmin(), expected.isAdmin());
    EXPECT_EQ(actual.properties(), expected.properties());
    EXPECT_EQ(actual.createdUtcMillis(), expected.createdUtcMillis());
    EXPECT_EQ(actual.lastModifiedUtcMillis(), expected.lastModifiedUtcMillis());
}

QList<qint64> idsOf(const UserSet& users)
{
    return users.userIds().values();
}

QByteArray sha1(const QByteArray& bytes)
{
    // Expected value of the pictures' last-modified digest; with empty input it is the SHA-1 of
    // zero bytes.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

TEST_F(StorageTest, UserRoundTripsAndIsFoundByIdAndName)
{
    UserDao* users = m_storage->userDao();
    const User alice = makeUser(1, QStringLiteral("alice"), true);
    const User bob = makeUser(2, QStringLiteral("Bob"));
    users->insertOrReplaceUser(alice);
    users->insertOrReplaceUser(bob);

    expectSameUser(users->selectUserByUserId(1), alice);
    expectSameUser(users->selectUserByUserName(QStringLiteral("Bob")), bob);
    EXPECT_TRUE(users->selectUserByUserName(QStringLiteral("bob")).isNull()) << "names match with case";
    EXPECT_TRUE(users->selectUserByUserId(3).isNull());
    // Both inserted users come back, listed as ascending ids.
    EXPECT_EQ(idsOf(users->selectAllUsers()), (QList<qint64>{1, 2}));
    // Alice was made admin and Bob was not, so each flag selects exactly one id.
    EXPECT_EQ(idsOf(users->selectUsersByIsAdmin(true)), QList<qint64>{1});
    EXPECT_EQ(idsOf(users->selectUsersByIsAdmin(false)), QList<qint64>{2});

    // Survives a commit and a reopen unchanged.
    reopen();
    expectSameUser(m_storage->userDao()->selectUserByUserId(1), alice);
}

TEST_F(StorageTest, SavingAUserUpdatesItsRowAndNeverDeletesAnother)
{
    UserDao* users = m_storage->userDao();
    const User alice = makeUser(1, QStringLiteral("alice"));
    const User bob = makeUser(2, QStringLiteral("bob"));
    users->insertOrReplaceUser(alice);
    users->insertOrReplaceUser(bob);

    // Renaming in place keeps the row.
    const User renamed = makeUser(1, QStringLiteral("alice2"), true);
    users->insertOrReplaceUser(renamed);
    expectSameUser(users->selectUserByUserId(1), renamed);
    // Still two rows, because replacing by id updated alice's row instead of adding one.
    EXPECT_EQ(users->selectAllUsers().size(), 2);

    // A name another user holds is refused, for an existing and for a new id.
    EXPECT_THROW(users->insertOrReplaceUser(makeUser(1, QStringLiteral("bob"))), DataLayerException);
    EXPECT_THROW(users->insertOrReplaceUser(makeUser(3, QStringLiteral("bob"))), DataLayerException);
    // The refused writes left both rows as they were and created no row for id 3.
    expectSameUser(users->selectUserByUserId(2), bob);
    expectSameUser(users->selectUserByUserId(1), renamed);
    EXPECT_TRUE(users->selectUserByUserId(3).isNull());

    // A user that rows refer to cannot go; once they are gone it can.
    m_storage->userPictureDao()->insertOrReplaceUserPicture(
        UserPicture(2, QByteArray("png"), UserPictureProperties(), 5, 6));
    // The picture row of user 2 refers to that user, so the delete is refused until the picture
    // row is removed.
    EXPECT_THROW(users->deleteUserByUserId(2), DataLayerException);
    m_storage->userPictureDao()->deleteUserPictureByUserId(2);
    users->deleteUserByUserId(2);
    EXPECT_TRUE(users->selectUserByUserId(2).isNull());
    users->deleteUserByUserId(42); // absent: no failure
}

TEST_F(StorageTest, UserPictures)
{
    UserPictureDao* pictures = m_storage->userPictureDao();
    // Pictures refer to users, so users 1 to 3 must exist first.
    for (qint64 id : {1, 2, 3})
        m_storage->userDao()->insertOrReplaceUser(makeUser(id, QStringLiteral("u%1").arg(id)));
    EXPECT_EQ(pictures->selectUserPictureCount(), 0);
    // -1 marks a user without a picture.
    EXPECT_EQ(pictures->selectUserPictureLastModifiedByUserId(1), -1);
    EXPECT_TRUE(pictures->selectUserPictureByUserId(1).isNull());
    // Ids without pictures, and an empty id list, both give the digest of zero bytes.
    EXPECT_EQ(pictures->selectUserPictureLastModifiedByUserIds({1, 2}), sha1(QByteArray()));
    EXPECT_EQ(pictures->selectUserPictureLastModifiedByUserIds({}), sha1(QByteArray()));

    // The explicit length 6 keeps the embedded zero byte in the array, so this checks that a
    // binary blob is stored and read back whole.
    const QByteArray image("\x89PNG\0\x01", 6);
    pictures->insertOrReplaceUserPicture(UserPicture(1, image, UserPictureProperties(), 10, 11));
    pictures->insertOrReplaceUserPicture(UserPicture(3, QByteArray("x"), UserPictureProperties(), 30, 31));
    const UserPicture read = pictures->selectUserPictureByUserId(1);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.userId(), 1);
    EXPECT_EQ(read.imageData(), image);
    EXPECT_EQ(read.createdUtcMillis(), 10);
    EXPECT_EQ(read.lastModifiedUtcMillis(), 11);
    EXPECT_EQ(pictures->selectUserPictureLastModifiedByUserId(3), 31);
    EXPECT_EQ(pictures->selectUserPictureCount(), 2);

    // (user id, last modified) of each picture in user id order; users
    // without a picture add nothing; the list order does not matter.
    QByteArray expected;
    for (qint64 v : {1, 11, 3, 31})
        RawBytes::appendInt64(&expected, v);
    EXPECT_EQ(pictures->selectUserPictureLastModifiedByUserIds({3, 2, 1}), sha1(expected));
    pictures->insertOrReplaceUserPicture(UserPicture(3, QByteArray("y"), UserPictureProperties(), 30, 32));
    // Only picture 3's last-modified time changed, from 31 to 32, and that alone changes the
    // digest.
    EXPECT_NE(pictures->selectUserPictureLastModifiedByUserIds({3, 2, 1}), sha1(expected));

    // Runs the pending commit so that the separate probe connection can see the rows.
    finishPass();
    SqlProbe probe(m_path);
    // Both pictures were stored with empty properties, and that column holds a zero-length blob
    // for each row rather than NULL or text.
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT typeof(PROPERTIES), length(PROPERTIES) FROM USER_PICTURE")),
              (QStringList{QStringLiteral("blob|0"), QStringLiteral("blob|0")}));
}

TEST_F(StorageTest, Rooms)
{
    RoomDao* rooms = m_storage->roomDao();
    RoomProperties properties;
    properties.m_autoAddNewUsersToThisRoom = true;
    // A type built from its int and a non-ASCII name must both read back unchanged. Room 2 is
    // inserted before room 1 so that the ascending list at the end is a real check.
    const Room general(2, RoomType::fromInt(1), QStringLiteral("Général"), properties, 5, 6);
    rooms->insertOrReplaceRoom(general);
    // A room with a null name is accepted.
    rooms->insertOrReplaceRoom(Room(1, RoomType::Private, QString(), RoomProperties(), 1, 2));
    EXPECT_TRUE(rooms->selectRoomByRoomId(9).isNull());

    const Room read = rooms->selectRoomByRoomId(2);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.roomType(), general.roomType());
    EXPECT_EQ(read.roomName(), general.roomName());
    EXPECT_EQ(read.properties(), properties);
    EXPECT_EQ(read.createdUtcMillis(), 5);
    EXPECT_EQ(read.lastModifiedUtcMillis(), 6);
    EXPECT_EQ(rooms->selectAllRooms().roomIds().values(), (QList<qint64>{1, 2}));

    // Writing the same id again replaces the row, changing its name.
    rooms->insertOrReplaceRoom(Room(2, RoomType::Private, QStringLiteral("x"), RoomProperties(), 5, 7));
    EXPECT_EQ(rooms->selectRoomByRoomId(2).roomName(), QStringLiteral("x"));
    rooms->deleteRoomByRoomId(2);
    EXPECT_TRUE(rooms->selectRoomByRoomId(2).isNull());
}

class RelationTest : public StorageTest {
protected:
    // Users 1 to 4 and rooms 10, 20 and 30 exist before each test, because a relation to a missing
    // row is refused.
    void SetUp() override
    {
        StorageTest::SetUp();
        for (qint64 id : {1, 2, 3, 4})
            m_storage->userDao()->insertOrReplaceUser(makeUser(id, QStringLiteral("u%1").arg(id)));
        for (qint64 id : {10, 20, 30})
            m_storage->roomDao()->insertOrReplaceRoom(Room(id, RoomType::Private, QString(), RoomProperties(), 1, 1));
        m_relations = m_storage->userToRoomRelationDao();
    }

    // Writing a pair that already has a row replaces that row, as the moderator-flag check shows.
    void relate(qint64 userId, qint64 roomId, bool isModerator = false)
    {
        UserToRoomRelationProperties properties;
        properties.m_isModerator = isModerator;
        m_relations->insertOrReplaceUserToRoomRelation(UserToRoomRelation(userId, roomId, properties));
    }

    // Renders each relation as "user/room" in the set's order, so comparisons check the order too.
    static QStringList pairs(const UserToRoomRelationSet& set)
    {
        QStringList result;
        for (const UserToRoomRelation& r : set.relations())
            result.append(QStringLiteral("%1/%2").arg(r.userId()).arg(r.roomId()));
        return result;
    }

    UserToRoomRelationDao* m_relations = nullptr;
};

TEST_F(RelationTest, MembershipsAreReadByUserRoomAndPair)
{
    relate(1, 10, true);
    relate(2, 10);
    relate(3, 20);
    relate(1, 20);
    EXPECT_EQ(pairs(m_relations->selectUserToRoomRelationsByUserId(1)), (QStringList{"1/10", "1/20"}));
    EXPECT_EQ(pairs(m_relations->selectUserToRoomRelationsByRoomId(10)), (QStringList{"1/10", "2/10"}));
    // Room 99 has no relations and adds nothing. The result is sorted by user, then by room,
    // whatever order the room ids are given in.
    EXPECT_EQ(pairs(m_relations->selectUserToRoomRelationsByRoomIds({20, 10, 99})),
              (QStringList{"1/10", "1/20", "2/10", "3/20"}));
    // An empty id list gives an empty set.
    EXPECT_TRUE(m_relations->selectUserToRoomRelationsByRoomIds({}).isEmpty());

    EXPECT_TRUE(m_relations->selectUserToRoomRelation(1, 10).properties().m_isModerator);
    EXPECT_TRUE(m_relations->selectUserToRoomRelation(4, 10).isNull());
    relate(1, 10, false); // replaces the pair's row
    EXPECT_FALSE(m_relations->selectUserToRoomRelation(1, 10).properties().m_isModerator);

    // A room with members cannot go.
    EXPECT_THROW(m_storage->roomDao()->deleteRoomByRoomId(20), DataLayerException);
    // Both members of room 20 must be removed before its delete can pass.
    m_relations->deleteUserToRoomRelation(1, 20);
    m_relations->deleteUserToRoomRelation(3, 20);
    m_storage->roomDao()->deleteRoomByRoomId(20);
    EXPECT_EQ(pairs(m_relations->selectUserToRoomRelationsByUserId(1)), QStringList{"1/10"});
    // A relation to a room that does not exist is refused.
    EXPECT_THROW(relate(1, 99), DataLayerException);
}

TEST_F(RelationTest, UsersSharingARoom)
{
    relate(1, 10);
    relate(2, 10);
    relate(3, 10);
    relate(3, 20);
    // The user itself is included. Users 1 and 3 both reach 1, 2 and 3 through room 10, and room
    // 20 holds only user 3, so it adds nobody.
    EXPECT_EQ(m_relations->selectUserIdsSharingRoomWithUser(1).values(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(m_relations->selectUserIdsSharingRoomWithUser(3).values(), (QList<qint64>{1, 2, 3}));
    // A user in no room shares nothing.
    EXPECT_TRUE(m_relations->selectUserIdsSharingRoomWithUser(4).isEmpty());
    // A user alone in a room shares it with itself only.
    relate(4, 30);
    EXPECT_EQ(m_relations->selectUserIdsSharingRoomWithUser(4).values(), QList<qint64>{4});
}

TEST_F(RelationTest, ReadingAllMembershipsReportsProgress)
{
    relate(2, 10);
    relate(1, 20);
    relate(1, 10);
    // Captures log output for the checks below. The rows were inserted out of order but must come
    // back sorted.
    test_support::LogCapture log;
    EXPECT_EQ(pairs(m_relations->selectAllUserToRoomRelations()), (QStringList{"1/10", "1/20", "2/10"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Reading 3 user-to-room relations...")));
    // The progress line reports 3 of 3 relations as 100.00%.
    EXPECT_TRUE(log.contains(QStringLiteral("3 - 100.00%")));
    EXPECT_TRUE(log.contains(QStringLiteral("Done. Read 3 user-to-room relations in")));
}
