/*
 * Integration tests of LdapClient against a real slapd. The suite starts one SlapdServer, adding
 * test people and a photo entry. Each test makes clients parented to m_owner, so they are deleted
 * with the fixture. The helpers connected and bound poll the client's state until it leaves
 * Disconnected or Connected. waitForAnswer polls an answer object until it leaves InProgress. The
 * tests check state transitions, stateChanged counts, result codes, entries and log records. Tests
 * that change the directory restore it, because every test shares the same server.
 */
#include "LdapClient.h"
#include "LdapSearchResults.h"
#include "SlapdServer.h"
#include "impl/LDAPClientImpl.h"

#include "TestUtil.h"

#include <QAbstractSocket>


#include <gtest/gtest.h>

#include <memory>

namespace {

// Alice and bob sit under ou=people, and bob has no mail. Dave sits alone under ou=photos. His
// jpegPhoto is 70000 'j' bytes in base64 (the double colon marks base64 in LDIF), which makes his
// entry larger than 64 KiB.
const QString kLdapTestPeople = QStringLiteral(R"(dn: uid=alice,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: alice
cn: Alice Smith
sn: Smith
givenName: Alice
mail: alice@example.org
userPassword: alice-pw

dn: uid=bob,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
uid: bob
cn: Bob Jones
sn: Jones
userPassword: bob-pw

dn: ou=photos,dc=example,dc=org
objectClass: organizationalUnit
ou: photos

dn: uid=dave,ou=photos,dc=example,dc=org
objectClass: inetOrgPerson
uid: dave
cn: Dave Large
sn: Large
jpegPhoto:: %1

)")
                                      .arg(QString::fromLatin1(QByteArray(70000, 'j').toBase64()));

// One slapd for the whole suite; each test gets its own client.
class LdapClientSlapdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A heap object lives from suite setup to suite teardown. If start fails before any port
        // is chosen, ldapPort stays 0 and SetUp stops every test.
        s_slapd = new SlapdServer;
        if (!s_slapd->start(kLdapTestPeople))
            FAIL() << s_slapd->errorText().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_slapd;
        s_slapd = nullptr;
    }

    void SetUp() override { ASSERT_NE(s_slapd->ldapPort(), 0); }

    // A client connected (and, with a password, bound) to the test directory.
    LdapClient* connected(bool ssl = false)
    {
        // m_owner is the parent, so the test never deletes the client itself.
        LdapClient* client = LdapClient::create(&m_owner);
        client->connect(QStringLiteral("127.0.0.1"), ssl ? s_slapd->ldapsPort() : s_slapd->ldapPort(), ssl);
        // The longer 10 s wait leaves room for the TLS handshake. A failed connect leaves the
        // state Disconnected, and the client is still returned after the failed expectation.
        EXPECT_TRUE(test_support::waitUntil([&] { return client->state() != LdapClient::Disconnected; }, 10000));
        EXPECT_EQ(client->state(), LdapClient::Connected);
        return client;
    }

    LdapClient* bound(const QString& dn = QString::fromLatin1(SlapdServer::kAdminDn),
                      const QString& password = QString::fromLatin1(SlapdServer::kAdminPassword))
    {
        LdapClient* client = connected();
        client->bind(dn, password);
        // The wait ends on any change away from Connected. Only Bound passes the check;
        // BindRefused would fail it.
        EXPECT_TRUE(test_support::waitUntil([&] { return client->state() != LdapClient::Connected; }));
        EXPECT_EQ(client->state(), LdapClient::Bound);
        return client;
    }

    template <typename Answer>
    static bool waitForAnswer(Answer* answer)
    {
        return test_support::waitUntil([&] { return answer->state() != Answer::InProgress; });
    }

    // The presence filter on uid matches alice and bob but not the ou entry. Only uid and mail are
    // requested. A sizeLimit of 0 sets no limit.
    static LdapSearchQuery peopleQuery(qint32 sizeLimit = 0)
    {
        return LdapSearchQuery(QStringLiteral("ou=people,dc=example,dc=org"), 2, 3, sizeLimit, 30, false,
                               QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(QStringLiteral("uid"))),
                               {QStringLiteral("uid"), QStringLiteral("mail")});
    }

    static SlapdServer* s_slapd;
    QObject m_owner;
};

SlapdServer* LdapClientSlapdTest::s_slapd = nullptr;

TEST_F(LdapClientSlapdTest, BindSucceedsOverPlainAndTls)
{
    for (bool ssl : {false, true}) {
        test_support::LogCapture log;
        LdapClient* client = connected(ssl);
        int spyCount = 0;
    QObject::connect(client, &LdapClient::stateChanged, client, [&spyCount] { ++spyCount; });
        client->bind(QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword));
        ASSERT_TRUE(test_support::waitUntil([&] { return client->state() == LdapClient::Bound; })) << ssl;
        // Exactly one stateChanged is expected, from Connected to Bound.
        EXPECT_EQ(spyCount, 1);
        // The test certificate is self-signed: logged, ignored.
        EXPECT_EQ(log.contains(QStringLiteral("Ignored SSL Errors: ")), ssl);
        EXPECT_EQ(log.contains(QStringLiteral("Encrypted connection: 127.0.0.1:")), ssl);
    }
}

TEST_F(LdapClientSlapdTest, BindFailures)
{
    struct Case {
        const char* dn;
        const char* password;
    };
    // A wrong password, a DN with no entry and a DN that does not parse are each expected to end
    // in BindRefused.
    const Case cases[] = {
        {SlapdServer::kAdminDn, "wrong"},
        {"uid=nobody,ou=people,dc=example,dc=org", "x"},
        {"not a dn", "x"},
    };
    for (const Case& c : cases) {
        test_support::LogCapture log;
        LdapClient* client = connected();
        client->bind(QString::fromLatin1(c.dn), QString::fromLatin1(c.password));
        ASSERT_TRUE(test_support::waitUntil([&] { return client->state() != LdapClient::Connected; })) << c.dn;
        EXPECT_EQ(client->state(), LdapClient::BindRefused) << c.dn;
        EXPECT_TRUE(log.contains(QStringLiteral("LDAP bind error, result: m_code="))) << c.dn;
        // Only Connected allows a bind: nothing more is sent.
        client->bind(QString::fromLatin1(SlapdServer::kAdminDn), QString::fromLatin1(SlapdServer::kAdminPassword));
        // The always-false predicate just runs the event loop for 200 ms, so any late answer would
        // be processed before the state is checked.
        test_support::waitUntil([] { return false; }, 200);
        EXPECT_EQ(client->state(), LdapClient::BindRefused);
    }
}

TEST_F(LdapClientSlapdTest, EmptyPasswordIsRefusedWithoutAnAnonymousBind)
{
    LdapClient* client = connected();
    int spyCount = 0;
    QObject::connect(client, &LdapClient::stateChanged, client, [&spyCount] { ++spyCount; });
    client->bind(QStringLiteral("uid=alice,ou=people,dc=example,dc=org"), QString());
    // No wait here: the refusal is expected to happen within the bind call itself.
    EXPECT_EQ(client->state(), LdapClient::BindRefused);
    EXPECT_EQ(spyCount, 1);
    // The refused bind took no message id: slapd would otherwise have
    // answered with success for an unauthenticated bind.
    test_support::waitUntil([] { return false; }, 300);
    EXPECT_EQ(client->state(), LdapClient::BindRefused);
}

TEST_F(LdapClientSlapdTest, OperationsNeedTheirState)
{
    LdapClient* client = connected();
    // The client is Connected but not bound, so every operation is expected to return nullptr.
    EXPECT_EQ(client->search(peopleQuery()), nullptr);
    EXPECT_EQ(client->deleteEntry(QStringLiteral("o=x")), nullptr);
    EXPECT_EQ(client->compare(QStringLiteral("o=x"), QStringLiteral("a"), QByteArray("b")), nullptr);
    EXPECT_EQ(client->modifyDN(QStringLiteral("o=x"), QStringLiteral("o=y"), true, QString()), nullptr);
    EXPECT_EQ(client->modify(QStringLiteral("o=x"), {}), nullptr);
    EXPECT_EQ(client->add(QStringLiteral("o=x"), {}), nullptr);
    // Connecting an already Connected client is expected to leave it Connected, checked at once
    // without waiting.
    client->connect(QStringLiteral("127.0.0.1"), s_slapd->ldapPort(), false);
    EXPECT_EQ(client->state(), LdapClient::Connected);

    LdapClient* boundClient = bound();
    int spyCount = 0;
    QObject::connect(boundClient, &LdapClient::stateChanged, boundClient, [&spyCount] { ++spyCount; });
    // unbind is expected to return to Connected within the call, with one stateChanged.
    boundClient->unbind();
    EXPECT_EQ(boundClient->state(), LdapClient::Connected);
    EXPECT_EQ(spyCount, 1);
}

TEST_F(LdapClientSlapdTest, SearchReturnsEntriesAndSuccess)
{
    LdapClient* client = bound();
    LdapSearchResults* results = client->search(peopleQuery());
    ASSERT_NE(results, nullptr);
    int spyCount = 0;
    QObject::connect(results, &LdapSearchResults::stateChanged, results, [&spyCount] { ++spyCount; });
    ASSERT_TRUE(waitForAnswer(results));
    EXPECT_EQ(results->state(), LdapSearchResults::Finished);
    EXPECT_EQ(spyCount, 1);
    EXPECT_EQ(results->result().code(), LdapResultCode::Success);
    EXPECT_EQ(results->ldapClient(), client);
    // Only alice and bob match. The server's order is not relied on, so the names are sorted
    // first.
    ASSERT_EQ(results->entries().size(), 2);
    QStringList names;
    for (const LdapSearchResultEntry& entry : results->entries())
        names.append(entry.objectName());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("uid=alice,ou=people,dc=example,dc=org"),
                                  QStringLiteral("uid=bob,ou=people,dc=example,dc=org")}));
    for (const LdapSearchResultEntry& entry : results->entries()) {
        if (entry.objectName().startsWith(QStringLiteral("uid=alice"))) {
            // Bob has no mail, so only alice is checked. The test expects mail as the second of
            // her two attributes.
            ASSERT_EQ(entry.attributes().size(), 2);
            EXPECT_EQ(entry.attributes()[1].name(), QStringLiteral("mail"));
            EXPECT_EQ(entry.attributes()[1].values(), QList<QByteArray>{QByteArray("alice@example.org")});
        }
    }
}

TEST_F(LdapClientSlapdTest, EntriesLargerThan64KiBAreRead)
{
    // slapd writes the minimal length form: three octets for this entry.
    LdapClient* client = bound();
    // Only dave lies under ou=photos, and only his jpegPhoto is requested.
    LdapSearchResults* results = client->search(
        LdapSearchQuery(QStringLiteral("ou=photos,dc=example,dc=org"), 2, 3, 0, 30, false,
                        QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(QStringLiteral("uid"))),
                        {QStringLiteral("jpegPhoto")}));
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(waitForAnswer(results));
    EXPECT_EQ(results->state(), LdapSearchResults::Finished);
    EXPECT_EQ(results->result().code(), LdapResultCode::Success);
    // The client staying Bound shows that the large message was framed and read without breaking
    // the connection.
    EXPECT_EQ(client->state(), LdapClient::Bound);
    ASSERT_EQ(results->entries().size(), 1);
    ASSERT_EQ(results->entries()[0].attributes().size(), 1);
    EXPECT_EQ(results->entries()[0].attributes()[0].values(), QList<QByteArray>{QByteArray(70000, 'j')});
}

TEST_F(LdapClientSlapdTest, SearchEndedByTheServerKeepsItsResult)
{
    LdapClient* client = bound();
    // Both searches are sent before either answer is awaited, so they are in flight together on
    // one connection. The limited one matches two entries but may return one.
    LdapSearchResults* limited = client->search(peopleQuery(1));
    // The base does not exist, so the server answers NoSuchObject with no entries.
    LdapSearchResults* missing = client->search(LdapSearchQuery(
        QStringLiteral("ou=nowhere,dc=example,dc=org"), 2, 0, 0, 0, false,
        QSharedPointer<LdapSearchFilter>(new LdapSearchEqualityMatchFilter(QStringLiteral("uid"), "alice")), {}));
    ASSERT_TRUE(waitForAnswer(limited));
    ASSERT_TRUE(waitForAnswer(missing));
    EXPECT_EQ(limited->state(), LdapSearchResults::Finished);
    EXPECT_EQ(limited->result().code(), LdapResultCode::SizeLimitExceeded);
    EXPECT_EQ(limited->entries().size(), 1);
    EXPECT_EQ(missing->state(), LdapSearchResults::Finished);
    EXPECT_EQ(missing->result().code(), LdapResultCode::NoSuchObject);
    EXPECT_TRUE(missing->entries().isEmpty());
}

TEST_F(LdapClientSlapdTest, AddCompareModifyRenameDelete)
{
    LdapClient* client = bound();
    const QString dn = QStringLiteral("uid=carol,ou=people,dc=example,dc=org");
    // A null answer or a timeout gives a null LdapResult, so the code comparison that follows
    // fails instead of crashing.
    const auto finished = [](LdapOperationResult* answer) {
        EXPECT_NE(answer, nullptr);
        if (!answer || !waitForAnswer(answer))
            return LdapResult();
        EXPECT_EQ(answer->state(), LdapOperationResult::Finished);
        return answer->result();
    };
    const QList<LdapAttribute> attributes = {
        LdapAttribute(QStringLiteral("objectClass"), {"inetOrgPerson"}),
        LdapAttribute(QStringLiteral("uid"), {"carol"}),
        LdapAttribute(QStringLiteral("cn"), {"Carol"}),
        LdapAttribute(QStringLiteral("sn"), {"King"}),
    };
    EXPECT_EQ(finished(client->add(dn, attributes)).code(), LdapResultCode::Success);
    // A second add of the same DN must be refused by the server with EntryAlreadyExists.
    const LdapResult again = finished(client->add(dn, attributes));
    EXPECT_EQ(again.code(), LdapResultCode::EntryAlreadyExists);

    EXPECT_EQ(finished(client->compare(dn, QStringLiteral("sn"), "King")).code(), LdapResultCode::CompareTrue);
    EXPECT_EQ(finished(client->compare(dn, QStringLiteral("sn"), "Queen")).code(), LdapResultCode::CompareFalse);

    const LdapAttribute title(QStringLiteral("title"), {"Chief"});
    // Operation 0 adds the title value, as the CompareTrue that follows confirms.
    EXPECT_EQ(finished(client->modify(dn, {LdapModifyOption(0, title)})).code(), LdapResultCode::Success);
    EXPECT_EQ(finished(client->compare(dn, QStringLiteral("title"), "Chief")).code(), LdapResultCode::CompareTrue);
    {
        test_support::LogCapture log;
        // A change with no values is refused by the client itself: nullptr is returned, a record
        // is logged and nothing is sent.
        EXPECT_EQ(client->modify(dn, {LdapModifyOption(1, LdapAttribute(QStringLiteral("title"), {}))}), nullptr);
        EXPECT_TRUE(log.contains(
            QStringLiteral("Can't do LDAP MODIFY operation with empty LdapAttribute values, LdapAttribute name: title")));
        EXPECT_EQ(client->add(dn, {LdapAttribute(QStringLiteral("cn"), {})}), nullptr);
        EXPECT_TRUE(log.contains(QStringLiteral("Can't do LDAP Add operation with empty LdapAttribute values")));
    }

    const QString renamed = QStringLiteral("uid=carola,dc=example,dc=org");
    // The entry is moved to a new RDN under the suffix, without deleting the old RDN value. After
    // that the old DN no longer exists.
    EXPECT_EQ(finished(client->modifyDN(dn, QStringLiteral("uid=carola"), false, QStringLiteral("dc=example,dc=org")))
                  .code(),
              LdapResultCode::Success);
    EXPECT_EQ(finished(client->deleteEntry(dn)).code(), LdapResultCode::NoSuchObject);
    // Deleting the renamed entry leaves the shared directory as it was for the other tests.
    EXPECT_EQ(finished(client->deleteEntry(renamed)).code(), LdapResultCode::Success);
}

TEST_F(LdapClientSlapdTest, AnswersFailWhenTheConnectionFails)
{
    // The cast expects create to return an LDAPClientImpl. findChild then finds its socket among
    // its children.
    auto* client = static_cast<ldap_impl::LDAPClientImpl*>(bound());
    LdapSearchResults* results = client->search(peopleQuery());
    int spyCount = 0;
    QObject::connect(results, &LdapSearchResults::stateChanged, results, [&spyCount] { ++spyCount; });
    // Drop the connection under the search, before any answer is read.
    client->findChild<QAbstractSocket*>()->abort();
    // Aborting the socket is expected to fail the pending search exactly once, with a single
    // stateChanged.
    ASSERT_TRUE(test_support::waitUntil([&] { return results->state() != LdapSearchResults::InProgress; }));
    EXPECT_EQ(results->state(), LdapSearchResults::Failed);
    EXPECT_EQ(spyCount, 1);
}

} // namespace
