/*
 * Checks the control protocol's message coding: each message type is turned into bytes and read
 * back, and the byte form is pinned down as a type byte, a zero byte, then the message's argument
 * list. Broken input must give no message and log why, a failed read of the admin command must
 * keep its password hash out of the log, and ping request ids must count up by one.
 */
#include "TestUtil.h"

#include "serialization/ArgList.h"
#include "talmex_server_control_protocol/ControlMessages.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace control = talmex_server_control_protocol;

TEST(ControlMessagesTest, EveryMessageRoundTripsThroughItsByteForm)
{
    // One case per message: a factory so each case builds a fresh message, the type it must carry,
    // and the exact toString text, compared both before and after the round trip.
    struct RoundTripCase {
        std::function<std::unique_ptr<control::NetworkMessage>()> make;
        control::NetworkMessageType type;
        QString text;
    };
    const RoundTripCase cases[] = {
        {[] { return std::make_unique<control::ServerErrorEvent>(QStringLiteral("quota exceeded")); },
         control::NetworkMessageType::ServerErrorEvent, QStringLiteral("ServerErrorEvent[m_explanation=quota exceeded]")},
        {[] { return std::make_unique<control::PingRequest>(7, 1700000000123, 4242); },
         control::NetworkMessageType::PingRequest,
         QStringLiteral("PingRequest[m_requestId=7, m_clientTimestampUtcMillis=1700000000123]")},
        {[] { return std::make_unique<control::PingResponse>(7, 1700000000123); },
         control::NetworkMessageType::PingResponse,
         QStringLiteral("PingResponse[m_requestId=7, m_clientTimestampUtcMillis=1700000000123]")},
        {[] { return std::make_unique<control::ServerInitialInfoRequest>(-3); },
         control::NetworkMessageType::ServerInitialInfoRequest, QStringLiteral("ServerInitialInfoRequest[m_requestId=-3]")},
        {[] {
             // A non-Latin working directory and the port at its 16-bit maximum check that text
             // and range survive the coding.
             return std::make_unique<control::ServerInitialInfoResponse>(9, 4242, QStringLiteral("/srv/талмекс"),
                                                                         QStringLiteral("0.0.0.0"), 65535);
         },
         control::NetworkMessageType::ServerInitialInfoResponse,
         QStringLiteral("ServerInitialInfoResponse[isNull()=false, requestId()=9, m_processId=4242, "
                        "m_workingDirectory=/srv/талмекс, m_host=0.0.0.0, m_port=65535]")},
        {[] {
             // The four-character hash lets the text show m_passwordHash.size()=4: the string form
             // gives the hash's length, not the hash.
             return std::make_unique<control::CreateOrUpdateAdminAccountCommand>(QStringLiteral("admin"),
                                                                                 QStringLiteral("ab12"), 99);
         },
         control::NetworkMessageType::CreateOrUpdateAdminAccountCommand,
         QStringLiteral("CreateOrUpdateAdminAccountCommand[isNull()=false, m_userName=admin, m_passwordHash.size()=4, "
                        "m_lastModifiedUtcMillis=99]")},
    };
    for (const RoundTripCase& c : cases) {
        const std::unique_ptr<control::NetworkMessage> message = c.make();
        const QByteArray bytes = message->toByteArray();
        ASSERT_GE(bytes.size(), 2);
        // Casting both sides to quint8 compares the byte unsigned, as QByteArray::at returns a
        // char that may be signed.
        EXPECT_EQ(quint8(bytes.at(0)), quint8(c.type.value()));
        EXPECT_EQ(bytes.at(1), '\0');
        // Everything after the two header bytes must equal the argument list alone.
        EXPECT_EQ(bytes.mid(2), message->toArgs().toByteArray());
        EXPECT_EQ(message->toString(), c.text);

        const std::unique_ptr<control::NetworkMessage> read = control::NetworkMessage::createFromByteArray(bytes);
        ASSERT_TRUE(read) << c.text.toStdString();
        EXPECT_EQ(read->type(), c.type);
        // Writing the read message again must give the same bytes, so the reader loses or changes
        // no field.
        EXPECT_EQ(read->toByteArray(), bytes);
        EXPECT_EQ(read->toString(), c.text);
    }

    // The read message is released and cast to its known type to reach its accessors, then deleted
    // by hand since no unique_ptr owns it any more.
    const auto* response = static_cast<const control::ServerInitialInfoResponse*>(
        control::NetworkMessage::createFromByteArray(
            control::ServerInitialInfoResponse(1, 2, QStringLiteral("d"), QStringLiteral("h"), 65535).toByteArray())
            .release());
    EXPECT_EQ(response->port(), 65535);
    EXPECT_EQ(response->requestId(), 1);
    delete response;
    // A default-constructed message is null and prints only Null.
    EXPECT_EQ(control::PingRequest().toString(), QStringLiteral("PingRequest[Null]"));
}

TEST(ControlMessagesTest, AnUnreadableAdminCommandDoesNotLogItsPasswordHash)
{
    // The stored hash logs a user in like the password: it must never reach a log.
    ArgList args;
    args.append(QStringLiteral("admin"));
    args.append(QStringLiteral("5baa61e4c9b93f3f0682250b6cf8331b7ee68fd8"));
    test_support::LogCapture log;
    // The two header bytes are followed by only a user name and a hash, so the arguments do not
    // fit the command and reading fails.
    EXPECT_FALSE(control::NetworkMessage::createFromByteArray(QByteArray("\x0e\x00", 2) + args.toByteArray()));
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
    // A leading piece of the hash is enough to catch it had the bad arguments been logged as they
    // are.
    EXPECT_FALSE(log.contains(QStringLiteral("5baa61e4")));
}

TEST(ControlMessagesTest, BrokenBytesGiveNoMessageAndAreLogged)
{
    // bytes is the input; logged holds fragments that must each appear somewhere in that case's
    // log.
    struct BrokenCase {
        QByteArray bytes;
        QStringList logged;
    };
    ArgList twoValues;
    twoValues.append(qint32(1));
    twoValues.append(qint64(2));
    ArgList wrongType;
    wrongType.append(QStringLiteral("not a number"));
    // Inputs under two bytes log their length and then, as the log shows, type 0; byte value 2 is
    // no known type; the next two carry well-formed values of the wrong count or kind; the last
    // ends in bytes that are no argument list.
    const BrokenCase cases[] = {
        {QByteArray(),
         {QStringLiteral("serializedNetworkMessage.length() too small: 0. Must be at least2."),
          QStringLiteral("Unexpected NetworkMessage::NetworkMessageType: 0")}},
        {QByteArray("\x0a", 1),
         {QStringLiteral("serializedNetworkMessage.length() too small: 1. Must be at least2."),
          QStringLiteral("Unexpected NetworkMessage::NetworkMessageType: 0")}},
        {QByteArray("\x02\x00", 2),
         {QStringLiteral("Unexpected value: 2"), QStringLiteral("Unexpected NetworkMessage::NetworkMessageType: 0")}},
        {QByteArray("\x0a\x00", 2) + twoValues.toByteArray(),
         {QStringLiteral("Wrong args:"), QStringLiteral("Cannot create PingRequest from QByteArray")}},
        {QByteArray("\x0c\x00", 2) + wrongType.toByteArray(), {QStringLiteral("Wrong args:")}},
        {QByteArray("\x0c\x00\x06\x01", 4), {QStringLiteral("Cannot create args")}},
    };
    for (const BrokenCase& c : cases) {
        // A fresh capture per case, so fragments are matched only against that case's log.
        test_support::LogCapture log;
        EXPECT_FALSE(control::NetworkMessage::createFromByteArray(c.bytes)) << c.bytes.toHex().toStdString();
        for (const QString& fragment : c.logged)
            EXPECT_TRUE(log.contains(fragment)) << fragment.toStdString() << " in " << log.messages().join('|').toStdString();
    }

    // Values after the last one are ignored.
    ArgList extra = control::ServerInitialInfoRequest(5).toArgs();
    extra.append(QStringLiteral("later field"));
    const auto message = control::NetworkMessage::createFromByteArray(QByteArray("\x0c\x00", 2) + extra.toByteArray());
    ASSERT_TRUE(message);
    EXPECT_EQ(static_cast<const control::Request&>(*message).requestId(), 5);
}

TEST(ControlMessagesTest, PingRequestIdsCountUp)
{
    // The first id is read rather than assumed, so the check holds whatever earlier calls have
    // used.
    const qint32 first = control::nextPingRequestId();
    EXPECT_EQ(control::nextPingRequestId(), first + 1);
}

} // namespace
