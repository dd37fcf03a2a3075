/*
 * Checks the LDAP message layer against fixed byte vectors written as hex. Requests are built and
 * encoded, then compared with the expected bytes. Responses are decoded with
 * LDAPMessage::createFromByteArray, and each test checks the type, the message id, the payload and
 * the DecodeOutcome. The tests also cover what is logged for unexpected result codes and for
 * unhandled messages. Smaller tests check LdapResult's codes and texts, and how LdapSearchQuery
 * clamps its limits and copies its filter.
 */
#include "LdapSearchQuery.h"
#include "impl/LDAPMessage.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using ldap_impl::LDAPMessage;
using ldap_impl::LDAPMessageAddRequest;
using ldap_impl::LDAPMessageBindRequest;
using ldap_impl::LDAPMessageCompareRequest;
using ldap_impl::LDAPMessageDeleteRequest;
using ldap_impl::LDAPMessageModifyDNRequest;
using ldap_impl::LDAPMessageModifyRequest;
using ldap_impl::LDAPMessageResultResponse;
using ldap_impl::LDAPMessageSearchRequest;
using ldap_impl::LDAPMessageSearchResultEntry;
using ldap_impl::LDAPMessageUnbindRequest;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the vectors below can put
// spaces between BER elements.
QByteArray ldapHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// The query takes the filter through a shared pointer, so this hands over a freshly allocated
// present filter.
QSharedPointer<LdapSearchFilter> presentFilter(const QString& attribute)
{
    return QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(attribute));
}

} // namespace

TEST(LdapRequestEncodingTest, Vectors)
{
    // The arguments map onto the search fields seen in the vectors: base, scope, deref, size
    // limit, time limit, typesOnly, filter, attributes. Here they give "0400 0a0102 0a0100 020100
    // 020100 010100".
    const LdapSearchQuery presentQuery(QString(), 2, 0, 0, 0, false, presentFilter(QStringLiteral("objectClass")), {});
    // A size limit of 200 encodes as 020200c8 and not 0201c8, because a lone 0xc8 octet has its
    // high bit set and would read back as a negative INTEGER.
    const LdapSearchQuery equalityQuery(
        QStringLiteral("o=x"), 1, 3, 200, 30, true,
        QSharedPointer<LdapSearchFilter>(new LdapSearchEqualityMatchFilter(QStringLiteral("uid"), QByteArray("a"))),
        {QStringLiteral("cn"), QStringLiteral("mail")});
    // A null filter is covered by the "search without filter" vector, which expects an empty
    // SearchRequest body, 6300.
    const LdapSearchQuery noFilterQuery(QString(), 2, 0, 0, 0, false, nullptr, {});
    // Shared by the add and modify vectors, where it appears as "mail" followed by a SET of two
    // values.
    const LdapAttribute mail(QStringLiteral("mail"), {QByteArray("a@b"), QByteArray("c")});

    // The encode lambda builds the message only when the loop runs it, so each case stays a single
    // table row.
    struct Case {
        const char* name;
        std::function<QByteArray()> encode;
        const char* hex;
    };
    // Each vector starts with the message id INTEGER and then the operation's tag and length.
    // There is no outer 0x30 SEQUENCE header, so toByteArray yields only the contents of the
    // LDAPMessage. For example, bind id 200 becomes 020200c8.
    const Case cases[] = {
        {"unbind", [] { return LDAPMessageUnbindRequest(5).toByteArray(); }, "020105 62020500"},
        {"bind", [] { return LDAPMessageBindRequest(1, QStringLiteral("cn=a"), QString()).toByteArray(); },
         "020101 600b 020103 0404636e3d61 8000"},
        {"bind with password", [] { return LDAPMessageBindRequest(200, QStringLiteral("cn=a"), QStringLiteral("pw")).toByteArray(); },
         "020200c8 600d 020103 0404636e3d61 80027077"},
        {"delete", [] { return LDAPMessageDeleteRequest(2, QStringLiteral("o=x")).toByteArray(); }, "020102 4a036f3d78"},
        {"search present", [&] { return LDAPMessageSearchRequest(3, presentQuery).toByteArray(); },
         "020103 6320 0400 0a0102 0a0100 020100 020100 010100 870b6f626a656374436c617373 3000"},
        {"search equality", [&] { return LDAPMessageSearchRequest(4, equalityQuery).toByteArray(); },
         "020104 632b 04036f3d78 0a0101 0a0103 020200c8 02011e 0101ff a308 0403756964 040161 300a 0402636e 04046d61696c"},
        {"search without filter", [&] { return LDAPMessageSearchRequest(6, noFilterQuery).toByteArray(); },
         "020106 6300"},
        {"modify-DN without superior", [] {
             // With deleteOldRdn true the flag encodes as 0101ff. An empty superior adds nothing
             // after it.
             return LDAPMessageModifyDNRequest(7, QStringLiteral("cn=a,o=x"), QStringLiteral("cn=b"), true, QString())
                 .toByteArray();
         },
         "020107 6c13 0408636e3d612c6f3d78 0404636e3d62 0101ff"},
        {"modify-DN with superior", [] {
             // A non-empty new superior is appended as the context tag 0x80 holding "o=y", which
             // adds five octets: 0x13 + 5 = 0x18.
             return LDAPMessageModifyDNRequest(7, QStringLiteral("cn=a,o=x"), QStringLiteral("cn=b"), false,
                                               QStringLiteral("o=y"))
                 .toByteArray();
         },
         "020107 6c18 0408636e3d612c6f3d78 0404636e3d62 010100 80036f3d79"},
        {"compare", [] {
             return LDAPMessageCompareRequest(8, QStringLiteral("o=x"), QStringLiteral("cn"), QByteArray("\x01", 1))
                 .toByteArray();
         },
         "020108 6e0e 04036f3d78 3007 0402636e 040101"},
        {"add", [&] { return LDAPMessageAddRequest(9, QStringLiteral("o=x"), {mail}).toByteArray(); },
         "020109 6819 04036f3d78 3012 3010 04046d61696c 3108 0403614062 040163"},
        {"modify", [&] {
             // Modify operation 2 encodes as the ENUMERATED 0a0102 before the attribute's
             // SEQUENCE.
             return LDAPMessageModifyRequest(10, QStringLiteral("o=x"), {LdapModifyOption(2, mail)}).toByteArray();
         },
         "02010a 661e 04036f3d78 3017 3015 0a0102 3010 04046d61696c 3108 0403614062 040163"},
    };
    // Comparing hex strings makes a failure print readable bytes, and c.name labels the failing
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(c.encode().toHex(), ldapHex(c.hex).toHex()) << c.name;
}

TEST(LdapResponseDecodingTest, ResultResponses)
{
    struct Case {
        const char* hex;
        int type;
        int messageId;
        LdapResultCode code;
        const char* dn;
        const char* message;
    };
    // Each body holds resultCode ENUMERATED, matchedDN and diagnosticMessage, in that order. For
    // example, 0a0131 is 0x31 = 49, InvalidCredentials, and the operation tag (0x61, 0x65, 0x69…)
    // selects the type.
    const Case cases[] = {
        {"020101 6107 0a0100 0400 0400", LDAPMessage::BindResponse, 1, LdapResultCode::Success, "", ""},
        {"020102 650c 0a0131 0400 04054572726f72", LDAPMessage::SearchResultDone, 2, LdapResultCode::InvalidCredentials,
         "", "Error"},
        // A referral after the three result elements is not read.
        {"020103 6911 0a0144 04036f3d78 0400 a305 0403613a62", LDAPMessage::AddResponse, 3,
         LdapResultCode::EntryAlreadyExists, "o=x", ""},
        // Controls after the operation are accepted.
        {"020104 6707 0a0100 0400 0400 a00d 300b 0409312e322e332e342e35", LDAPMessage::ModifyResponse, 4,
         LdapResultCode::Success, "", ""},
        {"020105 6b07 0a0120 0400 0400", LDAPMessage::DeleteResponse, 5, LdapResultCode::NoSuchObject, "", ""},
        {"020106 6d07 0a0100 0400 0400", LDAPMessage::ModifyDNResponse, 6, LdapResultCode::Success, "", ""},
        {"020107 6f07 0a0106 0400 0400", LDAPMessage::CompareResponse, 7, LdapResultCode::CompareTrue, "", ""},
        // Result codes outside RFC 4511's list read as Other, texts kept.
        {"020108 6508 0a0176 0400 040178", LDAPMessage::SearchResultDone, 8, LdapResultCode::Other, "", "x"},
        {"020109 6109 0a021000 0400 040179", LDAPMessage::BindResponse, 9, LdapResultCode::Other, "", "y"},
        // Message ids of three octets and padded five.
        {"0203010000 6107 0a0100 0400 0400", LDAPMessage::BindResponse, 65536, LdapResultCode::Success, "", ""},
    };
    // Each pass has its own LogCapture, so the log check sees only that case's decode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        test_support::LogCapture log;
        LDAPMessage::DecodeOutcome outcome;
        const auto message = LDAPMessage::createFromByteArray(ldapHex(c.hex), &outcome);
        ASSERT_TRUE(message);
        EXPECT_EQ(outcome, LDAPMessage::DecodeOutcome::Decoded);
        EXPECT_EQ(message->type(), c.type);
        EXPECT_EQ(message->messageId(), c.messageId);
        // The cast relies on every type in the table being a result response. A case with any
        // other type would cast wrongly.
        const LdapResult& result = static_cast<const LDAPMessageResultResponse&>(*message).result();
        EXPECT_FALSE(result.isNull());
        EXPECT_EQ(result.code(), c.code);
        EXPECT_EQ(result.dn(), QString::fromUtf8(c.dn));
        EXPECT_EQ(result.diagnosticMessage(), QString::fromUtf8(c.message));
        // Only the two unlisted codes, 0x76 and 0x1000, fall back to Other here, so the
        // "Unexpected value:" log is expected for exactly those rows.
        EXPECT_EQ(log.contains(QStringLiteral("Unexpected value:")), c.code == LdapResultCode::Other);
    }
}

TEST(LdapResponseDecodingTest, SearchResultEntries)
{
    // The object name is followed by an attribute list: "cn" with the SET 3104 holding one value,
    // and "mail" with the empty SET 3100.
    const auto message = LDAPMessage::createFromByteArray(ldapHex(
        "020102 6422 0408636e3d612c6f3d78 3016 300a 0402636e 3104 0402416e 3008 04046d61696c 3100"));
    ASSERT_TRUE(message);
    ASSERT_EQ(message->type(), LDAPMessage::SearchResultEntry);
    const LdapSearchResultEntry& entry = static_cast<const LDAPMessageSearchResultEntry&>(*message).entry();
    EXPECT_EQ(entry.objectName(), QStringLiteral("cn=a,o=x"));
    ASSERT_EQ(entry.attributes().size(), 2);
    EXPECT_EQ(entry.attributes()[0].name(), QStringLiteral("cn"));
    EXPECT_EQ(entry.attributes()[0].values(), QList<QByteArray>{QByteArray("An")});
    EXPECT_EQ(entry.attributes()[1].name(), QStringLiteral("mail"));
    // An empty SET decodes to an empty value list, not to a missing attribute.
    EXPECT_TRUE(entry.attributes()[1].values().isEmpty());
}

TEST(LdapResponseDecodingTest, SearchResultReferences)
{
    // Two OCTET STRINGs of length 7 inside tag 0x73 decode, in order, into the URI list.
    const auto message = LDAPMessage::createFromByteArray(ldapHex("020102 7312 0407 6c6461703a2f2f 0407 6c6461703a2f2f"));
    ASSERT_TRUE(message);
    ASSERT_EQ(message->type(), LDAPMessage::SearchResultReference);
    EXPECT_EQ(message->messageId(), 2);
    EXPECT_EQ(static_cast<const ldap_impl::LDAPMessageSearchResultReference&>(*message).uris(),
              (QStringList{QStringLiteral("ldap://"), QStringLiteral("ldap://")}));
}

// Messages that are well formed but not supported by the decoder (the notice of disconnection, a
// request, a context-specific operation) give Unhandled and are logged. Structural errors give
// Malformed without that log.
TEST(LdapResponseDecodingTest, UnhandledAndMalformed)
{
    struct Case {
        const char* name;
        const char* hex;
        LDAPMessage::DecodeOutcome outcome;
        bool logsUnhandled;
    };
    using O = LDAPMessage::DecodeOutcome;
    // A five-octet padded message id is accepted above, but six octets are rejected here. A result
    // needs all three elements, and the matched DN must be an OCTET STRING.
    const Case cases[] = {
        {"search reference without a URI", "020102 7300", O::Malformed, false},
        {"search reference holding an INTEGER", "020102 7303 020101", O::Malformed, false},
        {"notice of disconnection", "020100 7807 0a0134 0400 0400", O::Unhandled, true},
        {"a request", "020101 4a036f3d78", O::Unhandled, true},
        {"context-specific operation", "020101 a000", O::Unhandled, true},
        {"empty", "", O::Malformed, false},
        {"no operation", "020101", O::Malformed, false},
        {"message id not an integer", "0401 01 6107 0a0100 0400 0400", O::Malformed, false},
        {"message id of six octets", "0206000000000001 6107 0a0100 0400 0400", O::Malformed, false},
        {"truncated run", "020101 6107 0a0100 0400", O::Malformed, false},
        {"result with two elements", "020101 6105 0a0100 0400", O::Malformed, false},
        {"matched DN as INTEGER", "020101 6108 0a0100 020100 0400", O::Malformed, false},
        {"entry attribute list holds an OCTET STRING", "020102 6409 040161 3004 04026162", O::Malformed, false},
        {"entry values not in a SET", "020102 640b 040161 3006 3004 0400 3000", O::Malformed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        // Starting from Decoded proves that createFromByteArray overwrites the outcome on failure.
        LDAPMessage::DecodeOutcome outcome = LDAPMessage::DecodeOutcome::Decoded;
        EXPECT_FALSE(LDAPMessage::createFromByteArray(ldapHex(c.hex), &outcome));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(log.contains(QStringLiteral("Unhandled LDAPMessage: ")), c.logsUnhandled);
    }
}

TEST(LdapResultTest, CodesAndTexts)
{
    test_support::LogCapture log;
    // toString shows the code's name with its number, then the DN and the message.
    const LdapResult result(LdapResultCode::InvalidCredentials, QString(), QStringLiteral("Error"));
    EXPECT_EQ(result.toString(), QStringLiteral("m_code=InvalidCredentials (49), m_dn=, m_diagnosticMessage=Error"));
    // A default-constructed result is null and reads its code as Other.
    EXPECT_TRUE(LdapResult().isNull());
    EXPECT_EQ(LdapResult().code(), LdapResultCode::Other);

    LdapResultCode code = LdapResultCode::Busy;
    // 9 is not a listed code, so fromInt returns false, leaves the target as Busy and logs the
    // value.
    EXPECT_FALSE(LdapResultCode::fromInt(9, &code));
    EXPECT_EQ(code, LdapResultCode::Busy);
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected value: 9")));
    EXPECT_TRUE(LdapResultCode::fromInt(71, &code));
    EXPECT_EQ(code.name(), QStringLiteral("AffectsMultipleDSAs"));
    // Constructing from an unlisted Value does not fail. The name becomes the number as text, and
    // a separate "Unexpected m_value" record is logged.
    EXPECT_EQ(LdapResultCode(LdapResultCode::Value(9)).name(), QStringLiteral("9"));
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected m_value: \"9\"")));
}

TEST(LdapSearchQueryTest, LimitsAndSharedFilter)
{
    // Negative size and time limits, -5 and -1, read back as 0.
    const LdapSearchQuery negative(QString(), 2, 0, -5, -1, false, presentFilter(QStringLiteral("uid")), {});
    EXPECT_EQ(negative.sizeLimit(), 0);
    EXPECT_EQ(negative.timeLimit(), 0);
    const LdapSearchQuery positive(QString(), 2, 0, 0, 30, false, presentFilter(QStringLiteral("uid")), {});
    EXPECT_EQ(positive.timeLimit(), 30);
    // Copying a query shares the same filter object instead of cloning it, as the pointer equality
    // shows.
    const LdapSearchQuery copy = positive;
    EXPECT_EQ(copy.filter().data(), positive.filter().data());
    EXPECT_TRUE(ldapValuesToStringList({}).isEmpty());
    // Each value is decoded as UTF-8, so the two octets c3 a9 become one character.
    EXPECT_EQ(ldapValuesToStringList({QByteArray("\xc3\xa9")}), QStringList{QString::fromUtf8("\xc3\xa9")});
}

// A message the client does not handle is logged by its head and length, not
// whole: the directory server chooses its size.
TEST(LdapMessageTest, UnhandledMessagesAreLoggedByTheirHead)
{
    // The operation is tag a0 with the long length 82 2714 = 10004: the OCTET STRING header 0482
    // 2710 plus 10000 'r' octets.
    const QByteArray unhandled = QByteArray::fromHex("020102 a082 2714 0482 2710") + QByteArray(10000, 'r');
    test_support::LogCapture log;
    LDAPMessage::DecodeOutcome outcome = LDAPMessage::DecodeOutcome::Decoded;
    EXPECT_FALSE(LDAPMessage::createFromByteArray(unhandled, &outcome));
    // Exactly one unhandled record is expected for the whole message.
    const QStringList records = log.messages().filter(QStringLiteral("Unhandled LDAPMessage: "));
    ASSERT_EQ(records.size(), 1);
    // A record under 300 characters shows the 10000-octet payload was not written out.
    EXPECT_LT(records[0].size(), 300);
    // 10008 is the operation element, 4 header octets plus 10004 contents, without the 3-octet
    // message id.
    EXPECT_TRUE(records[0].contains(QStringLiteral("(10008 bytes)"))) << records[0].toStdString();
}
