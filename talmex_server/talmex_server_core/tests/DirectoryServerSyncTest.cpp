/*
 * Runs DirectoryServerSynchronizer against a real slapd and checks the users, pictures, statuses,
 * log lines and engine events each run leaves. Tests change entries with LDIF, call
 * runSynchronization, which starts a run and waits until the synchroniser has no
 * DirectoryServerSession child left, and then read the engine. Suspensions made for leaving the
 * directory are tracked with DirectoryDepartedUser and DirectorySuspendedUser records, so a
 * returning entry undoes only what the synchroniser did and leaves an administrator's changes
 * standing. Several tests set the slice time to zero or shorten the period so that one run spans
 * many event-loop passes.
 */
#include "DirectoryFixture.h"

#include "LdapClient.h"
#include "LdapSearchResults.h"
#include "directory/DirectoryServerSession.h"
#include "directory/DirectoryServerSynchronizer.h"
#include "directory/DirectoryServerUserSynchronizerUtil.h"
#include "engine/LocalDataItemEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "local_data/LocalDataItem.h"
#include "local_data/LocalDataItemDataType.h"
#include "misc/DataLayerException.h"
#include "user/User.h"
#include "user/UserPicture.h"
#include "user/UserSet.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <sqlite3.h>

namespace {

// Two different photos, so a replaced picture can be told from the first one.
const QByteArray kAlicePhoto = QByteArray::fromHex("ffd8ffe000104a46494600") + QByteArray("alice");
const QByteArray kAlicePhoto2 = QByteArray::fromHex("ffd8ffe000104a46494600") + QByteArray("alice, later");

// Alice carries every mapped attribute, two phone numbers, a photo and a second object class; Bob
// has only the required attributes and a uid with a capital letter.
QString people()
{
    return QStringLiteral(R"(dn: uid=alice,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
objectClass: talmexTestPerson
uid: alice
cn: Alice Smith
givenName: Alice
initials: Q
sn: Smith
displayName: Ali
title: Engineer
department: Research
telephoneNumber: +1 555 0100
telephoneNumber: +1 555 0101
mail: alice@example.org
street: 1 Main Street
employeeNumber: 19800314
thumbnailPhoto:: %1
userPassword: alice-pw

dn: uid=Bob,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: Bob
cn: Bob Jones
sn: Jones

)")
        .arg(QString::fromLatin1(kAlicePhoto.toBase64()));
}

class DirectoryServerSyncTest : public DirectoryFixture {
protected:
    // Every test starts from the two people above, with options pointing at this slapd.
    void SetUp() override { startDirectory(people()); }

    // Starts a run and waits until its session is gone, whatever the outcome.
    void runSynchronization()
    {
        // Created on first use with the engine as parent, so deleting the engine deletes it too.
        if (!m_synchronizer)
            m_synchronizer = new DirectoryServerSynchronizer(m_engine, m_engine);
        // Both this run and a start-up run of a new synchroniser end in the wait below.
        m_synchronizer->synchronize();
        waitForRunsToEnd();
    }

    void waitForRunsToEnd()
    {
        // The start-up run of a fresh synchroniser comes on the first tick.
        test_support::waitUntil([] { return false; }, 120);
        // Closed sessions are deleted later; deliver those deletions here.
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                // Closed sessions go through deferred deletion, which a plain wait may not
                // deliver; sending those events makes findChildren see them gone.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return m_synchronizer->findChildren<DirectoryServerSession*>().isEmpty();
            },
            10000));
    }

    DirectoryServerSynchronizer* m_synchronizer = nullptr;
};

TEST_F(DirectoryServerSyncTest, SessionBindsAndLogsEachStep)
{
    // The same bind is tried over plain LDAP and over LDAPS; setOptions picks the matching slapd
    // port.
    for (bool ssl : {false, true}) {
        setOptions(true, QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword),
                   QStringLiteral("ou=people,dc=example,dc=org"), QStringLiteral("uid"), ssl);
        test_support::LogCapture log;
        DirectoryServerSession session(m_engine, QString::fromLatin1(SlapdServer::kAdminDn),
                                       QString::fromLatin1(SlapdServer::kAdminPassword), nullptr);
        // Nothing has been searched yet, so no attributes are held.
        EXPECT_TRUE(session.userAttributes().isEmpty());
        // The session starts disconnected and binds by itself on the event loop.
        EXPECT_EQ(session.ldapClient()->state(), LdapClient::Disconnected);
        ASSERT_TRUE(test_support::waitUntil([&] { return session.ldapClient()->state() == LdapClient::Bound; }));
        EXPECT_TRUE(log.contains(QStringLiteral("Directory Server binding, DN: cn=admin,dc=example,dc=org")));
        EXPECT_TRUE(log.contains(QStringLiteral("Directory Server binding success, DN: cn=admin,dc=example,dc=org")));
    }
}

TEST_F(DirectoryServerSyncTest, SessionWithWrongPasswordIsRefused)
{
    test_support::LogCapture log;
    DirectoryServerSession session(m_engine, QString::fromLatin1(SlapdServer::kAdminDn), QStringLiteral("wrong"),
                                   nullptr);
    // A wrong password ends in BindRefused, not in a connection failure.
    ASSERT_TRUE(test_support::waitUntil([&] { return session.ldapClient()->state() == LdapClient::BindRefused; }));
    EXPECT_TRUE(log.contains(QStringLiteral("Directory Server binding failure, DN: cn=admin,dc=example,dc=org")));
}

TEST_F(DirectoryServerSyncTest, SessionToAClosedPortFails)
{
    // With slapd stopped, the connection itself fails before any bind.
    m_slapd.stop();
    test_support::LogCapture log;
    DirectoryServerSession session(m_engine, QStringLiteral("cn=x"), QStringLiteral("y"), nullptr);
    ASSERT_TRUE(
        test_support::waitUntil([&] { return session.ldapClient()->state() == LdapClient::ConnectionFailed; }));
    EXPECT_TRUE(log.contains(QStringLiteral("Directory Server communication failure, DN: cn=x")));
}

TEST_F(DirectoryServerSyncTest, CreatesUsersWithMappedFieldsAndPhoto)
{
    // OpenLDAP knows streetAddress only as an alias and answers with the
    // type's first name, street; the date of birth is mapped as well.
    setOptions(true, QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword),
               QStringLiteral("ou=people,dc=example,dc=org"), QStringLiteral("uid"), false,
               mappingWith({{UserPropertyKey::PostalAddresses, QStringLiteral("street")},
                            {UserPropertyKey::DateOfBirth, QStringLiteral("employeeNumber")}}));
    takeEvents();
    runSynchronization();

    const User alice = userNamed(QStringLiteral("alice"));
    ASSERT_FALSE(alice.isNull());
    EXPECT_EQ(alice.status(), UserStatus::Active);
    EXPECT_FALSE(alice.isAdmin());
    // The local hash has 40 characters and is not the hash of the directory's userPassword.
    EXPECT_EQ(alice.passwordHash().size(), 40);
    EXPECT_NE(alice.passwordHash(), User::hashPassword(QStringLiteral("alice-pw")));
    const UserProperties& p = alice.properties();
    EXPECT_TRUE(p.m_isUserFromDirectoryServer);
    EXPECT_EQ(p.m_firstName, QStringLiteral("Alice"));
    EXPECT_EQ(p.m_middleName, QStringLiteral("Q"));
    EXPECT_EQ(p.m_lastName, QStringLiteral("Smith"));
    EXPECT_EQ(p.m_nickname, QStringLiteral("Ali"));
    EXPECT_EQ(p.m_jobTitle, QStringLiteral("Engineer"));
    EXPECT_EQ(p.m_jobDepartment, QStringLiteral("Research"));
    EXPECT_EQ(p.m_phoneNumbers, (QStringList{QStringLiteral("+1 555 0100"), QStringLiteral("+1 555 0101")}));
    EXPECT_EQ(p.m_emailAddresses, QStringList{QStringLiteral("alice@example.org")});
    EXPECT_EQ(p.m_postalAddresses, QStringList{QStringLiteral("1 Main Street")});
    // The employeeNumber value 19800314 is read as year 1980, month 3, day 14.
    EXPECT_EQ(p.m_dateOfBirth, QDate(1980, 3, 14));
    EXPECT_EQ(m_engine->userPictureEngine()->getUserPictureByUserId(alice.userId()).imageData(), kAlicePhoto);

    // The directory's "Bob" is the local "bob"; he has no picture, so none
    // is deleted.
    const User bob = userNamed(QStringLiteral("bob"));
    ASSERT_FALSE(bob.isNull());
    EXPECT_EQ(bob.properties().m_lastName, QStringLiteral("Jones"));
    // Bob has no mail attribute, and his address list holds one empty string.
    EXPECT_EQ(bob.properties().m_emailAddresses, QStringList{QString()});
    const QStringList events = takeEvents();
    // Two users created and one picture written; Bob has no photo, so no picture deletion is
    // raised.
    EXPECT_EQ(events.filter(QStringLiteral("UserCreated")).size(), 2);
    EXPECT_EQ(events.filter(QStringLiteral("UserPictureChanged")).size(), 1);
    EXPECT_TRUE(events.filter(QStringLiteral("UserPictureDeleted")).isEmpty());

    // A second run with the same data writes nothing.
    runSynchronization();
    // Unchanged entries raise no events at all.
    EXPECT_EQ(takeEvents(), QStringList());
}

TEST_F(DirectoryServerSyncTest, UpdatesChangedEntriesAndSuspendsDepartedUsers)
{
    runSynchronization();
    const User alice = userNamed(QStringLiteral("alice"));
    const User bob = userNamed(QStringLiteral("bob"));
    ASSERT_FALSE(bob.isNull());
    takeEvents();

    // Alice loses her phone numbers and gets the second photo; Bob's entry is deleted.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=alice,ou=people,dc=example,dc=org\n"
                                              "changetype: modify\n"
                                              "delete: telephoneNumber\n"
                                              "-\n"
                                              "replace: thumbnailPhoto\n"
                                              "thumbnailPhoto:: %1\n\n"
                                              "dn: uid=Bob,ou=people,dc=example,dc=org\n"
                                              "changetype: delete\n")
                                   .arg(QString::fromLatin1(kAlicePhoto2.toBase64()))))
        << m_slapd.errorText().toStdString();
    test_support::LogCapture log;
    runSynchronization();

    const User newAlice = userNamed(QStringLiteral("alice"));
    EXPECT_TRUE(newAlice.properties().m_phoneNumbers.isEmpty());
    EXPECT_EQ(newAlice.properties().m_firstName, QStringLiteral("Alice"));
    // An update keeps the local password hash.
    EXPECT_EQ(newAlice.passwordHash(), alice.passwordHash());
    EXPECT_EQ(m_engine->userPictureEngine()->getUserPictureByUserId(alice.userId()).imageData(), kAlicePhoto2);

    const User newBob = userNamed(QStringLiteral("bob"));
    // A departed user is suspended, not deleted, and keeps its directory flag and fields.
    EXPECT_EQ(newBob.status(), UserStatus::Suspended);
    // Still the directory's: its password is the directory's to judge.
    EXPECT_TRUE(newBob.properties().m_isUserFromDirectoryServer);
    EXPECT_EQ(newBob.properties().m_lastName, QStringLiteral("Jones"));
    EXPECT_TRUE(log.contains(QStringLiteral("Suspending User due to not being in Directory Server, userName: bob")));

    // Suspended once: the next run leaves him alone.
    log.clear();
    takeEvents();
    // A second run after the suspension neither logs nor writes anything.
    runSynchronization();
    EXPECT_FALSE(log.contains(QStringLiteral("Suspending User")));
    EXPECT_EQ(takeEvents(), QStringList());
}

TEST_F(DirectoryServerSyncTest, AnswerWithAContinuationReferenceSuspendsNobody)
{
    runSynchronization();
    ASSERT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Active);
    // Bob leaves, and part of ou=people now lies on another server: slapd
    // answers the search with success and a continuation reference.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\n"
                                              "changetype: delete\n\n"
                                              "dn: ou=elsewhere,ou=people,dc=example,dc=org\n"
                                              "changetype: add\n"
                                              "objectClass: referral\n"
                                              "objectClass: extensibleObject\n"
                                              "ou: elsewhere\n"
                                              "ref: ldap://other.example.org/ou=elsewhere,dc=example,dc=org\n"
                                              "\n"
                                              "dn: uid=alice,ou=people,dc=example,dc=org\n"
                                              "changetype: modify\n"
                                              "replace: sn\n"
                                              "sn: Jones\n")))
        << m_slapd.errorText().toStdString();
    test_support::LogCapture log;
    runSynchronization();
    // The run logs how many continuation references the answer held and the first one's target.
    EXPECT_TRUE(log.contains(QStringLiteral("Directory Server search answer incomplete, continuation references: 1 "
                                            "(first: ldap://other.example.org/")));
    EXPECT_FALSE(log.contains(QStringLiteral("Suspending User")));
    const User bob = userNamed(QStringLiteral("bob"));
    EXPECT_EQ(bob.status(), UserStatus::Active);
    EXPECT_TRUE(bob.properties().m_isUserFromDirectoryServer);
    // The entries the answer holds are still brought up to date.
    EXPECT_EQ(userNamed(QStringLiteral("alice")).properties().m_lastName, QStringLiteral("Jones"));

    // A complete answer again: bob is suspended.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: ou=elsewhere,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    runSynchronization();
    EXPECT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Suspended);
}

TEST_F(DirectoryServerSyncTest, UserSuspendedForBeingGoneIsReactivatedWhenFoundAgain)
{
    runSynchronization();
    const User alice = userNamed(QStringLiteral("alice"));
    // An administrator suspends alice; then both leave the directory.
    m_engine->userEngine()->updateUser(User(alice.userId(), alice.userName(), alice.passwordHash(),
                                            UserStatus::Suspended, alice.isAdmin(), alice.properties(),
                                            alice.createdUtcMillis(), alice.lastModifiedUtcMillis()));
    const QString bothLdif = people();
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: delete\n\n"
                                              "dn: uid=alice,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    // Alice is already suspended, so only Bob is suspended by the synchroniser.
    runSynchronization();
    ASSERT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Suspended);
    ASSERT_TRUE(userNamed(QStringLiteral("bob")).properties().m_isUserFromDirectoryServer);

    // Both come back (a directory that lost them for a while).
    QString readd = bothLdif;
    // Every entry of the people LDIF begins with the inetOrgPerson line, so inserting changetype:
    // add before it turns both entries into additions.
    readd.replace(QStringLiteral("objectClass: inetOrgPerson"), QStringLiteral("changetype: add\nobjectClass: inetOrgPerson"));
    ASSERT_TRUE(m_slapd.modify(readd)) << m_slapd.errorText().toStdString();
    test_support::LogCapture log;
    runSynchronization();
    const User bob = userNamed(QStringLiteral("bob"));
    EXPECT_EQ(bob.status(), UserStatus::Active);
    EXPECT_TRUE(bob.properties().m_isUserFromDirectoryServer);
    // Bob's suspension was the synchroniser's own, so his return makes him active again.
    EXPECT_TRUE(log.contains(QStringLiteral("Reactivating User found again in Directory Server, userName: bob")));
    // The administrator's suspension stands.
    EXPECT_EQ(userNamed(QStringLiteral("alice")).status(), UserStatus::Suspended);
    EXPECT_FALSE(log.contains(QStringLiteral("userName: alice")));

    // Gone again and back again: the same once more, nothing left over.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    runSynchronization();
    ASSERT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Suspended);
    // An administrator reactivates bob by hand meanwhile and suspends him
    // again: that suspension is the administrator's and stands.
    const User suspended = userNamed(QStringLiteral("bob"));
    // The administrator first reactivates and then suspends Bob, with a run after each, so the
    // last suspension is the administrator's.
    for (UserStatus status : {UserStatus::Active, UserStatus::Suspended}) {
        m_engine->userEngine()->updateUser(User(suspended.userId(), suspended.userName(), suspended.passwordHash(), status,
                                                suspended.isAdmin(), suspended.properties(),
                                                suspended.createdUtcMillis(), suspended.lastModifiedUtcMillis()));
        runSynchronization();
    }
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: add\n"
                                              "objectClass: inetOrgPerson\nuid: Bob\ncn: Bob Jones\nsn: Jones\n")));
    // Bob returns, but the standing suspension is not the synchroniser's, so he stays suspended.
    runSynchronization();
    EXPECT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Suspended);
}

// A departed user an administrator made active again stays so, and stays
// the directory's: no run suspends it again or hands it to its old password.
TEST_F(DirectoryServerSyncTest, ADepartedUserMadeActiveAgainIsNotSuspendedAgain)
{
    runSynchronization();
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    runSynchronization();
    const User suspended = userNamed(QStringLiteral("bob"));
    ASSERT_EQ(suspended.status(), UserStatus::Suspended);
    // The raised modification time marks this reactivation as a later change than the suspension.
    m_engine->userEngine()->updateUser(User(suspended.userId(), suspended.userName(), suspended.passwordHash(),
                                            UserStatus::Active, suspended.isAdmin(), suspended.properties(),
                                            suspended.createdUtcMillis(), suspended.lastModifiedUtcMillis() + 1));
    test_support::LogCapture log;
    // Two runs with Bob still absent: neither suspends him again.
    for (int run = 0; run < 2; ++run)
        runSynchronization();
    EXPECT_FALSE(log.contains(QStringLiteral("Suspending User")));
    const User bob = userNamed(QStringLiteral("bob"));
    EXPECT_EQ(bob.status(), UserStatus::Active);
    EXPECT_TRUE(bob.properties().m_isUserFromDirectoryServer);

    // Back in the directory and gone once more: a departure of its own.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: add\n"
                                              "objectClass: inetOrgPerson\nuid: Bob\ncn: Bob Jones\nsn: Jones\n")));
    // Bob's return and second departure count as a new departure, which suspends him.
    runSynchronization();
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    runSynchronization();
    EXPECT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Suspended);
}

// Older versions took a user they suspended for leaving from the directory
// and recorded it: such a user goes back to the directory, and comes back
// active with its entry. A user taken from the directory without a record
// cannot be told from a local account and is left as it is.
TEST_F(DirectoryServerSyncTest, UsersOlderVersionsSuspendedForLeavingGoBackToTheDirectory)
{
    runSynchronization();
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    UserEngine* userEngine = m_engine->userEngine();
    const User bob = userNamed(QStringLiteral("bob"));
    UserProperties local = bob.properties();
    // Bob becomes a local account, suspended, with a DirectorySuspendedUser record keyed by his id
    // as decimal text.
    local.m_isUserFromDirectoryServer = false;
    userEngine->updateUser(User(bob.userId(), bob.userName(), bob.passwordHash(), UserStatus::Suspended, bob.isAdmin(),
                                local, bob.createdUtcMillis(), bob.lastModifiedUtcMillis()));
    m_engine->localDataItemEngine()->createLocalDataItem(LocalDataItemDataType::DirectorySuspendedUser,
                                                         QByteArray::number(bob.userId()));
    const qint64 carolId = userEngine->nextUserId();
    // Carol is suspended without a record and cannot be told from any other local account.
    userEngine->createUser(User(carolId, QStringLiteral("carol"), User::hashPassword(QStringLiteral("carol-pw")),
                                UserStatus::Suspended, false, UserProperties(), 1, 1));

    // A new process: its synchroniser adopts them before its first run.
    delete m_synchronizer;
    m_synchronizer = nullptr;
    runSynchronization();
    EXPECT_TRUE(userNamed(QStringLiteral("bob")).properties().m_isUserFromDirectoryServer);
    EXPECT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Suspended);
    EXPECT_FALSE(userNamed(QStringLiteral("carol")).properties().m_isUserFromDirectoryServer);
    // Carol's modification time of 1 shows no run wrote to her.
    EXPECT_EQ(userNamed(QStringLiteral("carol")).lastModifiedUtcMillis(), 1);

    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: add\n"
                                              "objectClass: inetOrgPerson\nuid: Bob\ncn: Bob Jones\nsn: Jones\n")));
    runSynchronization();
    // The adopted Bob is back in the directory, so he is made active again.
    EXPECT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Active);
    EXPECT_TRUE(userNamed(QStringLiteral("bob")).properties().m_isUserFromDirectoryServer);
}

// A local account that has an entry's name (an administrator made on the
// command line, say) is not the directory's: no run writes into it.
TEST_F(DirectoryServerSyncTest, ALocalAccountOfAnEntrysNameIsLeftAsItIs)
{
    const qint64 userId = m_engine->userEngine()->nextUserId();
    // A local administrator named like the directory's alice, made before any run.
    const User local(userId, QStringLiteral("alice"), User::hashPassword(QStringLiteral("local-pw")), UserStatus::Active,
                     true, UserProperties(), 1, 1);
    m_engine->userEngine()->createUser(local);
    test_support::LogCapture log;
    runSynchronization();
    const User after = userNamed(QStringLiteral("alice"));
    EXPECT_EQ(after.userId(), userId);
    EXPECT_EQ(after.passwordHash(), local.passwordHash());
    // Neither properties, password hash nor modification time change, and no picture is written.
    EXPECT_EQ(after.properties(), UserProperties());
    EXPECT_EQ(after.lastModifiedUtcMillis(), 1);
    EXPECT_TRUE(m_engine->userPictureEngine()->getUserPictureByUserId(userId).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Directory Server user not synchronized: the local account \"alice\" is "
                                            "not from the Directory Server")));
    // The other entries are written as ever.
    EXPECT_TRUE(userNamed(QStringLiteral("bob")).properties().m_isUserFromDirectoryServer);
}

TEST_F(DirectoryServerSyncTest, UserBeingDeletedIsNotSuspended)
{
    runSynchronization();
    const User bob = userNamed(QStringLiteral("bob"));
    ASSERT_FALSE(bob.isNull());
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: delete\n")));
    // An administrator deletes bob; a run ends before the deferred deletion.
    m_engine->userEngine()->updateUser(User(bob.userId(), bob.userName(), bob.passwordHash(),
                                            UserStatus::DeletionInProgress, bob.isAdmin(), bob.properties(),
                                            bob.createdUtcMillis(), bob.lastModifiedUtcMillis()));
    test_support::LogCapture log;
    runSynchronization();
    EXPECT_FALSE(log.contains(QStringLiteral("Suspending User")));
    const User during = userNamed(QStringLiteral("bob"));
    // The user may already be gone when this check runs, or still be in deletion; either way it
    // was not suspended.
    EXPECT_TRUE(during.isNull() || during.status() == UserStatus::DeletionInProgress);
    // The deferred deletion then removes the user within five seconds.
    EXPECT_TRUE(test_support::waitUntil([&] { return userNamed(QStringLiteral("bob")).isNull(); }, 5000));
}

TEST_F(DirectoryServerSyncTest, PictureRemovedFromTheDirectoryIsDeletedOnce)
{
    runSynchronization();
    const qint64 aliceId = userNamed(QStringLiteral("alice")).userId();
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=alice,ou=people,dc=example,dc=org\n"
                                              "changetype: modify\n"
                                              "delete: thumbnailPhoto\n")));
    takeEvents();
    runSynchronization();
    EXPECT_TRUE(m_engine->userPictureEngine()->getUserPictureByUserId(aliceId).isNull());
    // One picture deletion, with Alice's id, and no other event.
    EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("UserPictureDeletedEngineEvent %1").arg(aliceId)});
    // With the picture already gone, a second run raises no event.
    runSynchronization();
    EXPECT_EQ(takeEvents(), QStringList());
}

TEST_F(DirectoryServerSyncTest, TruncatedOrFailedSearchWritesNothing)
{
    runSynchronization();
    ASSERT_FALSE(userNamed(QStringLiteral("bob")).isNull());
    // Carol exists only in the directory; she must not be created by a failed run.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=carol,ou=people,dc=example,dc=org\n"
                                              "changetype: add\n"
                                              "objectClass: inetOrgPerson\n"
                                              "uid: carol\n"
                                              "cn: Carol\n"
                                              "sn: King\n")));
    takeEvents();

    struct Case {
        const char* name;
        QString adminDn, password, baseDn;
    };
    // Three ways a search gives no usable answer; in each the run must write nothing at all.
    const Case cases[] = {
        // The reader gets one entry and SizeLimitExceeded.
        {"size limit", QString::fromLatin1(SlapdServer::kReaderDn), QString::fromLatin1(SlapdServer::kReaderPassword),
         QStringLiteral("ou=people,dc=example,dc=org")},
        {"no such base", QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword),
         QStringLiteral("ou=nowhere,dc=example,dc=org")},
        {"refused bind", QString::fromLatin1(SlapdServer::kAdminDn), QStringLiteral("wrong"),
         QStringLiteral("ou=people,dc=example,dc=org")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOptions(true, c.adminDn, c.password, c.baseDn);
        takeEvents();
        test_support::LogCapture log;
        runSynchronization();
        EXPECT_EQ(takeEvents(), QStringList());
        EXPECT_TRUE(userNamed(QStringLiteral("carol")).isNull());
        // Nobody is suspended, though none of the failed searches returned Bob or Alice.
        EXPECT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Active);
        EXPECT_EQ(userNamed(QStringLiteral("alice")).status(), UserStatus::Active);
        // A refused bind never reaches the search, so no search failure is logged for it.
        if (std::string(c.name) != "refused bind") {
            EXPECT_TRUE(log.contains(QStringLiteral("Directory Server search failure")));
        }
    }
}

TEST_F(DirectoryServerSyncTest, UserNameAttributeUnderAnotherNameSuspendsNobody)
{
    runSynchronization();
    ASSERT_EQ(userNamed(QStringLiteral("alice")).status(), UserStatus::Active);
    // slapd answers a request for the alias userid with the attribute uid:
    // the entries come back, but none under the name the options give.
    setOptions(true, QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword),
               QStringLiteral("ou=people,dc=example,dc=org"), QStringLiteral("userid"));
    takeEvents();
    test_support::LogCapture log;
    runSynchronization();
    EXPECT_EQ(takeEvents(), QStringList());
    // The run reports the two entries without the named attribute and suspends nobody, since it
    // cannot tell who is missing.
    EXPECT_TRUE(log.contains(
        QStringLiteral("Directory Server entries without the user name attribute userid: 2, no User suspended")));
    for (const char* name : {"alice", "bob"}) {
        const User user = userNamed(QString::fromLatin1(name));
        EXPECT_EQ(user.status(), UserStatus::Active) << name;
        EXPECT_TRUE(user.properties().m_isUserFromDirectoryServer) << name;
    }
}

TEST_F(DirectoryServerSyncTest, AttributeNamesMatchWhateverTheirCase)
{
    setOptions(true, QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword),
               QStringLiteral("ou=people,dc=example,dc=org"), QStringLiteral("UID"), false,
               mappingWith({{UserPropertyKey::FirstName, QStringLiteral("GIVENNAME")}}));
    runSynchronization();
    EXPECT_EQ(userNamed(QStringLiteral("alice")).properties().m_firstName, QStringLiteral("Alice"));
    EXPECT_FALSE(userNamed(QStringLiteral("bob")).isNull());
}

TEST_F(DirectoryServerSyncTest, NamesDifferingOnlyInCaseGiveOneUser)
{
    // A second entry whose uid differs from alice only in case, outside ou=people.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=alice,dc=example,dc=org\n"
                                              "changetype: add\n"
                                              "objectClass: inetOrgPerson\n"
                                              "uid: ALICE\n"
                                              "cn: Other Alice\n"
                                              "sn: Other\n")));
    // The base is widened to dc=example,dc=org, so the search returns both alice entries.
    setOptions(true, QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword),
               QStringLiteral("dc=example,dc=org"));
    test_support::LogCapture log;
    runSynchronization();
    EXPECT_TRUE(log.contains(QStringLiteral("duplicate userName : alice")));
    QStringList aliceNames;
    const UserSet allUsers = m_engine->userEngine()->getAllUsers();
    for (const User& user : allUsers.users()) {
        if (user.userName().compare(QStringLiteral("alice"), Qt::CaseInsensitive) == 0)
            aliceNames.append(user.userName());
    }
    // Only one user whose name matches alice in any case exists, named alice.
    EXPECT_EQ(aliceNames, QStringList{QStringLiteral("alice")});
}

TEST_F(DirectoryServerSyncTest, SwitchedOffRunsNothingAndOptionChangesRunAtOnce)
{
    m_synchronizer = new DirectoryServerSynchronizer(m_engine, m_engine);
    // Sync switched off: the synchroniser's start-up tick starts no session.
    setOptions(false);
    waitForRunsToEnd();
    EXPECT_TRUE(userNamed(QStringLiteral("alice")).isNull());
    EXPECT_TRUE(m_synchronizer->findChildren<DirectoryServerSession*>().isEmpty());
    // Switching it on runs at once, within the options change.
    setOptions(true);
    // Switching it on creates a session inside setOptions itself, before any event-loop pass.
    EXPECT_EQ(m_synchronizer->findChildren<DirectoryServerSession*>().size(), 1);
    waitForRunsToEnd();
    EXPECT_FALSE(userNamed(QStringLiteral("alice")).isNull());
}

TEST_F(DirectoryServerSyncTest, FirstRunStartsWithTheEventLoop)
{
    m_synchronizer = new DirectoryServerSynchronizer(m_engine, m_engine);
    // The constructor starts nothing; the first run comes from the event loop.
    EXPECT_TRUE(m_synchronizer->findChildren<DirectoryServerSession*>().isEmpty());
    ASSERT_TRUE(test_support::waitUntil([&] { return !userNamed(QStringLiteral("bob")).isNull(); }, 10000));
    waitForRunsToEnd();
    EXPECT_FALSE(userNamed(QStringLiteral("alice")).isNull());
}

// A run whose reading of the options another process's lock refuses keeps
// the periodic runs going: the next one comes once the lock is gone.
TEST_F(DirectoryServerSyncTest, PeriodicRunsGoOnAfterARunThatALockRefused)
{
    // A zero interval is stored, and the synchroniser gets 300 as its third argument.
    m_userSyncIntervalMillis = 0;
    setOptions();
    m_synchronizer = new DirectoryServerSynchronizer(m_engine, m_engine, 300);
    waitForRunsToEnd();
    ASSERT_FALSE(userNamed(QStringLiteral("alice")).isNull());

    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")).toUtf8().constData(),
                              &locker, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // Once the engine's own pass (and a run's writes) is committed.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK; }, 10000));
    // While the lock is held, reading the options inside synchronize throws DataLayerException.
    EXPECT_THROW(m_synchronizer->synchronize(), DataLayerException);
    // Releasing the lock lets the next periodic run read the options and bind again.
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);

    test_support::LogCapture log;
    // A bind success logged after the release shows the periodic runs went on.
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Directory Server binding success")); }, 30000));
}

// A large directory is written over many passes of the event loop, each
// holding it for one slice; a period shorter than the run waits for its end,
// so that the departed are still suspended.
TEST_F(DirectoryServerSyncTest, ALargeAnswerIsWrittenInSlicesAndAShortPeriodWaitsForTheRunsEnd)
{
    runSynchronization();
    ASSERT_EQ(userNamed(QStringLiteral("bob")).status(), UserStatus::Active);
    constexpr int kNewUsers = 60;
    // Bob leaves and sixty new entries arrive in one change.
    QString ldif = QStringLiteral("dn: uid=Bob,ou=people,dc=example,dc=org\nchangetype: delete\n\n");
    for (int i = 0; i < kNewUsers; ++i)
        ldif += QStringLiteral("dn: uid=u%1,ou=people,dc=example,dc=org\nchangetype: add\nobjectClass: inetOrgPerson\n"
                               "uid: u%1\ncn: U %1\nsn: U%1\n\n")
                    .arg(i);
    ASSERT_TRUE(m_slapd.modify(ldif)) << m_slapd.errorText().toStdString();
    // The old synchroniser goes so that only the one with the short period below runs.
    delete m_synchronizer;
    m_synchronizer = nullptr;
    m_userSyncIntervalMillis = 0;
    setOptions();

    const auto newUserCount = [&] {
        int count = 0;
        const UserSet users = m_engine->userEngine()->getAllUsers();
        for (const User& user : users.users())
            count += user.userName().startsWith(QLatin1Char('u')) ? 1 : 0;
        return count;
    };
    // How often the event loop came round while the run had written some of
    // the new users and not all.
    int partialPasses = 0;
    QTimer ticker;
    // The timer fires once per event-loop pass and counts passes that see some but not all new
    // users.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const int count = newUserCount();
        partialPasses += count > 0 && count < kNewUsers ? 1 : 0;
    });
    ticker.start(0);
    // A period of 20 is shorter than the run; a zero slice makes each pass write as little as the
    // synchroniser allows.
    auto* synchronizer = new DirectoryServerSynchronizer(m_engine, m_engine, 20);
    synchronizer->setSliceNanos(0);
    // Bob's suspension marks the end of the run, since the departed are only suspended after every
    // entry is written.
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return userNamed(QStringLiteral("bob")).status() == UserStatus::Suspended; }, 20000));
    ticker.stop();
    delete synchronizer;
    EXPECT_EQ(newUserCount(), kNewUsers);
    // At least half as many partial passes as new users shows the writing was spread over passes.
    EXPECT_GE(partialPasses, kNewUsers / 2);
}

// Every step of a run goes item by item over passes of the event loop:
// naming the answer's entries, suspending the departed, forgetting their
// departure and restoring them once they are back; each ends as one whole
// step would.
TEST_F(DirectoryServerSyncTest, EveryStepOfALargeRunGoesOverManyPassesAndEndsAsOneWould)
{
    constexpr int kUsers = 40;
    QString added;
    QString deleted;
    for (int i = 0; i < kUsers; ++i) {
        added += QStringLiteral("dn: uid=u%1,ou=people,dc=example,dc=org\nchangetype: add\nobjectClass: inetOrgPerson\n"
                                "uid: u%1\ncn: U %1\nsn: U%1\n\n")
                     .arg(i);
        deleted += QStringLiteral("dn: uid=u%1,ou=people,dc=example,dc=org\nchangetype: delete\n\n").arg(i);
    }
    ASSERT_TRUE(m_slapd.modify(added)) << m_slapd.errorText().toStdString();
    // The first run creates the forty users, each step again spread over passes by the zero slice.
    m_synchronizer = new DirectoryServerSynchronizer(m_engine, m_engine);
    m_synchronizer->setSliceNanos(0);
    waitForRunsToEnd();

    // The stored users u0 ... of each status, and the records of each type.
    const auto usersOf = [&](UserStatus status) {
        int count = 0;
        const UserSet users = m_engine->userEngine()->getAllUsers();
        for (const User& user : users.users())
            count += user.userName().startsWith(QLatin1Char('u')) && user.status() == status ? 1 : 0;
        return count;
    };
    const auto records = [&](LocalDataItemDataType type) {
        // -1 passed as the limit, to count every record of the type.
        return int(m_engine->localDataItemEngine()->getLocalDataItemsByDataType(type, -1).size());
    };
    // How many passes of the event loop during a run saw the partial state.
    const auto passesOfARunWhere = [&](const std::function<bool()>& isPartial) {
        int passes = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { passes += isPartial() ? 1 : 0; });
        ticker.start(0);
        m_synchronizer->synchronize();
        waitForRunsToEnd();
        return passes;
    };

    // The answer, once in, is let go of at once (its entries are the run's
    // now), and none of its users is written until they are all named.
    ASSERT_TRUE(m_slapd.modify(QStringLiteral("dn: uid=u0,ou=people,dc=example,dc=org\nchangetype: modify\n"
                                              "replace: sn\nsn: Renamed\n")));
    QPointer<LdapSearchResults> answer;
    bool isAnswerSeen = false;
    const int namingPasses = passesOfARunWhere([&] {
        const QList<LdapSearchResults*> answers = m_synchronizer->findChildren<LdapSearchResults*>();
        // Keeps a weak pointer to the first answer object seen; it turns null once the answer is
        // deleted.
        if (!isAnswerSeen && !answers.isEmpty()) {
            answer = answers.constFirst();
            isAnswerSeen = true;
        }
        // A partial pass is one where the answer is already gone while the session still runs and
        // u0 still has its old surname.
        return isAnswerSeen && !answer && !m_synchronizer->findChildren<DirectoryServerSession*>().isEmpty()
            && userNamed(QStringLiteral("u0")).properties().m_lastName != QStringLiteral("Renamed");
    });
    EXPECT_GE(namingPasses, kUsers / 2);
    EXPECT_EQ(userNamed(QStringLiteral("u0")).properties().m_lastName, QStringLiteral("Renamed"));

    // Every u entry leaves the directory.
    ASSERT_TRUE(m_slapd.modify(deleted)) << m_slapd.errorText().toStdString();
    const int suspendingPasses = passesOfARunWhere([&] {
        const int suspended = usersOf(UserStatus::Suspended);
        return suspended > 0 && suspended < kUsers;
    });
    EXPECT_GE(suspendingPasses, kUsers / 2);
    EXPECT_EQ(usersOf(UserStatus::Suspended), kUsers);
    // Each departed user has both a departure and a suspension record.
    EXPECT_EQ(records(LocalDataItemDataType::DirectoryDepartedUser), kUsers);
    EXPECT_EQ(records(LocalDataItemDataType::DirectorySuspendedUser), kUsers);
    // Alice, still in the directory, is untouched by the suspensions.
    EXPECT_EQ(userNamed(QStringLiteral("alice")).status(), UserStatus::Active);

    // The same entries come back, so departure records are dropped and suspensions undone over
    // passes.
    ASSERT_TRUE(m_slapd.modify(added)) << m_slapd.errorText().toStdString();
    int forgettingPasses = 0;
    const int restoringPasses = passesOfARunWhere([&] {
        const int departed = records(LocalDataItemDataType::DirectoryDepartedUser);
        forgettingPasses += departed > 0 && departed < kUsers ? 1 : 0;
        const int active = usersOf(UserStatus::Active);
        return active > 0 && active < kUsers;
    });
    EXPECT_GE(forgettingPasses, kUsers / 2);
    EXPECT_GE(restoringPasses, kUsers / 2);
    EXPECT_EQ(usersOf(UserStatus::Active), kUsers);
    // After the run both kinds of record are gone.
    EXPECT_EQ(records(LocalDataItemDataType::DirectoryDepartedUser), 0);
    EXPECT_EQ(records(LocalDataItemDataType::DirectorySuspendedUser), 0);
}

TEST_F(DirectoryServerSyncTest, ProfilesPastTheBoundsOfAClientsAreCutOrRefusedWithARecord)
{
    QString ldif = QStringLiteral("dn: uid=carol,ou=people,dc=example,dc=org\nchangetype: add\n"
                                  "objectClass: inetOrgPerson\nuid: carol\ncn: Carol\nsn: Lee\n");
    // Carol has 1500 phone numbers, more than a list may hold.
    for (int i = 0; i < 1500; ++i)
        ldif += QStringLiteral("telephoneNumber: +1 555 %1\n").arg(10000 + i);
    // Dave's title has 70000 characters.
    ldif += QStringLiteral("\ndn: uid=dave,ou=people,dc=example,dc=org\nchangetype: add\n"
                           "objectClass: inetOrgPerson\nuid: dave\ncn: Dave\nsn: Fox\ntitle: %1\n")
                .arg(QString(70000, QLatin1Char('t')));
    ASSERT_TRUE(m_slapd.modify(ldif)) << m_slapd.errorText().toStdString();
    test_support::LogCapture log;
    runSynchronization();

    // A list keeps what a client's may hold.
    const User carol = userNamed(QStringLiteral("carol"));
    ASSERT_FALSE(carol.isNull());
    // The first 1000 values are kept, starting with the first one in the entry.
    EXPECT_EQ(carol.properties().m_phoneNumbers.size(), 1000);
    EXPECT_EQ(carol.properties().m_phoneNumbers.first(), QStringLiteral("+1 555 10000"));
    EXPECT_TRUE(log.contains(QStringLiteral("Directory attribute telephoneNumber holds 1500 values; only the first "
                                            "1000 are kept")));
    // A profile past a client's length (the title and the last name) is not
    // written at all.
    EXPECT_TRUE(userNamed(QStringLiteral("dave")).isNull());
    // 70003 is the 70000-character title plus the three characters of the surname Fox.
    EXPECT_TRUE(log.contains(QStringLiteral("Directory Server user not synchronized: the mapped fields of its entry go "
                                            "past the bounds of a user's profile (profile holds 70003 characters; at "
                                            "most 65536 are allowed), userName: dave")));
    // The others are written as ever.
    EXPECT_FALSE(userNamed(QStringLiteral("alice")).isNull());
}

TEST(DirectoryServerSynchronizerTest, PeriodIsClampedToThirtySecondsAndTheTimerRange)
{
    // Anything under 30000 ms, negatives included, becomes 30000.
    EXPECT_EQ(DirectoryServerSynchronizer::periodMillis(10000), 30000);
    EXPECT_EQ(DirectoryServerSynchronizer::periodMillis(-5), 30000);
    EXPECT_EQ(DirectoryServerSynchronizer::periodMillis(3600000), 3600000);
    // Values beyond the largest 32-bit signed int are cut to 2147483647.
    EXPECT_EQ(DirectoryServerSynchronizer::periodMillis(Q_INT64_C(5000000000)), 2147483647);
}

TEST(DirectoryServerUserSynchronizerUtilTest, FindsAttributesWhateverTheirCase)
{
    const QList<LdapAttribute> attributes{LdapAttribute(QStringLiteral("givenName"), {"A"}),
                                          LdapAttribute(QStringLiteral("GIVENNAME"), {"B"})};
    // The lookup ignores case and returns the first match, so the value is A, not B.
    EXPECT_EQ(findLdapAttributeByName(attributes, QStringLiteral("givenname")).values(), QList<QByteArray>{"A"});
    EXPECT_TRUE(findLdapAttributeByName(attributes, QStringLiteral("sn")).isNull());
}

} // namespace
