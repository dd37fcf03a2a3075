#include "impl/LDAPMessageEnvelope.h"

#include <gtest/gtest.h>

using ldap_impl::LDAPMessageEnvelope;
using Take = LDAPMessageEnvelope::TakeOutcome;

namespace {

QByteArray streamHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// A bind response with the given message id, framed.
QByteArray framedBindResponse(char messageId)
{
    return QByteArray::fromHex("300c 0201") + QByteArray(1, messageId) + QByteArray::fromHex("6107 0a0100 0400 0400");
}

} // namespace

TEST(LdapEnvelopeTest, CutsExactlyOneElement)
{
    QByteArray buffer = framedBindResponse(1) + framedBindResponse(2) + streamHex("300c02");
    Take outcome;
    LDAPMessageEnvelope envelope = LDAPMessageEnvelope::take(buffer, &outcome);
    EXPECT_EQ(outcome, Take::Taken);
    EXPECT_EQ(envelope.contents(), framedBindResponse(1).mid(2));
    envelope = LDAPMessageEnvelope::take(buffer, &outcome);
    EXPECT_EQ(outcome, Take::Taken);
    EXPECT_EQ(envelope.contents(), framedBindResponse(2).mid(2));
    // The start of a third message waits for the rest.
    envelope = LDAPMessageEnvelope::take(buffer, &outcome);
    EXPECT_EQ(outcome, Take::NeedMoreData);
    EXPECT_TRUE(envelope.isNull());
    EXPECT_EQ(buffer, streamHex("300c02"));
}

TEST(LdapEnvelopeTest, SplitAtEveryByte)
{
    const QByteArray whole = framedBindResponse(7);
    for (int split = 0; split < whole.size(); ++split) {
        QByteArray buffer = whole.left(split);
        Take outcome;
        LDAPMessageEnvelope::take(buffer, &outcome);
        EXPECT_EQ(outcome, Take::NeedMoreData) << split;
        EXPECT_EQ(buffer, whole.left(split));
        buffer.append(whole.mid(split));
        EXPECT_EQ(LDAPMessageEnvelope::take(buffer, &outcome).contents(), whole.mid(2));
        EXPECT_EQ(outcome, Take::Taken);
        EXPECT_TRUE(buffer.isEmpty());
    }
}

TEST(LdapEnvelopeTest, LongLengthForms)
{
    const QByteArray contents(300, 'x');
    QByteArray buffer = LDAPMessageEnvelope(contents).toByteArray();
    EXPECT_EQ(buffer.left(4), streamHex("3082012c"));
    Take outcome;
    EXPECT_EQ(LDAPMessageEnvelope::take(buffer, &outcome).contents(), contents);
    // A length split between its octets waits.
    buffer = streamHex("3084000001");
    LDAPMessageEnvelope::take(buffer, &outcome);
    EXPECT_EQ(outcome, Take::NeedMoreData);
    // The three-octet form of large messages.
    const QByteArray large(70000, 'y');
    buffer = streamHex("3083011170") + large + streamHex("30");
    EXPECT_EQ(LDAPMessageEnvelope::take(buffer, &outcome).contents(), large);
    EXPECT_EQ(outcome, Take::Taken);
    EXPECT_EQ(buffer, streamHex("30"));
}

TEST(LdapEnvelopeTest, MalformedFramingIsReportedAndKept)
{
    const char* cases[] = {
        "0102 300c",          // junk in front of a message
        "0400",               // another element where a message is due
        "3080 0000",          // indefinite length
        "3085 0000000010",    // five length octets
        "3084 7fffffff",      // longer than any message accepted
        "3084 ffffffff",      // negative as a signed length
    };
    for (const char* hex : cases) {
        QByteArray buffer = streamHex(hex);
        Take outcome;
        EXPECT_TRUE(LDAPMessageEnvelope::take(buffer, &outcome).isNull());
        EXPECT_EQ(outcome, Take::Malformed) << hex;
        EXPECT_EQ(buffer, streamHex(hex));
    }
    // The largest accepted length waits for its contents.
    QByteArray buffer = QByteArray::fromHex("3084") + QByteArray::fromHex("02000000");
    Take outcome;
    LDAPMessageEnvelope::take(buffer, &outcome);
    EXPECT_EQ(outcome, Take::NeedMoreData);
}
