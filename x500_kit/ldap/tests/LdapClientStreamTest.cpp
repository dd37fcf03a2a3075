/*
 * Drives an LDAPClientImpl over a real loopback TCP connection in which the test plays the server.
 * SetUp opens a listener and a client, connectPlain accepts the client's socket as m_peer, and
 * send writes hand-built BER bytes to it. The free helper functions frame bind responses, entries,
 * references and done messages, so each test can split, coalesce, corrupt or oversize the stream.
 * Every message the client emits lands in m_received, and tests then check client state, search
 * results, log records and, under the address sanitizer, heap growth. Calls must come in order:
 * SetUp, then connectPlain or boundSearch, then send.
 */
#include "Asn1ArgList.h"
#include "Asn1Length.h"
#include "Asn1Tag.h"
#include "LdapSearchResults.h"
#include "impl/LDAPClientImpl.h"
#include "impl/LDAPMessage.h"

#include "TestUtil.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand so the memory tests can read the sanitizer's count of live heap bytes; it only
// exists when the address sanitizer is on.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using ldap_impl::LDAPClientImpl;
using ldap_impl::LDAPMessage;

namespace {

// The id and the code are each spliced in as a single byte at fixed offsets, so every result has
// the same length: 4 + 1 + 4 + 1 + 4 = 14 bytes, the size the memory test's comment refers to.
QByteArray framedBind(char messageId, char code)
{
    return QByteArray::fromHex("300c 0201") + QByteArray(1, messageId) + QByteArray::fromHex("6107 0a01")
        + QByteArray(1, code) + QByteArray::fromHex("0400 0400");
}

// One framed LDAPMessage: the message id and an application-class operation
// built of the given elements, then the elements given as controls.
QByteArray framedMessage(int messageId, int operation, const Asn1ArgList& elements, const Asn1ArgList& controls = {})
{
    // Lengths are computed from the encoded sizes rather than written as fixed hex, so entries of
    // megabytes or of 300,000 elements still frame correctly.
    Asn1ArgList id;
    id.appendInteger(messageId);
    const QByteArray data = elements.toByteArray();
    // The operation tag and its length wrap only the elements; the controls follow the operation
    // inside the outer sequence, which is where the controls case of the dropped-elements test
    // puts its nulls.
    const QByteArray contents = id.toByteArray() + Asn1Tag(Asn1Tag::Application, 1, operation).toByteArray()
        + Asn1Length(quint32(data.size())).toByteArray() + data + controls.toByteArray();
    return QByteArray::fromHex("30") + Asn1Length(quint32(contents.size())).toByteArray() + contents;
}

// A SearchResultEntry of attributeCount attributes (cn, a1, a2, ...), each
// holding the value valueCount times.
QByteArray framedEntry(int messageId, const QByteArray& value, int attributeCount = 1, int valueCount = 1)
{
    // One values list is reused for every attribute, so each attribute carries valueCount copies;
    // with attributeCount 300 this names the attributes cn, a1 up to a299.
    Asn1ArgList values;
    for (int i = 0; i < valueCount; ++i)
        values.appendOctetString(value);
    Asn1ArgList attributes;
    for (int i = 0; i < attributeCount; ++i) {
        Asn1ArgList attribute;
        attribute.appendOctetString(i == 0 ? QStringLiteral("cn") : QStringLiteral("a%1").arg(i));
        attribute.appendSet(values);
        attributes.appendSequence(attribute);
    }
    Asn1ArgList entry;
    // The DN is always cn=x, which the attribute-cut log record quotes.
    entry.appendOctetString(QStringLiteral("cn=x"));
    entry.appendSequence(attributes);
    return framedMessage(messageId, LDAPMessage::SearchResultEntry, entry);
}

// A reference carrying exactly one URI.
QByteArray framedReference(int messageId, const QString& uri)
{
    Asn1ArgList uris;
    uris.appendOctetString(uri);
    return framedMessage(messageId, LDAPMessage::SearchResultReference, uris);
}

// A nonzero code frames the same way, which the completeness test uses to end a search without
// success.
QByteArray framedDone(int messageId, int code)
{
    Asn1ArgList result;
    result.appendEnumerated(code);
    result.appendOctetString(QByteArray());
    result.appendOctetString(QByteArray());
    return framedMessage(messageId, LDAPMessage::SearchResultDone, result);
}

// Feeds hand-made byte streams to a client over a loopback TCP connection, to
// show how the client cuts the stream; the protocol itself is tested against
// slapd.
class LdapClientStreamTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which is read back through serverPort. The client
    // is parented to m_owner, so it is destroyed with the fixture unless a test deletes it first.
    // The 400 ms timeout keeps the time-out tests short. Each decoded message's id is appended to
    // m_received in arrival order.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        m_client = new LDAPClientImpl(&m_owner);
        m_client->setTimeoutMillis(400);
        QObject::connect(m_client, &LDAPClientImpl::newLDAPMessage, &m_owner,
                         [this](const LDAPMessage& message) { m_received.append(message.messageId()); });
    }

    // Waits first for the server to see the connection, so m_peer is set, then for the client to
    // report Connected; false asks for no TLS. An ASSERT in a void helper only returns from the
    // helper, so the calling test goes on after a failed wait.
    void connectPlain()
    {
        m_client->connect(QStringLiteral("127.0.0.1"), m_server.serverPort(), false);
        ASSERT_TRUE(test_support::waitUntil([&] { return m_server.hasPendingConnections(); }));
        m_peer = m_server.nextPendingConnection();
        ASSERT_TRUE(test_support::waitUntil([&] { return m_client->state() == LdapClient::Connected; }));
    }

    // flush pushes the bytes out at once rather than at the next event-loop pass, so
    // timing-sensitive tests know when data left.
    void send(const QByteArray& bytes)
    {
        m_peer->write(bytes);
        m_peer->flush();
    }

    // Connected and bound (by an unasked bind response); the search takes
    // message id 1.
    LdapSearchResults* boundSearch()
    {
        // The server sends a bind response nobody asked for, and the client is expected to take it
        // as Bound; no bind() call comes before it. Returns nullptr if Bound never comes, and
        // every caller ASSERTs on that.
        connectPlain();
        send(framedBind(1, 0));
        if (!test_support::waitUntil([&] { return m_client->state() == LdapClient::Bound; }))
            return nullptr;
        // As the first operation this client numbers, the search takes message id 1, which the
        // framed answers in the tests reuse.
        return m_client->search(LdapSearchQuery(QString(), 2, 0, 0, 0, false,
                                                QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter("uid")), {}));
    }

    // Parent of every client and context of every signal connection, so destroying it deletes the
    // clients and disconnects their lambdas.
    QObject m_owner;
    QTcpServer m_server;
    // The server parents the sockets it accepts; a QPointer reads as null rather than dangling
    // once such a socket is deleted.
    QPointer<QTcpSocket> m_peer;
    LDAPClientImpl* m_client = nullptr;
    // Message ids in arrival order; SetUp only appends to it, so tests that rebuild the client
    // clear it themselves.
    QList<int> m_received;
};

// Two bind responses in one write must yield two messages and two state changes in order: the
// refused one with code 49 first, then the accepted one.
TEST_F(LdapClientStreamTest, CoalescedMessagesAreHandledOnePerPass)
{
    connectPlain();
    QList<int> states;
    // Records every state reported, which proves the client passed through BindRefused rather than
    // only ending Bound.
    QObject::connect(m_client, &LdapClient::stateChanged, &m_owner, [&] { states.append(m_client->state()); });
    send(framedBind(1, 49) + framedBind(2, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_received.size() == 2; }));
    EXPECT_EQ(m_received, (QList<int>{1, 2}));
    EXPECT_EQ(states, (QList<int>{LdapClient::BindRefused, LdapClient::Bound}));
}

// A message split across writes may be delivered only once its last byte arrives, and a trailing
// fragment of the next message must be kept for later.
TEST_F(LdapClientStreamTest, SplitMessageIsDeliveredWhenComplete)
{
    connectPlain();
    const QByteArray bytes = framedBind(3, 0);
    // Five bytes cover more than the outer header but not the body, so nothing may be delivered
    // yet.
    send(bytes.left(5));
    // A wait whose condition is never true is a plain 100 ms pause that keeps the event loop
    // running, giving the client the chance to deliver too early.
    test_support::waitUntil([] { return false; }, 100);
    EXPECT_TRUE(m_received.isEmpty());
    // The rest of message 3 and the first three bytes of message 4 arrive in one write: exactly
    // one message must come out, and the three bytes must be held until the rest of message 4
    // arrives.
    send(bytes.mid(5) + framedBind(4, 0).left(3));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_received.size() == 1; }));
    send(framedBind(4, 0).mid(3));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_received.size() == 2; }));
    EXPECT_EQ(m_client->state(), LdapClient::Bound);
}

// Each broken stream must fail the connection with its own log record and stop the reading, so the
// valid bind appended after the broken bytes never reaches m_received.
TEST_F(LdapClientStreamTest, BrokenStreamsFailTheConnection)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* log;
    };
    const Case cases[] = {
        {"junk in front", QByteArray::fromHex("0102") + framedBind(1, 0), "Malformed LDAP message framing received"},
        {"indefinite length", QByteArray::fromHex("3080 0000"), "Malformed LDAP message framing received"},
        {"oversized", QByteArray::fromHex("3084 7fffffff"), "Malformed LDAP message framing received"},
        {"undecodable contents", QByteArray::fromHex("3005 0201 01 0401"), "Undecodable LDAP message received"},
        {"result of two elements", QByteArray::fromHex("300a 020101 6105 0a0100 0400"), "Undecodable LDAP message"},
    };
    // Each case runs on a fresh listener and a fresh client: the old listener is closed before
    // SetUp listens on a new port, and m_received is cleared because SetUp only appends to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_server.close();
        m_received.clear();
        SetUp();
        connectPlain();
        test_support::LogCapture log;
        // The valid bind with id 9 acts as a marker that would show up in m_received if cutting
        // went on after the fault.
        send(c.bytes + framedBind(9, 0));
        ASSERT_TRUE(test_support::waitUntil([&] { return m_client->state() == LdapClient::ConnectionFailed; }));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.log)));
        // Nothing after the fault is read, and the old socket is cut off.
        test_support::waitUntil([] { return false; }, 100);
        EXPECT_TRUE(m_received.isEmpty());
        EXPECT_EQ(m_client->state(), LdapClient::ConnectionFailed);
    }
}

TEST_F(LdapClientStreamTest, SmallMessagesHoldNoLargeBuffer)
{
#if defined(__SANITIZE_ADDRESS__)
    connectPlain();
    // The snapshot is taken after connecting, so only the handling of one 14-byte bind response is
    // measured.
    const size_t before = __sanitizer_get_current_allocated_bytes();
    send(framedBind(1, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_client->state() == LdapClient::Bound; }));
    // The receive buffer may grow to the largest accepted message, but only
    // as bytes arrive: a 14-byte answer must not reserve megabytes.
    const size_t after = __sanitizer_get_current_allocated_bytes();
    // The subtraction in the message is only printed when the expectation fails, that is, when
    // after exceeds before by a megabyte, so it cannot wrap.
    EXPECT_LT(after, before + 1024 * 1024) << "allocated " << (after - before) << " bytes";
#else
    GTEST_SKIP() << "needs the address sanitizer's allocation counter";
#endif
}

// A well-framed operation the client does not handle is logged and dropped, and the stream goes
// on: only message 5 reaches m_received.
TEST_F(LdapClientStreamTest, UnhandledOperationsAreSkipped)
{
    connectPlain();
    test_support::LogCapture log;
    // An extended response, then a bind response.
    send(QByteArray::fromHex("300c 020102 7807 0a0100 0400 0400") + framedBind(5, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_client->state() == LdapClient::Bound; }));
    EXPECT_EQ(m_received, QList<int>{5});
    EXPECT_TRUE(log.contains(QStringLiteral("Unhandled LDAPMessage: ")));
}

// A bind with no answer must fail the connection once its timeout runs out, even while messages
// carrying its id keep arriving.
TEST_F(LdapClientStreamTest, UnansweredBindTimesOut)
{
    connectPlain();
    test_support::LogCapture log;
    m_client->bind(QStringLiteral("cn=a"), QStringLiteral("pw"));
    // Search answers carrying the bind's id neither end nor prolong it.
    send(framedDone(1, 0));
    // Four entries 150 ms apart span 600 ms, past the 400 ms timeout set in SetUp; if they
    // restarted the bind's clock, the connection would stay up.
    for (int i = 0; i < 4; ++i) {
        test_support::waitUntil([] { return false; }, 150);
        send(framedEntry(1, "v"));
    }
    // 3000 ms leaves ample room over the 400 ms timeout on a loaded machine.
    ASSERT_TRUE(test_support::waitUntil([&] { return m_client->state() == LdapClient::ConnectionFailed; }, 3000));
    EXPECT_TRUE(log.contains(QStringLiteral("LDAP operation timed out, messageId: 1")));
}

// Unlike the bind, a search restarts its clock on each entry; once the entries stop, it must still
// time out and take the connection down with it.
TEST_F(LdapClientStreamTest, SearchTimesOutButEachEntryRestartsTheClock)
{
    m_client->setTimeoutMillis(800);
    connectPlain();
    send(framedBind(1, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_client->state() == LdapClient::Bound; }));
    LdapSearchResults* results = m_client->search(LdapSearchQuery(
        QString(), 2, 0, 0, 0, false, QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter("uid")), {}));
    ASSERT_NE(results, nullptr);
    // An entry every 250 ms keeps an 800 ms time-out from running out.
    const QByteArray entry = QByteArray::fromHex("3009 020101 6404 0400 3000");
    for (int i = 0; i < 4; ++i) {
        // Four entries at 250 ms make a second, more than the 800 ms timeout, yet no gap exceeds
        // 250 ms; the extra 100 ms pause lets the last entry be handled before counting.
        test_support::waitUntil([] { return false; }, 250);
        send(entry);
    }
    test_support::waitUntil([] { return false; }, 100);
    EXPECT_EQ(results->state(), LdapSearchResults::InProgress);
    EXPECT_EQ(results->entries().size(), 4);
    // After the silence the search fails, and a search time-out fails the whole connection, not
    // only this search.
    ASSERT_TRUE(test_support::waitUntil([&] { return results->state() == LdapSearchResults::Failed; }, 3000));
    EXPECT_EQ(m_client->state(), LdapClient::ConnectionFailed);
}

// The deadline caps how long a search may run in all, however often entries arrive to restart the
// per-message timeout.
TEST_F(LdapClientStreamTest, SearchFailsAtItsDeadlineWhateverTheEntriesKeepComing)
{
    m_client->setTimeoutMillis(800);
    LDAPClientImpl::SearchLimits limits;
    limits.deadlineMillis = 1000;
    m_client->setSearchLimits(limits);
    test_support::LogCapture log;
    LdapSearchResults* results = boundSearch();
    ASSERT_NE(results, nullptr);
    // An entry every 200 ms: never silent for the 800 ms time-out.
    for (int i = 0; i < 15 && results->state() == LdapSearchResults::InProgress; ++i) {
        send(framedEntry(1, "v"));
        test_support::waitUntil([] { return false; }, 200);
    }
    EXPECT_EQ(results->state(), LdapSearchResults::Failed);
    EXPECT_LT(results->entries().size(), 8);
    EXPECT_EQ(m_client->state(), LdapClient::ConnectionFailed);
    EXPECT_TRUE(log.contains(QStringLiteral("LDAP search not finished within 1000 ms, messageId: 1")));
}

// Each limit trips on the message that crosses it. With 3000 bytes allowed, two entries of 1000
// x's plus framing pass, and the third, at about 3060 bytes in all, fails. With 650 decoded bytes
// allowed, two entries of about 250 fit, and the third, at about 750, fails.
TEST_F(LdapClientStreamTest, SearchAnswerPastItsEntryOrByteLimitFails)
{
    struct Case {
        const char* name;
        qint64 maxEntries;
        qint64 maxBytes;
        QByteArray value;
        int sent;
        // The default of 1 GiB keeps the decoded limit out of the way in the cases that test other
        // limits.
        qint64 maxDecodedBytes = 1 << 30;
    };
    const Case cases[] = {
        {"entries", 3, 1 << 20, "v", 4},
        {"references count as entries", 3, 1 << 20, QByteArray(), 4},
        {"bytes", 1000, 3000, QByteArray(1000, 'x'), 3},
        // An entry of one value of a byte, some 20 bytes on the wire, takes
        // some 250 once decoded.
        {"bytes once decoded", 1000, 1 << 20, "v", 3, 650},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client per case, so the limits and the connection state of the last case do not
        // carry over; it keeps the constructor's timeout and has no newLDAPMessage connection.
        delete m_client;
        m_client = new LDAPClientImpl(&m_owner);
        LDAPClientImpl::SearchLimits limits;
        limits.maxEntries = c.maxEntries;
        limits.maxBytes = c.maxBytes;
        limits.maxDecodedBytes = c.maxDecodedBytes;
        m_client->setSearchLimits(limits);
        test_support::LogCapture log;
        LdapSearchResults* results = boundSearch();
        ASSERT_NE(results, nullptr);
        QByteArray answer;
        for (int i = 1; i < c.sent; ++i)
            answer += c.value.isNull() ? framedReference(1, QStringLiteral("ldap://b/")) : framedEntry(1, c.value);
        send(answer);
        test_support::waitUntil([] { return false; }, 150);
        // Within the limit the search must still be running.
        EXPECT_EQ(results->state(), LdapSearchResults::InProgress);
        // One more, and the done message the client must not get to.
        send((c.value.isNull() ? framedReference(1, QStringLiteral("ldap://b/")) : framedEntry(1, c.value))
             + framedDone(1, 0));
        // The done message came in the same write as the crossing entry; Failed rather than
        // Finished shows that reading stopped at the entry.
        ASSERT_TRUE(test_support::waitUntil([&] { return results->state() != LdapSearchResults::InProgress; }));
        EXPECT_EQ(results->state(), LdapSearchResults::Failed);
        EXPECT_EQ(m_client->state(), LdapClient::ConnectionFailed);
        EXPECT_TRUE(log.contains(QStringLiteral("LDAP search answer over its limit of ")));
    }
}

TEST_F(LdapClientStreamTest, AnswerOfLargeEntriesEndsAtItsByteLimitWithBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    // Replaces the 400 ms set in SetUp with the class default before multi-megabyte writes start.
    m_client->setTimeoutMillis(LDAPClientImpl::kDefaultTimeoutMillis);
    test_support::LogCapture log;
    LdapSearchResults* results = boundSearch();
    ASSERT_NE(results, nullptr);
    const size_t before = __sanitizer_get_current_allocated_bytes();
    size_t peak = before;
    const auto sample = [&] { peak = qMax(peak, __sanitizer_get_current_allocated_bytes()); };
    // Entries of 8 MiB for as long as the client reads them: without a
    // limit a hundred of them held 870 MB.
    const QByteArray entry = framedEntry(1, QByteArray(8 * 1024 * 1024, 'x'));
    for (int i = 0; i < 16 && results->state() == LdapSearchResults::InProgress; ++i) {
        send(entry);
        // Waits until the peer has handed every byte on or the search has ended, sampling the heap
        // on each poll to track the peak.
        test_support::waitUntil([&] { sample(); return m_peer->bytesToWrite() == 0 || results->state() != LdapSearchResults::InProgress; });
    }
    ASSERT_TRUE(test_support::waitUntil([&] { sample(); return results->state() != LdapSearchResults::InProgress; }));
    EXPECT_EQ(results->state(), LdapSearchResults::Failed);
    EXPECT_LE(results->entries().size(), 8);
    EXPECT_TRUE(log.contains(QStringLiteral("LDAP search answer over its limit of 100000 entries or 67108864 bytes")));
    EXPECT_LT(peak - before, size_t(256) * 1024 * 1024) << "peak " << (peak - before) << " bytes";
#else
    GTEST_SKIP() << "needs the address sanitizer's allocation counter";
#endif
}

TEST_F(LdapClientStreamTest, ValuesAndAttributesPastWhatAnEntryKeepsAreCutWithARecord)
{
    struct Case {
        const char* name;
        int attributeCount;
        int valueCount;
        qsizetype keptAttributes;
        qsizetype keptValues;
        const char* record;
    };
    const Case cases[] = {
        {"values", 1, 5000, 1, 1000, "Directory attribute cn holds 5000 values; only the first 1000 are kept"},
        {"attributes", 300, 1, 100, 1, "Directory entry cn=x holds 300 attributes; only the first 100 are kept"},
        {"within both", 100, 1000, 100, 1000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete m_client;
        m_client = new LDAPClientImpl(&m_owner);
        test_support::LogCapture log;
        LdapSearchResults* results = boundSearch();
        ASSERT_NE(results, nullptr);
        send(framedEntry(1, "v", c.attributeCount, c.valueCount) + framedDone(1, 0));
        ASSERT_TRUE(test_support::waitUntil([&] { return results->state() != LdapSearchResults::InProgress; }));
        ASSERT_EQ(results->state(), LdapSearchResults::Finished);
        ASSERT_EQ(results->entries().size(), 1);
        const QList<LdapAttribute>& attributes = results->entries().first().attributes();
        EXPECT_EQ(attributes.size(), c.keptAttributes);
        EXPECT_EQ(attributes.first().values().size(), c.keptValues);
        if (c.record)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.record)));
        else
            EXPECT_FALSE(log.contains(QStringLiteral(" are kept")));
    }
}

TEST_F(LdapClientStreamTest, AnswerOfValuesOfAByteHoldsAFewTimesItsWireSize)
{
#if defined(__SANITIZE_ADDRESS__)
    m_client->setTimeoutMillis(LDAPClientImpl::kDefaultTimeoutMillis);
    LdapSearchResults* results = boundSearch();
    ASSERT_NE(results, nullptr);
    const size_t before = __sanitizer_get_current_allocated_bytes();
    size_t peak = before;
    const auto sample = [&] { peak = qMax(peak, __sanitizer_get_current_allocated_bytes()); };
    // Four entries of 500,000 values of one byte, 1.5 MB each on the wire:
    // each value its own block, they held some 20 MB apiece.
    const QByteArray entry = framedEntry(1, "v", 1, 500000);
    // Each entry is sent only after the previous one has fully left the peer, so the peak reflects
    // entries held by the results rather than bytes queued in the socket.
    for (int i = 0; i < 4; ++i) {
        send(entry);
        test_support::waitUntil([&] { sample(); return m_peer->bytesToWrite() == 0; });
    }
    send(framedDone(1, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { sample(); return results->state() != LdapSearchResults::InProgress; }));
    EXPECT_EQ(results->state(), LdapSearchResults::Finished);
    EXPECT_EQ(results->entries().size(), 4);
    // Some 6 MB now, 92 MB before.
    EXPECT_LT(peak - before, size_t(32) * 1024 * 1024) << "peak " << (peak - before) << " bytes";
#else
    GTEST_SKIP() << "needs the address sanitizer's allocation counter";
#endif
}

// A message of 300,000 one-byte elements, in a reference's URIs, after a
// done message's result or after the operation (where controls go), keeps
// what is read of it and drops the rest unheld: each of 300,000 URIs held
// as its own string took 20 times the message's bytes.
TEST_F(LdapClientStreamTest, ElementsPastWhatAMessageIsReadForAreDroppedUnheldWithARecord)
{
    // Far above the 1000 elements a message is read for, so each case crosses that count.
    constexpr int kElements = 300000;
    Asn1ArgList uris;
    for (int i = 0; i < kElements; ++i)
        uris.appendOctetString(QByteArray("u"));
    Asn1ArgList nulls;
    for (int i = 0; i < kElements; ++i)
        nulls.appendNull();
    Asn1ArgList result;
    result.appendEnumerated(0);
    result.appendOctetString(QByteArray());
    result.appendOctetString(QByteArray());
    // A copy of the three-element result, so this message holds 300,003 elements, as its record
    // states.
    Asn1ArgList resultAndNulls = result;
    for (int i = 0; i < kElements; ++i)
        resultAndNulls.appendNull();
    struct Case {
        const char* name;
        QByteArray answer;
        qsizetype keptReferences;
        const char* record;
    };
    const Case cases[] = {
        {"reference", framedMessage(1, LDAPMessage::SearchResultReference, uris) + framedDone(1, 0),
         LdapAttribute::kMaxReceivedValues,
         "LDAP message 1 (operation 19) holds 300000 elements; only the first 1000 are read"},
        {"after a result", framedMessage(1, LDAPMessage::SearchResultDone, resultAndNulls), 0,
         "LDAP message 1 (operation 5) holds 300003 elements; only the first 1000 are read"},
        {"controls", framedMessage(1, LDAPMessage::SearchResultDone, result, nulls), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete m_client;
        m_client = new LDAPClientImpl(&m_owner);
        m_client->setTimeoutMillis(LDAPClientImpl::kDefaultTimeoutMillis);
        test_support::LogCapture log;
        LdapSearchResults* results = boundSearch();
        ASSERT_NE(results, nullptr);
#if defined(__SANITIZE_ADDRESS__)
        const size_t before = __sanitizer_get_current_allocated_bytes();
        size_t peak = before;
        const auto sample = [&] { peak = qMax(peak, __sanitizer_get_current_allocated_bytes()); };
#else
        // Without the sanitizer, sample does nothing, so the cases still check results and
        // records.
        const auto sample = [] {};
#endif
        send(c.answer);
        ASSERT_TRUE(test_support::waitUntil([&] { sample(); return results->state() != LdapSearchResults::InProgress; }));
        ASSERT_EQ(results->state(), LdapSearchResults::Finished);
        EXPECT_EQ(results->result().code(), LdapResultCode::Success);
        EXPECT_EQ(results->references().size(), c.keptReferences);
        if (c.record)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.record)));
#if defined(__SANITIZE_ADDRESS__)
        // Some 1 MB on the wire: 15 MB held when each URI was its own string.
        EXPECT_LT(peak - before, size_t(8) * 1024 * 1024) << "peak " << (peak - before) << " bytes";
#endif
    }
}

// Searches made side by side, such as log-ins of names nobody holds, share
// one limit of what their answers hold once decoded: each taking the whole
// limit anew, four hostile answers held four times it.
TEST_F(LdapClientStreamTest, AnswersReceivedAtOnceShareTheirDecodedLimit)
{
    LDAPClientImpl::SearchLimits limits;
    // An entry of 1,000 one-byte values counts some 49 KB: two fit.
    limits.maxDecodedBytes = 128 * 1024;
    // Each client numbers its first search 1, so one framed entry serves both answers.
    const QByteArray entry = framedEntry(1, "v", 1, 1000);
    const auto boundSearchWithin = [&] {
        m_client->setTimeoutMillis(LDAPClientImpl::kDefaultTimeoutMillis);
        m_client->setSearchLimits(limits);
        return boundSearch();
    };
    LdapSearchResults* first = boundSearchWithin();
    ASSERT_NE(first, nullptr);
    // The first client and its peer are kept aside; boundSearch then connects a second client
    // through the same listener and sets m_peer to its socket, so send reaches only the second
    // client.
    LDAPClientImpl* firstClient = m_client;
    QPointer<QTcpSocket> firstPeer = m_peer;
    m_client = new LDAPClientImpl(&m_owner);
    LdapSearchResults* second = boundSearchWithin();
    ASSERT_NE(second, nullptr);

    test_support::LogCapture log;
    // The first answer's one entry takes about 49 KB of the shared 131072 bytes.
    firstPeer->write(entry);
    ASSERT_TRUE(test_support::waitUntil([&] { return first->entries().size() == 1; }));
    send(entry);
    ASSERT_TRUE(test_support::waitUntil([&] { return second->entries().size() == 1; }));
    // The second answer alone stays within the limit; with the first it does not.
    send(entry + framedDone(1, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return second->state() != LdapSearchResults::InProgress; }));
    EXPECT_EQ(second->state(), LdapSearchResults::Failed);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "LDAP search answers being received at once over their shared limit of 131072 bytes held once decoded")));
    // The first search still finishes, because only the answer that crossed the limit fails.
    firstPeer->write(framedDone(1, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return first->state() != LdapSearchResults::InProgress; }));
    EXPECT_EQ(first->state(), LdapSearchResults::Finished);

    // A failed answer and a finished one hand their share back.
    LdapSearchResults* third = firstClient->search(LdapSearchQuery(
        QString(), 2, 0, 0, 0, false, QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter("uid")), {}));
    ASSERT_NE(third, nullptr);
    firstPeer->write(framedEntry(2, "v", 1, 1000) + framedEntry(2, "v", 1, 1000) + framedDone(2, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return third->state() != LdapSearchResults::InProgress; }));
    EXPECT_EQ(third->state(), LdapSearchResults::Finished);
    EXPECT_EQ(third->entries().size(), 2);
}

TEST_F(LdapClientStreamTest, AnswerIsCompleteOnlyWithSuccessAndNoReference)
{
    LdapSearchResults* first = boundSearch();
    ASSERT_NE(first, nullptr);
    const auto search = [&] {
        return m_client->search(LdapSearchQuery(
            QString(), 2, 0, 0, 0, false, QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter("uid")), {}));
    };
    // These searches take message ids 2 and 3, in the order they are made.
    LdapSearchResults* second = search();
    LdapSearchResults* third = search();
    send(framedEntry(1, "a") + framedReference(1, QStringLiteral("ldap://other.example.org/ou=x")) + framedDone(1, 0)
         + framedEntry(2, "a") + framedDone(2, 0) + framedEntry(3, "a") + framedDone(3, 4));
    ASSERT_TRUE(test_support::waitUntil([&] { return third->state() == LdapSearchResults::Finished; }));
    EXPECT_EQ(first->state(), LdapSearchResults::Finished);
    EXPECT_EQ(first->entries().size(), 1);
    EXPECT_EQ(first->references(), QStringList{QStringLiteral("ldap://other.example.org/ou=x")});
    EXPECT_FALSE(first->isComplete());
    EXPECT_TRUE(second->isComplete());
    EXPECT_FALSE(third->isComplete()); // size limit exceeded

    // Entries after the done message are dropped, not piled up.
    send(framedEntry(2, "late") + framedReference(2, QStringLiteral("ldap://late/")) + framedBind(9, 0));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_received.contains(9); }));
    EXPECT_EQ(second->entries().size(), 1);
    EXPECT_TRUE(second->references().isEmpty());
}

// A TLS connect to a server that never answers the handshake must fail within the 400 ms timeout
// from SetUp, and the client must close its socket.
TEST_F(LdapClientStreamTest, SilentTlsPeerTimesOutDuringTheHandshake)
{
    test_support::LogCapture log;
    m_client->connect(QStringLiteral("127.0.0.1"), m_server.serverPort(), true);
    ASSERT_TRUE(test_support::waitUntil([&] { return m_client->state() == LdapClient::ConnectionFailed; }, 3000));
    EXPECT_TRUE(log.contains(QStringLiteral("Error The socket operation timed out., connection: 127.0.0.1:")));
    // The connection may already be pending or may be accepted later.
    ASSERT_TRUE(m_server.hasPendingConnections() || test_support::waitUntil([&] { return m_server.hasPendingConnections(); }));
    QTcpSocket* peer = m_server.nextPendingConnection();
    // The client closed its end.
    EXPECT_TRUE(test_support::waitUntil([&] { return peer->state() != QAbstractSocket::ConnectedState || peer->waitForDisconnected(10); }));
}

TEST_F(LdapClientStreamTest, PortAndTlsWarnings)
{
    test_support::LogCapture log;
    // Clients without a parent on the stack; connect warns when the port is the standard plain
    // LDAP port 389 with TLS, or the LDAPS port 636 without TLS.
    LDAPClientImpl first(nullptr);
    first.connect(QStringLiteral("127.0.0.1"), 389, true);
    EXPECT_TRUE(log.contains(QStringLiteral("You set LDAP port 389 AND using SSL")));
    LDAPClientImpl second(nullptr);
    second.connect(QStringLiteral("127.0.0.1"), 636, false);
    EXPECT_TRUE(log.contains(QStringLiteral("You set LDAP port 636 AND NOT using SSL")));
}

} // namespace
