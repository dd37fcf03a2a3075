// The table-built message classes: one round trip over every registered
// class, then the read rules, flags and debug texts the rows can express,
// shown on a few registered classes and on rows declared here for the test.
#include "NetworkMessage.h"
#include "impl/MessageCodec.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"

#include "TestUtil.h"
#include "user/UserStatus.h"

#include <gtest/gtest.h>

#include <memory>

namespace client_server_protocol::table_probe {

// Rows of a family that exists only in this test, borrowing two type numbers
// whose classes are not registered here.
#define TALMEX_TableProbeRequest_MEMBERS(M)                                                                \
    M(HostPort, serverHostPort, wire::HostPortPair, {}, Required, {}, "m_serverHostPort.toString()")       \
    M(FlatSet<qint64>, userIds, wire::FlatSetInt64, {}, Required, {}, "m_userIds")                         \
    M(QString, password, wire::String, {}, Required, {}, nullptr)                                          \
    M(qint32, perPage, wire::Int32, 0, Exactly(6), 10, "m_perPage")
TALMEX_REQUEST_CLASS(SearchUserRequest, TALMEX_TableProbeRequest_MEMBERS)
TALMEX_DEFINE_MESSAGE(SearchUserRequest, TALMEX_TableProbeRequest_MEMBERS, LogReaderError | IsNullLabel)

#define TALMEX_TableProbeResponse_MEMBERS(M)                                                                \
    M(QList<qint16>, types, wire::SortedInt16List, {}, Required, {}, "m_types")                            \
    M(qint64, limit, wire::Int64, -1, AtLeast(4), -1, "m_limit")
TALMEX_RESPONSE_CLASS(SearchUserResponse, TALMEX_TableProbeResponse_MEMBERS,
    static bool checkRead(SearchUserResponse& message);)
TALMEX_DEFINE_MESSAGE(SearchUserResponse, TALMEX_TableProbeResponse_MEMBERS, NoFlags)

bool SearchUserResponse::checkRead(SearchUserResponse& message)
{
    // The probe response's list is the id, the error slot, the types and the limit. AtLeast(4)
    // reads limit only from four or more values and leaves it at -1 otherwise. The hook lets -1
    // and any larger value through, so the absent default passes. When it returns false, fromArgs
    // gives the null message: -9 fails this way.
    if (message.m_limit >= -1)
        return true;
    // The tests expect this line to be the only log record of a refused read.
    qCritical() << "Negative limit";
    return false;
}

#undef TALMEX_TableProbeRequest_MEMBERS
#undef TALMEX_TableProbeResponse_MEMBERS

} // namespace client_server_protocol::table_probe

using namespace client_server_protocol;
using TableProbeRequest = table_probe::SearchUserRequest;
using TableProbeResponse = table_probe::SearchUserResponse;

namespace {

// Turns the class's type number into its name. The tests use it as the trace label and as the
// expected start of the debug text, as in "PingResponse[".
QString registeredName(const MessageClassInfo& info)
{
    return NetworkMessageType(info.type).name();
}

} // namespace

// Every class registered with the factory: its sample survives toArgs and
// fromArgs, clone, and the byte layout with and without compression; its
// null form prints; its base matches its type's family.
TEST(MessageTableTest, EveryRegisteredClassRoundTrips)
{
    const QList<const MessageClassInfo*> infos = MessageRegistry::all();
    // At least ten classes are required, so an empty or half-filled registry cannot pass the loop
    // vacuously. Registration errors are joined with '|' into the failure text.
    ASSERT_GE(infos.size(), 10);
    EXPECT_TRUE(MessageRegistry::registrationErrors().isEmpty())
        << MessageRegistry::registrationErrors().join('|').toStdString();
    for (const MessageClassInfo* info : infos) {
        SCOPED_TRACE(registeredName(*info).toStdString());
        // sample() and decode() results are held in unique_ptr, so an ASSERT that returns early
        // still frees them.
        const std::unique_ptr<NetworkMessage> sample(info->sample());
        EXPECT_EQ(sample->type(), info->type);
        EXPECT_FALSE(sample->isNull());
        // These bytes are the reference for every copy that follows. The decoded form, the clone
        // and both byte layouts must reproduce them exactly.
        const QByteArray args = sample->toArgs().toByteArray();
        EXPECT_TRUE(sample->toString().startsWith(registeredName(*info) + QLatin1Char('[')));

        const std::unique_ptr<NetworkMessage> decoded(info->decode(sample->toArgs()));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->toArgs().toByteArray(), args);
        // A response without an error slot reads back without the error.
        const auto* sampleResponse = dynamic_cast<const Response*>(sample.get());
        const auto* decodedResponse = dynamic_cast<const Response*>(decoded.get());
        // Debug texts are compared only when the errors agree. A response whose error changed on
        // the way must come back with the default ResponseError.
        if (sampleResponse && decodedResponse->error() != sampleResponse->error())
            EXPECT_EQ(decodedResponse->error(), ResponseError());
        else
            EXPECT_EQ(decoded->toString(), sample->toString());

        const std::unique_ptr<NetworkMessage> clone(sample->clone());
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->toArgs().toByteArray(), args);

        // createFromByteArray is not told the class, so it must find it from the bytes, with
        // compression off and then on.
        for (const bool compressed : {false, true}) {
            const std::unique_ptr<NetworkMessage> read(NetworkMessage::createFromByteArray(sample->toByteArray(compressed)));
            ASSERT_TRUE(read);
            EXPECT_EQ(read->toArgs().toByteArray(), args);
        }

        // The null form must be null and still print something, such as "PingResponse[Null]".
        const std::unique_ptr<NetworkMessage> nullForm(info->nullForm());
        EXPECT_TRUE(nullForm->isNull());
        EXPECT_FALSE(nullForm->toString().isEmpty());

        // The family comes from the type number alone. isRequest and isResponse must agree with
        // it, and only response classes carry an errorResponse builder.
        const NetworkMessageType::Family family = NetworkMessageType(info->type).family();
        EXPECT_EQ(sample->isRequest(), family == NetworkMessageType::Family::Request);
        EXPECT_EQ(sample->isResponse(), family == NetworkMessageType::Family::Response);
        EXPECT_EQ(info->errorResponse != nullptr, family == NetworkMessageType::Family::Response);
        if (info->errorResponse) {
            // The builder takes a request id and an error. The refused response must keep the
            // class's type and the id 3, and it must not be null.
            const std::unique_ptr<Response> refused(info->errorResponse(3, ResponseError(QStringLiteral("no"))));
            EXPECT_EQ(refused->type(), info->type);
            EXPECT_EQ(refused->requestId(), 3);
            EXPECT_FALSE(refused->isNull());
        }
    }
}

TEST(MessageTableTest, OptionalTailTakesItsAbsentDefault)
{
    ArgList args;
    args.append(qint32(4));
    args.append(qint64(77));
    // Two values, the request id 4 and 77, leave out the optional last member. It takes its absent
    // default 0, and the message is not null.
    const PingRequest twoValues = PingRequest::fromArgs(args);
    EXPECT_FALSE(twoValues.isNull());
    EXPECT_EQ(twoValues.previousRoundTripTimeInMillis(), 0);

    // A third value of the wrong type is not skipped. The read fails whole, and the log holds the
    // general "Wrong args" text with the list rather than a reader's index message.
    args.append(QStringLiteral("not a qint16"));
    test_support::LogCapture log;
    EXPECT_TRUE(PingRequest::fromArgs(args).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"%1\"").arg(args.toString())});
}

TEST(MessageTableTest, ResponseWithoutErrorSlotReadsNoError)
{
    // PingResponse writes no error slot, so its three values are the id and the two timestamps.
    // Its debug text still prints m_error as NoError.
    const PingResponse response(6, 10, 20);
    ArgList expected;
    expected.append(qint32(6));
    expected.append(qint64(10));
    expected.append(qint64(20));
    EXPECT_EQ(response.toArgs().toByteArray(), expected.toByteArray());
    EXPECT_EQ(response.toString(),
              "PingResponse[m_requestId=6, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=], "
              "m_clientTimestampUtcInMillis=10, m_serverTimestampUtcInMillis=20]");
    EXPECT_EQ(PingResponse().toString(), "PingResponse[Null]");
}

TEST(MessageTableTest, ResponseArgumentsBeginWithIdAndErrorSlot)
{
    // A response with only its request id writes the id and the error slot, compared byte for
    // byte.
    EXPECT_EQ(SetUserStatusResponse(7).toArgs().toByteArray(), QByteArray::fromHex("0607000000" "1800000000"));
}

TEST(MessageTableTest, EnumerationMembersGoThroughFromInt)
{
    ArgList args;
    args.append(qint32(1));
    args.append(qint64(5));
    args.append(qint8(9));
    test_support::LogCapture log;
    // Status 9 is not a known status. The read still succeeds and logs once, and userStatus comes
    // out as Suspended rather than the message becoming null.
    const SetUserStatusRequest request = SetUserStatusRequest::fromArgs(args);
    EXPECT_FALSE(request.isNull());
    EXPECT_EQ(request.userStatus(), UserStatus::Suspended);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected intValue: 9")});
    EXPECT_EQ(request.toString(), "SetUserStatusRequest[m_userId=5, m_userStatus.name()=Suspended]");
}

TEST(MessageTableTest, CastStatusFallsBackWithoutFailing)
{
    // An unlisted positive and a negative status both fall back to UnknownError. Each logs one
    // record, and the response stays non-null.
    for (const qint8 status : {qint8(2), qint8(-1)}) {
        ArgList args;
        args.append(qint32(1));
        args.append(status);
        test_support::LogCapture log;
        const InitConnectionResponse response = InitConnectionResponse::fromArgs(args);
        EXPECT_FALSE(response.isNull());
        EXPECT_EQ(response.status(), InitConnectionResponse::UnknownError);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected statusValue: %1").arg(status)});
    }
}

TEST(MessageTableTest, ByteArraysPrintAsHex)
{
    // Byte arrays print as lowercase hex, both inside a message and through printMessageMember
    // directly.
    EXPECT_EQ(UsersToRoomsChartRequest(2, QByteArray::fromHex("0aff")).toString(),
              "UsersToRoomsChartRequest[requestId()=2, m_slaveChartChecksum=0aff]");
    ToStringBuilder builder(QStringLiteral("Probe"));
    printMessageMember(builder, "m_bytes", QByteArray::fromHex("0aff"));
    EXPECT_EQ(builder.toString(), "Probe[m_bytes=0aff]");
    // A session id is a secret: only its length is printed.
    EXPECT_EQ(InitConnectionRequest(2, QByteArray::fromHex("0aff")).toString(),
              "InitConnectionRequest[requestId()=2, m_userSessionId.size()=2]");
}

TEST(MessageTableTest, ExactCountRuleAndReaderErrorText)
{
    const TableProbeRequest probe(3, HostPort(QStringLiteral("h"), 9), FlatSet<qint64>{4, 1, 4}, QStringLiteral("pw"), 25);
    // The id set {4, 1, 4} prints as {1,4}, sorted with the repeat dropped, and the password is
    // left out.
    EXPECT_EQ(probe.toString(), "SearchUserRequest[isNull()=false, requestId()=3, m_serverHostPort=" + probe.serverHostPort().toString()
                                    + ", m_userIds={1,4}, m_perPage=25]");
    // Only the first 30 characters are compared, which is enough to see the null label.
    EXPECT_EQ(TableProbeRequest().toString().left(30), "SearchUserRequest[isNull()=tru");

    ArgList args = probe.toArgs();
    EXPECT_EQ(TableProbeRequest::fromArgs(args).perPage(), 25);
    // A seventh value breaks Exactly(6), so perPage reads as 10 instead of the written 25.
    args.append(qint32(1));
    EXPECT_EQ(TableProbeRequest::fromArgs(args).perPage(), 10);

    ArgList withoutPort;
    withoutPort.append(qint32(3));
    withoutPort.append(QStringLiteral("host"));
    // A string sits where the port belongs. Because of LogReaderError, the log names the reader's
    // type and index 2 instead of printing the whole list.
    withoutPort.append(QStringLiteral("not a port"));
    test_support::LogCapture log;
    EXPECT_TRUE(TableProbeRequest::fromArgs(withoutPort).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot read quint16 by index 2")});
}

TEST(MessageTableTest, ReadHookRefusesAndSortedListsAreSorted)
{
    // The types {300, 1, 300} read back as {1, 300}, sorted with the repeat dropped, and a limit
    // of -1 passes the hook.
    TableProbeResponse response(5, QList<qint16>{300, 1, 300}, -1);
    ArgList args = response.toArgs();
    ASSERT_EQ(args.size(), 4);
    const TableProbeResponse read = TableProbeResponse::fromArgs(args);
    EXPECT_EQ(read.types(), (QList<qint16>{1, 300}));
    EXPECT_EQ(read.limit(), -1);

    const TableProbeResponse negative(5, QList<qint16>{}, -9);
    test_support::LogCapture log;
    // -9 is written without complaint, but the read hook refuses it.
    EXPECT_TRUE(TableProbeResponse::fromArgs(negative.toArgs()).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Negative limit")});
}

TEST(MessageTableTest, TextMessagesResponseWritesItsEmptySlot)
{
    const TextMessagesResponse response(1, TextMessageSet());
    const ArgList args = response.toArgs();
    // Even an empty message set takes a value, giving three values: the id, the error slot and the
    // set.
    EXPECT_EQ(args.size(), 3);
    ArgList twoValues;
    twoValues.append(qint32(1));
    twoValues.append(QByteArray());
    // Just two values, the id and an empty byte array, still read as a non-null response.
    EXPECT_FALSE(TextMessagesResponse::fromArgs(twoValues).isNull());
    EXPECT_EQ(response.toString().right(24), "m_textMessages.size()=0]");
}
