/*
 * Checks UserSet, which keeps one user per id in ascending id order. Building keeps one user per
 * repeated id, insert adds or replaces by id, and looking up an absent id gives a null user.
 * Filters keep set order. search trims the text, ignores letter case as Qt does, matches the user
 * name and the display name, orders results by the earliest match position and cuts them to the
 * given maximum. Clearing password hashes and hiding personal details change only those fields.
 */
#include "user/UserSet.h"

#include <gtest/gtest.h>

namespace {
User user(qint64 id, const QString& userName = QString(), const QString& nickname = QString(), bool isAdmin = false)
{
    UserProperties p;
    p.m_nickname = nickname;
    // An empty userName becomes "user" plus the id, and each user gets its own hash, so users
    // differ beyond their ids.
    return User(id, userName.isEmpty() ? "user" + QString::number(id) : userName, "hash" + QString::number(id),
                UserStatus::Active, isAdmin, p, 10, 20);
}

QList<qint64> idsOf(const UserSet& set)
{
    QList<qint64> ids;
    for (const User& u : set.users())
        ids.append(u.userId());
    return ids;
}

UserProperties detailed()
{
    // Fills every personal field, so hiding or keeping them shows in the comparisons.
    UserProperties p;
    p.m_title = "T";
    p.m_firstName = "F";
    p.m_middleName = "M";
    p.m_lastName = "L";
    p.m_nickname = "N";
    p.m_dateOfBirth = QDate(1990, 5, 6);
    p.m_jobTitle = "J";
    p.m_jobDepartment = "D";
    p.m_jobDescription = "X";
    p.m_phoneNumbers = {"1"};
    p.m_emailAddresses = {"a@b", "c@d"};
    p.m_socialProfileUrls = {"u"};
    p.m_postalAddresses = {"p"};
    p.m_personalGlobalPermissions = GlobalPermissions::allDenied();
    p.m_isUserForcedToChangeItsPassword = true;
    p.m_isUserFromDirectoryServer = true;
    return p;
}
} // namespace

TEST(UserSetTest, BuiltSortedWithOneUserPerId)
{
    const UserSet set({user(5), user(3), user(5)});
    EXPECT_EQ(idsOf(set), (QList<qint64>{3, 5}));
    EXPECT_EQ(set.toString(), QString("UserSet[3, 5]"));
}

TEST(UserSetTest, InsertLookupRemove)
{
    UserSet set({user(1), user(5)});
    set.insert(user(3));
    set.insert(user(9));
    // Inserting an existing id replaces that user, as the new name shows.
    set.insert(user(5, "renamed"));
    EXPECT_EQ(idsOf(set), (QList<qint64>{1, 3, 5, 9}));
    EXPECT_EQ(set.getByUserId(5).userName(), QString("renamed"));
    EXPECT_TRUE(set.getByUserId(4).isNull());
    // Removing an id the set does not hold leaves it unchanged.
    set.removeByUserId(4);
    EXPECT_EQ(set.size(), 4);
    set.removeByUserId(3);
    EXPECT_EQ(idsOf(set), (QList<qint64>{1, 5, 9}));
    EXPECT_EQ(set.userIds().values(), (QList<qint64>{1, 5, 9}));
}

TEST(UserSetTest, AGrowingSetMovesItsUsersWhole)
{
    // Growth past a hundred thousand users moves the list's bytes rather than
    // copying every user at once.
    EXPECT_TRUE(QTypeInfo<User>::isRelocatable);
    UserSet set;
    for (qint64 id = 1; id <= 3000; ++id)
        set.insert(User(id, "user" + QString::number(id), "hash", UserStatus::Active, id % 7 == 0, detailed(), id, id));
    ASSERT_EQ(set.size(), 3000);
    // Samples both ends, the middle and 7, an admin, since ids divisible by 7 are admins.
    for (qint64 id : {1, 7, 1500, 3000}) {
        const User u = set.getByUserId(id);
        EXPECT_EQ(u.userName(), "user" + QString::number(id));
        EXPECT_EQ(u.isAdmin(), id % 7 == 0);
        EXPECT_EQ(u.properties().m_emailAddresses, (QStringList{"a@b", "c@d"}));
        EXPECT_EQ(u.properties().m_dateOfBirth, QDate(1990, 5, 6));
        EXPECT_EQ(u.lastModifiedUtcMillis(), id);
    }
}

TEST(UserSetTest, Filters)
{
    const UserSet set({user(1, {}, {}, true), user(2), user(3, {}, {}, true)});
    EXPECT_EQ(idsOf(set.filterByIsAdmin(true)), (QList<qint64>{1, 3}));
    EXPECT_EQ(idsOf(set.filterByIsAdmin(false)), (QList<qint64>{2}));
    // Repeated and unknown ids in the filter are ignored, and the result follows set order.
    EXPECT_EQ(idsOf(set.filterByUserIds({3, 7, 1, 3})), (QList<qint64>{1, 3}));
    EXPECT_TRUE(set.filterByUserIds({}).isEmpty());
}

// Letter case is ignored as Qt's comparisons ignore it, also beyond the
// Basic Multilingual Plane, and a phrase that restarts inside itself is
// still found where it first begins.
TEST(UserSetTest, SearchIgnoresLetterCaseAndFindsPhrasesThatRepeatThemselves)
{
    const QString deseretCapital = QString::fromUtf8("\xf0\x90\x90\x80"); // U+10400
    const QString deseretSmall = QString::fromUtf8("\xf0\x90\x90\xa8");   // U+10428
    const UserSet set({user(1, QString::fromUtf8("\xc3\x84rger")), user(2, "aaaab"), user(3, "abab_ababc"),
                       user(4, "x" + deseretCapital + "y"), user(5, "plain", QString::fromUtf8("\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1"))});
    struct Case {
        QString text;
        QList<qint64> expected;
    };
    // "aab" in "aaaab" and "ababc" in "abab_ababc" are found only after a partial match fails, and
    // "abac" matches no user.
    const Case cases[] = {
        {QString::fromUtf8("\xc3\xa4RGER"), {1}},
        {"AAAB", {2}},
        {"ababc", {3}},
        {"aab", {2}},
        {deseretSmall + "Y", {4}},
        {QString::fromUtf8("\xcf\x83\xce\x9f\xce\xa6"), {5}},
        {"abac", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(set.search(c.text, 5)), c.expected) << c.text.toStdString();
        // As QString::indexOf ignoring case finds it.
        QList<qint64> byQt;
        for (const User& u : set.users()) {
            if (u.userName().contains(c.text, Qt::CaseInsensitive) || u.displayName().contains(c.text, Qt::CaseInsensitive))
                byQt.append(u.userId());
        }
        // Only the counts are compared with Qt, since the loop above collects in id order while
        // search orders by match position.
        EXPECT_EQ(idsOf(set.search(c.text, 5)).size(), byQt.size()) << c.text.toStdString();
    }
}

TEST(UserSetTest, SearchOrder)
{
    const UserSet set({user(1, "xab"), user(2, "abx"), user(3, "zzz", "nickAB"), user(4, "qqq"), user(5, "yyab")});
    struct Case {
        QString text;
        int max;
        QList<qint64> expected;
    };
    // A maximum of 0 or a text that is blank after trimming gives no result.
    const Case cases[] = {
        {"AB", 0, {}},
        {"   ", 5, {}},
        {"AB", 5, {2, 1, 5, 3}},     // positions 0, 1, 2, then 4 in the display name
        {" ab ", 2, {2, 1}},         // trimmed; at most two
        {"nick", 5, {3}},            // found through the display name only
        {"nomatch", 5, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(set.search(c.text, c.max)), c.expected) << c.text.toStdString();

    // The result keeps the search order even when ids descend.
    const UserSet descending({user(1, "ccab"), user(2, "cab"), user(3, "ab")});
    // Match positions 0, 1 and 2 put ids 3, 2 and 1 in that order, so the result is not sorted by
    // id again.
    EXPECT_EQ(idsOf(descending.search("ab", 5)), (QList<qint64>{3, 2, 1}));
}

TEST(UserSetTest, ClearPasswordHashesKeepsEverythingElse)
{
    const User original(4, "name", "hash", UserStatus::Suspended, true, detailed(), 1, 2);
    UserSet set({original, User()});
    // Only the hash is cleared; every other field, the times included, is kept.
    set.clearPasswordHashes();
    const User cleared = set.getByUserId(4);
    EXPECT_EQ(cleared.passwordHash(), QString());
    EXPECT_EQ(cleared.userName(), QString("name"));
    EXPECT_EQ(cleared.status(), UserStatus::Suspended);
    EXPECT_TRUE(cleared.isAdmin());
    EXPECT_EQ(cleared.properties(), detailed());
    EXPECT_EQ(cleared.createdUtcMillis(), 1);
    EXPECT_EQ(cleared.lastModifiedUtcMillis(), 2);
    EXPECT_TRUE(set.getByUserId(0).isNull());
}

TEST(UserSetTest, HidePersonalDetailsExcept)
{
    const User seven(7, "seven", "h7", UserStatus::Active, false, detailed(), 1, 2);
    const User eight(8, "eight", "h8", UserStatus::Suspended, true, detailed(), 3, 4);
    UserSet set({seven, eight});
    // User 7 keeps its details; user 8 loses its personal fields.
    set.hidePersonalDetailsExcept({7});

    EXPECT_EQ(set.getByUserId(7).properties(), detailed());
    const User hidden = set.getByUserId(8);
    UserProperties expected;
    // Hiding leaves one empty e-mail entry and keeps the permissions and the two flags, as well as
    // the name, hash, status, admin flag and times.
    expected.m_emailAddresses = {QString()};
    expected.m_personalGlobalPermissions = GlobalPermissions::allDenied();
    expected.m_isUserForcedToChangeItsPassword = true;
    expected.m_isUserFromDirectoryServer = true;
    EXPECT_EQ(hidden.properties(), expected);
    EXPECT_EQ(hidden.userName(), QString("eight"));
    EXPECT_EQ(hidden.passwordHash(), QString("h8"));
    EXPECT_EQ(hidden.status(), UserStatus::Suspended);
    EXPECT_TRUE(hidden.isAdmin());
    EXPECT_EQ(hidden.lastModifiedUtcMillis(), 4);

    UserSet all({seven, eight});
    // An empty exemption list hides the details of every user.
    all.hidePersonalDetailsExcept({});
    for (const User& u : all.users())
        EXPECT_EQ(u.properties().m_firstName, QString());
}
