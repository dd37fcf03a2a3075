#include "support/StorageCacheTestSupport.h"

#include "storage_api/RoomDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserToRoomRelationDao.h"

#include "misc/DataLayerException.h"

#include <functional>

using namespace storage_cache_test;

namespace {

std::vector<Read> userRoomAndMembershipReads()
{
    std::vector<Read> reads{
        read("all users", [](Storage& s) { return s.userDao()->selectAllUsers(); }),
        read("admins", [](Storage& s) { return s.userDao()->selectUsersByIsAdmin(true); }),
        read("non-admins", [](Storage& s) { return s.userDao()->selectUsersByIsAdmin(false); }),
        read("all rooms", [](Storage& s) { return s.roomDao()->selectAllRooms(); }),
        read("all relations", [](Storage& s) { return s.userToRoomRelationDao()->selectAllUserToRoomRelations(); }),
        read("relations of rooms 11,13,11,99",
             [](Storage& s) { return s.userToRoomRelationDao()->selectUserToRoomRelationsByRoomIds({11, 13, 11, 99}); }),
    };
    for (const char* name : {"ann", "bob", "cid", "dee", "nobody", "Ann"})
        reads.push_back(read(QStringLiteral("user named %1").arg(name),
                             [name](Storage& s) { return s.userDao()->selectUserByUserName(QString::fromLatin1(name)); }));
    for (qint64 id : {1, 2, 3, 4, 5, 99}) {
        reads.push_back(read(QStringLiteral("user %1").arg(id), [id](Storage& s) { return s.userDao()->selectUserByUserId(id); }));
        reads.push_back(read(QStringLiteral("relations of user %1").arg(id),
                             [id](Storage& s) { return s.userToRoomRelationDao()->selectUserToRoomRelationsByUserId(id); }));
        reads.push_back(read(QStringLiteral("sharing with user %1").arg(id),
                             [id](Storage& s) { return s.userToRoomRelationDao()->selectUserIdsSharingRoomWithUser(id); }));
    }
    for (qint64 id : {11, 12, 13, 99}) {
        reads.push_back(read(QStringLiteral("room %1").arg(id), [id](Storage& s) { return s.roomDao()->selectRoomByRoomId(id); }));
        reads.push_back(read(QStringLiteral("relations of room %1").arg(id),
                             [id](Storage& s) { return s.userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(id); }));
        reads.push_back(read(QStringLiteral("relation 1/%1").arg(id),
                             [id](Storage& s) { return s.userToRoomRelationDao()->selectUserToRoomRelation(1, id); }));
    }
    return reads;
}

class UserRoomAndMembershipCacheTest : public StorageCacheTest {
protected:
    // Users 1..4 (1 an administrator, 4 in no room), rooms 11..13 (13 empty).
    void createPopulation()
    {
        UserDao* users = m_cache->userDao();
        users->insertOrReplaceUser(makeUser(1, "ann", true));
        users->insertOrReplaceUser(makeUser(2, "bob"));
        users->insertOrReplaceUser(makeUser(3, "cid"));
        users->insertOrReplaceUser(makeUser(4, "dee"));
        for (qint64 id : {11, 12, 13})
            m_cache->roomDao()->insertOrReplaceRoom(makeRoom(id, QStringLiteral("room %1").arg(id)));
        UserToRoomRelationDao* relations = m_cache->userToRoomRelationDao();
        relations->insertOrReplaceUserToRoomRelation(makeRelation(1, 11));
        relations->insertOrReplaceUserToRoomRelation(makeRelation(2, 11));
        relations->insertOrReplaceUserToRoomRelation(makeRelation(2, 12));
        relations->insertOrReplaceUserToRoomRelation(makeRelation(3, 12));
    }
};

} // namespace

TEST_F(UserRoomAndMembershipCacheTest, EveryReadEqualsTheDatabaseThroughCreationChangesAndDeletions)
{
    const std::vector<Read> reads = userRoomAndMembershipReads();
    expectSameReads(*m_cache, *m_bare, reads);

    createPopulation();
    expectSameReads(*m_cache, *m_bare, reads);

    // Rename, demote, re-room, move and drop memberships, delete a room and a user.
    m_cache->userDao()->insertOrReplaceUser(makeUser(2, "bobby", true, 2000));
    m_cache->userDao()->insertOrReplaceUser(makeUser(1, "ann", false, 2000));
    m_cache->roomDao()->insertOrReplaceRoom(makeRoom(12, "renamed", 2000));
    m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(makeRelation(4, 13));
    m_cache->userToRoomRelationDao()->deleteUserToRoomRelation(3, 12);
    m_cache->userToRoomRelationDao()->deleteUserToRoomRelation(4, 13);
    m_cache->roomDao()->deleteRoomByRoomId(13);
    m_cache->userDao()->deleteUserByUserId(3);
    expectSameReads(*m_cache, *m_bare, reads);
    EXPECT_TRUE(m_cache->userDao()->selectUserByUserName("bob").isNull());
    EXPECT_EQ(m_cache->userDao()->selectUserByUserName("bobby").userId(), 2);

    // After clear every cache loads again and still agrees.
    m_cache->clear();
    expectSameReads(*m_cache, *m_bare, reads);
}

TEST_F(UserRoomAndMembershipCacheTest, LoadedTablesAnswerFromMemory)
{
    createPopulation();
    m_cache->clear();
    EXPECT_TRUE(m_cache->toString().startsWith(
        "StorageCacheImpl[UserCache[0], UserPictureCache[0], RoomCache[], UserToRoomRelationCache[], "));
    EXPECT_TRUE(m_cache->userDao()->selectUserByUserName("nobody").isNull());
    EXPECT_EQ(m_cache->roomDao()->selectAllRooms().size(), 3);
    EXPECT_EQ(m_cache->userToRoomRelationDao()->selectAllUserToRoomRelations().size(), 4);
    EXPECT_TRUE(m_cache->toString().startsWith(
        "StorageCacheImpl[UserCache[4], UserPictureCache[0], RoomCache[m_roomSetPtr->size()=3], "
        "UserToRoomRelationCache[m_bundlePtr->toString()=UserToRoomRelationBundle[m_all.size()=4]], "));

    // Rows written behind the cache's back stay unseen until it is cleared.
    m_bare->userDao()->insertOrReplaceUser(makeUser(5, "nobody"));
    m_bare->roomDao()->insertOrReplaceRoom(makeRoom(14, "hidden"));
    EXPECT_TRUE(m_cache->userDao()->selectUserByUserName("nobody").isNull());
    EXPECT_TRUE(m_cache->roomDao()->selectRoomByRoomId(14).isNull());
    m_cache->clear();
    EXPECT_EQ(m_cache->userDao()->selectUserByUserName("nobody").userId(), 5);
    EXPECT_FALSE(m_cache->roomDao()->selectRoomByRoomId(14).isNull());
}

TEST_F(UserRoomAndMembershipCacheTest, UsersSharingARoomAreRememberedUntilTheNextMembershipChange)
{
    createPopulation();
    UserToRoomRelationDao* relations = m_cache->userToRoomRelationDao();
    EXPECT_EQ(relations->selectUserIdsSharingRoomWithUser(2), FlatSet<qint64>({1, 2, 3}));
    EXPECT_TRUE(relations->selectUserIdsSharingRoomWithUser(4).isEmpty());
    EXPECT_TRUE(m_bare->userToRoomRelationDao()->selectUserIdsSharingRoomWithUser(4).isEmpty());

    // A membership written behind the cache does not show: the answer is kept.
    m_bare->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(makeRelation(4, 12));
    EXPECT_EQ(relations->selectUserIdsSharingRoomWithUser(2), FlatSet<qint64>({1, 2, 3}));

    // A membership written through the cache drops every kept answer.
    relations->insertOrReplaceUserToRoomRelation(makeRelation(4, 11));
    EXPECT_EQ(relations->selectUserIdsSharingRoomWithUser(4), FlatSet<qint64>({1, 2, 4}));
    relations->deleteUserToRoomRelation(4, 11);
    EXPECT_TRUE(relations->selectUserIdsSharingRoomWithUser(4).isEmpty());
}

TEST_F(UserRoomAndMembershipCacheTest, AFailedWriteLeavesTheCacheAsTheDatabase)
{
    createPopulation();
    const std::vector<Read> reads = userRoomAndMembershipReads();

    // A name held by another user: the database refuses, and neither user is lost.
    EXPECT_THROW(m_cache->userDao()->insertOrReplaceUser(makeUser(5, "bob")), DataLayerException);
    EXPECT_THROW(m_cache->userDao()->insertOrReplaceUser(makeUser(3, "ann")), DataLayerException);
    // Rows still referred to by memberships cannot go.
    EXPECT_THROW(m_cache->userDao()->deleteUserByUserId(1), DataLayerException);
    EXPECT_THROW(m_cache->roomDao()->deleteRoomByRoomId(11), DataLayerException);
    // A membership of a missing room.
    EXPECT_THROW(m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(makeRelation(1, 99)),
                 DataLayerException);

    expectSameReads(*m_cache, *m_bare, reads);
    EXPECT_EQ(m_cache->userDao()->selectUserByUserName("bob").userId(), 2);
    EXPECT_EQ(m_cache->userDao()->selectUserByUserName("ann").userId(), 1);
    EXPECT_EQ(m_cache->userDao()->selectAllUsers().size(), 4);
}

TEST_F(UserRoomAndMembershipCacheTest, AWriteBeforeTheFirstLoadLoadsTheWrittenRowOnce)
{
    m_cache->userDao()->insertOrReplaceUser(makeUser(1, "ann"));
    m_cache->userDao()->deleteUserByUserId(77);
    m_cache->roomDao()->insertOrReplaceRoom(makeRoom(11, "room"));
    m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(makeRelation(1, 11));
    expectSameReads(*m_cache, *m_bare, userRoomAndMembershipReads());
    EXPECT_EQ(m_cache->userDao()->selectAllUsers().size(), 1);
}

namespace {

User userWithAddress(qint64 userId, const QString& name, const QString& emailAddress, qint64 time = 1000)
{
    const User user = makeUser(userId, name, false, time);
    UserProperties properties;
    properties.setEmailAddress(emailAddress);
    return User(userId, name, user.passwordHash(), user.status(), false, properties, time, time);
}

} // namespace

// A look-up by mailbox answers from an index of keys made when the users
// were read or written: the same user as the database's walk through every
// row, through changes of address and deletions; an address longer than a
// mailbox can be is kept as stored and found by nobody.
TEST_F(UserRoomAndMembershipCacheTest, LookUpsByMailboxEqualTheDatabaseThroughChangesOfAddress)
{
    const QString tooLong = QString(300, QChar(0x0F73)) + QStringLiteral("@x.org");
    std::vector<Read> reads;
    for (const char* address : {"ann@x.org", "ANN@X.ORG", "\xef\xbd\x81nn@x.org", "bob@b\xc3\xbc" "cher.org",
                                "bob@xn--bcher-kva.org", "shared@x.org", "cid@x.org", "", "nobody@x.org"}) {
        reads.push_back(read(QStringLiteral("mailbox of %1").arg(QString::fromUtf8(address)), [address](Storage& s) {
            return s.userDao()->selectUserByEmailAddress(QString::fromUtf8(address));
        }));
    }
    reads.push_back(read("mailbox of the long address",
                         [tooLong](Storage& s) { return s.userDao()->selectUserByEmailAddress(tooLong); }));

    UserDao* users = m_cache->userDao();
    users->insertOrReplaceUser(userWithAddress(1, "ann", "Ann@x.org"));
    users->insertOrReplaceUser(userWithAddress(2, "bob", QString::fromUtf8("Bob@B\xc3\xbc" "cher.org")));
    users->insertOrReplaceUser(userWithAddress(3, "cid", "shared@x.org"));
    users->insertOrReplaceUser(userWithAddress(4, "dee", "SHARED@x.org"));
    users->insertOrReplaceUser(userWithAddress(5, "eve", tooLong));
    users->insertOrReplaceUser(makeUser(6, "fay"));
    expectSameReads(*m_cache, *m_bare, reads);
    EXPECT_EQ(users->selectUserByEmailAddress("ann@X.org").userId(), 1);
    EXPECT_EQ(users->selectUserByEmailAddress("shared@x.org").userId(), 3);
    EXPECT_TRUE(users->selectUserByEmailAddress(tooLong).isNull());
    EXPECT_EQ(users->selectUserByUserId(5).properties().firstEmailAddress(), tooLong);

    // Changes of address, of the name alone, and deletions.
    users->insertOrReplaceUser(userWithAddress(3, "cid", "cid@x.org", 2000));
    users->insertOrReplaceUser(userWithAddress(1, "anne", "Ann@x.org", 2000));
    users->insertOrReplaceUser(userWithAddress(5, "eve", "shared@x.org", 2000));
    users->deleteUserByUserId(6);
    expectSameReads(*m_cache, *m_bare, reads);
    EXPECT_EQ(users->selectUserByEmailAddress("shared@x.org").userId(), 4);
    EXPECT_EQ(users->selectUserByEmailAddress("ann@x.org").userName(), QStringLiteral("anne"));
    users->deleteUserByUserId(4);
    EXPECT_EQ(users->selectUserByEmailAddress("shared@x.org").userId(), 5);
    expectSameReads(*m_cache, *m_bare, reads);

    m_cache->clear();
    expectSameReads(*m_cache, *m_bare, reads);
}

TEST_F(UserRoomAndMembershipCacheTest, AdministratorsEqualTheDatabaseThroughChangesOfTheFlagCreationsAndDeletions)
{
    const std::vector<Read> reads{
        read("admins", [](Storage& s) { return s.userDao()->selectUsersByIsAdmin(true); }),
        read("non-admins", [](Storage& s) { return s.userDao()->selectUsersByIsAdmin(false); }),
    };
    struct Step {
        const char* what;
        std::function<void(UserDao*)> change;
        QList<qint64> adminIds;
    };
    const std::vector<Step> steps{
        {"population", [](UserDao*) {}, {1}},
        {"an administrator created", [](UserDao* u) { u->insertOrReplaceUser(makeUser(7, "gus", true)); }, {1, 7}},
        {"a user promoted", [](UserDao* u) { u->insertOrReplaceUser(makeUser(4, "dee", true, 2000)); }, {1, 4, 7}},
        {"an administrator renamed", [](UserDao* u) { u->insertOrReplaceUser(makeUser(1, "annie", true, 2000)); },
         {1, 4, 7}},
        {"an administrator demoted", [](UserDao* u) { u->insertOrReplaceUser(makeUser(7, "gus", false, 2000)); },
         {1, 4}},
        {"an administrator deleted", [](UserDao* u) { u->deleteUserByUserId(4); }, {1}},
        {"a demoted one deleted", [](UserDao* u) { u->deleteUserByUserId(7); }, {1}},
        {"the deleted id created again as an administrator",
         [](UserDao* u) { u->insertOrReplaceUser(makeUser(4, "di", true, 3000)); }, {1, 4}},
        {"a user created", [](UserDao* u) { u->insertOrReplaceUser(makeUser(8, "hal")); }, {1, 4}},
    };
    createPopulation();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(m_cache->userDao());
        expectSameReads(*m_cache, *m_bare, reads);
        const UserSet admins = m_cache->userDao()->selectUsersByIsAdmin(true);
        EXPECT_EQ(admins.userIds().values(), step.adminIds);
        for (const User& admin : admins.users())
            EXPECT_EQ(admin.toString(), m_cache->userDao()->selectUserByUserId(admin.userId()).toString());
    }
    m_cache->clear();
    expectSameReads(*m_cache, *m_bare, reads);
}
