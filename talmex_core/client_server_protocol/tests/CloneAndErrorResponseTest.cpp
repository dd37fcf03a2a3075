/*
 * Tests two ways the protocol builds one message from another: clone(), which must give a new
 * object of the same concrete class with the same request id, error and bytes, and Response's
 * factories, which turn a request and a ResponseError into that request's response.
 * StrayTypeMessage carries a type number that has no class, so the fallback of clone() and its
 * single log line can be checked through test_support::LogCapture. The last test walks
 * MessageRegistry::all() and pins, in registry order, every response type that drops its error
 * when written, so adding a response type or changing its written form makes that list fail until
 * it is updated.
 */
#include "NetworkMessage.h"
#include "impl/MessageRegistry.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace client_server_protocol;

namespace {

// A message whose type has no class: what clone() meets when the type
// invariant is broken.
class StrayTypeMessage final : public NetworkMessage {
public:
    // The number goes into NetworkMessageType unchecked, so any qint16 can be tried, including 0,
    // negative numbers and the compressed-args mark.
    explicit StrayTypeMessage(qint16 type) : NetworkMessage(NetworkMessageType(type), false) {}
    // Empty args and a fixed text are enough, because the tests only call clone() on this class.
    ArgList toArgs() const override { return {}; }
    QString toString() const override { return QStringLiteral("StrayTypeMessage"); }
};

// The 100000-byte payload of 'v' is large enough that comparing data pointers shows sharing rather
// than copying. The other values only have to survive the round trip.
TalmexVideoFrame sampleVideoFrame()
{
    return TalmexVideoFrame(VideoCodingFormat::H264, QByteArray(100000, 'v'), 2, true, 40, 1000, 960, QSize(1, 90000),
                            QByteArray("aux"));
}

} // namespace

// Each clone is taken through a NetworkMessage pointer, so the dynamic_casts prove that the
// concrete class survives. For the response, both byte forms are compared, and they would differ
// if the clone lost its request id or its error.
TEST(MessageCloneTest, ClonesKeepClassRequestIdAndError)
{
    const PingRequest request(41, 5, 6);
    const std::unique_ptr<NetworkMessage> requestClone(request.clone());
    ASSERT_TRUE(dynamic_cast<PingRequest*>(requestClone.get()));
    EXPECT_EQ(static_cast<PingRequest&>(*requestClone).requestId(), 41);

    const SetUserStatusResponse response(17, ResponseError(QStringLiteral("refused")));
    const std::unique_ptr<NetworkMessage> responseClone(response.clone());
    const auto* typed = dynamic_cast<SetUserStatusResponse*>(responseClone.get());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->requestId(), 17);
    EXPECT_EQ(typed->error(), response.error());
    // Both compression flags are compared because each flag writes its own byte form. Equal bytes
    // in both mean the clone writes exactly what its source does.
    for (const bool compressed : {false, true})
        EXPECT_EQ(responseClone->toByteArray(compressed), response.toByteArray(compressed));

    const InitConnectionResponse init(3, InitConnectionResponse::Success);
    const std::unique_ptr<NetworkMessage> initClone(init.clone());
    EXPECT_TRUE(dynamic_cast<InitConnectionResponse*>(initClone.get()));

    // There is no dynamic_cast here; the static_cast below relies on the event keeping its class
    // and checks only that the explanation text came across.
    const ServerErrorEvent event(QStringLiteral("why"));
    const std::unique_ptr<NetworkMessage> eventClone(event.clone());
    EXPECT_EQ(static_cast<ServerErrorEvent&>(*eventClone).explanation(), "why");
}

// A default-constructed PingRequest is the null form. clone() must still return an object rather
// than nullptr, and that object must report isNull() and print the "[Null]" text.
TEST(MessageCloneTest, NullMessagesCloneNull)
{
    const std::unique_ptr<NetworkMessage> clone(PingRequest().clone());
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->isNull());
    EXPECT_EQ(clone->toString(), "PingRequest[Null]");
}

// The clone must share the frame's encoded bytes: the constData pointers are equal. After reset()
// destroys the source, the clone must still hold all 100000 bytes, sender id 12, and the byte form
// captured beforehand.
TEST(MessageCloneTest, VideoFramePayloadIsSharedAndOutlivesTheSource)
{
    auto source = std::make_unique<VideoFrameEvent>(12, sampleVideoFrame());
    const char* payload = source->videoFrame().encodedData().constData();
    const std::unique_ptr<NetworkMessage> clone(source->clone());
    const auto& cloned = static_cast<const VideoFrameEvent&>(*clone);
    EXPECT_EQ(cloned.videoFrame().encodedData().constData(), payload);
    // Taken before reset(), because the source object no longer exists afterwards.
    const QByteArray bytes = source->toByteArray(false);
    source.reset();
    EXPECT_EQ(cloned.videoFrame().encodedData(), QByteArray(100000, 'v'));
    EXPECT_EQ(cloned.senderUserId(), 12);
    EXPECT_EQ(cloned.toByteArray(false), bytes);
}

// For a type with no class, clone() returns nullptr and logs exactly one line. Types 0 and 0x7F00
// have names and are logged as "<name> is unexpected". 5 and -2 have no name and are logged as
// "Unhandled case" with the number in quotes.
TEST(MessageCloneTest, TypesWithoutAClassCloneToNullWithTheirLine)
{
    struct Case {
        qint16 type;
        QString line;
    };
    const Case cases[] = {
        {0, QStringLiteral("Unknown is unexpected")},
        {0x7F00, QStringLiteral("NetworkMessageWithCompressedArgsDataMark is unexpected")},
        {5, QStringLiteral("Unhandled case: \"5\"")},
        {-2, QStringLiteral("Unhandled case: \"-2\"")},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so each case can expect a log of exactly one line.
        test_support::LogCapture log;
        EXPECT_EQ(StrayTypeMessage(c.type).clone(), nullptr) << c.type;
        EXPECT_EQ(log.messages(), QStringList{c.line});
    }
}

// createErrorResponse picks the request's own response type and keeps request id 17. The expected
// args are the id as qint32 followed by the serialized error, which shows the error is written.
// The last check compares the two shared pointers, so each call must allocate a new response.
TEST(ErrorResponseTest, RefusedRequestIsAnsweredInItsResponseForm)
{
    const ResponseError error(QStringLiteral("Permission denied"));
    const QSharedPointer<Response> response = Response::createErrorResponse(SetUserStatusRequest(17, 4, UserStatus::Active), error);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type(), NetworkMessageType::SetUserStatusResponse);
    EXPECT_EQ(response->requestId(), 17);
    EXPECT_EQ(response->error(), error);
    EXPECT_FALSE(response->isNull());
    ArgList expected;
    expected.append(qint32(17));
    expected.append(error.toByteArray());
    EXPECT_EQ(response->toArgs().toByteArray(), expected.toByteArray());
    EXPECT_NE(Response::createErrorResponse(SetUserStatusRequest(17, 4, UserStatus::Active), error), response);
}

// These response types have no error field in their written form. createErrorResponse still
// returns them, filled with their null defaults: status UnknownError for the connection answer and
// a zero client timestamp for the ping answer. The hex strings pin their exact argument bytes.
TEST(ErrorResponseTest, ResponsesWithoutErrorSlotCarryTheirNullDefaults)
{
    const ResponseError error(QStringLiteral("no"));
    const QSharedPointer<Response> init = Response::createErrorResponse(InitConnectionRequest(8, QByteArray("id")), error);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->type(), NetworkMessageType::InitConnectionResponse);
    EXPECT_EQ(static_cast<InitConnectionResponse&>(*init).status(), InitConnectionResponse::UnknownError);
    EXPECT_EQ(init->toArgs().toByteArray(), QByteArray::fromHex("0608000000" "0203"));

    const QSharedPointer<Response> ping = Response::createErrorResponse(PingRequest(9, 100, 1), error);
    ASSERT_TRUE(ping);
    EXPECT_EQ(static_cast<PingResponse&>(*ping).clientTimestampUtcInMillis(), 0);
    EXPECT_EQ(ping->toArgs().toByteArray(), QByteArray::fromHex("0609000000" "080000000000000000" "080000000000000000"));
}

// A request whose handling failed is answered in its own response type also
// where a refusal is not.
TEST(ErrorResponseTest, AFailedRequestIsAnsweredInItsResponseForm)
{
    // One error text serves all three cases; only the request type, the request id and the
    // expected response type change between them.
    const ResponseError error(QStringLiteral("The server could not store the request's changes."));
    const struct {
        std::shared_ptr<Request> request;
        NetworkMessageType::Value responseType;
    } cases[] = {
        {std::make_shared<SetUserNameRequest>(21, 4, QStringLiteral("carol")), NetworkMessageType::SetUserNameResponse},
        {std::make_shared<SetUserPasswordRequest>(22, 4, QString(), QStringLiteral("Pass-42")),
         NetworkMessageType::SetUserPasswordResponse},
        {std::make_shared<SetUserStatusRequest>(23, 4, UserStatus::Active), NetworkMessageType::SetUserStatusResponse},
    };
    for (const auto& c : cases) {
        // The loop body is shared, so each failure is labelled with the name of the request type
        // that caused it.
        SCOPED_TRACE(c.request->type().name().toStdString());
        const QSharedPointer<Response> response = Response::createFailureResponse(*c.request, error);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->type(), c.responseType);
        EXPECT_EQ(response->requestId(), c.request->requestId());
        EXPECT_EQ(response->error(), error);
    }
}

// A request type with no response form gives a null QSharedPointer, and this outcome writes
// nothing to the log.
TEST(ErrorResponseTest, OtherRequestTypesGiveTheNullResult)
{
    test_support::LogCapture log;
    EXPECT_FALSE(Response::createErrorResponse(TransmitVideoFrameRequest(1, TalmexVideoFrame()), ResponseError()));
    EXPECT_TRUE(log.messages().isEmpty());
}

// The response types whose written form loses an error: an answer of theirs
// reads as a success whatever it holds, so a failure must not be told with
// one. Every other response type carries its error text to the client.
TEST(ErrorResponseTest, OnlyResponsesWithoutAnErrorOnTheWireLoseIt)
{
    // Names are appended in the order MessageRegistry::all() returns them, and QStringList
    // equality depends on order, so the expected list must follow the registry's order as well as
    // its contents.
    QStringList losing;
    for (const MessageClassInfo* info : MessageRegistry::all()) {
        // Entries with no errorResponse factory are skipped, so only types that can be built as an
        // error answer are tested.
        if (info->errorResponse == nullptr)
            continue;
        // Each factory is called with request id 7 and a non-empty error text. isErrorCarried()
        // then tells whether that text survives writing.
        const std::unique_ptr<Response> response(info->errorResponse(7, ResponseError(QStringLiteral("failed"))));
        if (!response->isErrorCarried())
            losing.append(NetworkMessageType(info->type).name());
    }
    // Two write an always empty error slot (an appended chunk's outcome is a
    // number of its own, a created attachment a record); the rest write none.
    const QStringList expected = {
        "PingResponse", "InitConnectionResponse", "LoginResponse", "PresenceStatusesResponse",
        "UserPicturesChecksumResponse", "UserPictureResponse", "AppendAttachmentChunkResponse",
        "TextMessageSummaryChecksumsResponse", "TextMessagePagesResponse", "TextMessageIdToLastModifiedResponse",
        "AttachmentSummaryChecksumsResponse", "AttachmentPagesResponse", "AttachmentIdToLastModifiedResponse",
        "AttachmentFileInfoResponse", "UsersToRoomsChartResponse", "RoomsByRoomIdsResponse", "UsersByUserIdsResponse",
        "CreateAttachmentResponse", "AttachmentsResponse", "TextMessagesResponse", "ServerHealthResponse",
        "UserIntercomSummariesResponse", "PingScoresResponse", "PingTimesResponse", "TransmitSvcVideoFrameResponse",
        "LatestTextMessagesInRoomResponse", "SearchUserResponse", "UserThumbnailsResponse",
        "IsUserNameAvailableResponse", "BasicGlobalPermissionsResponse", "RenewWebApiAccessTokenResponse",
        "ServerCrashReportsResponse", "BasicPublicRoomPermissionsResponse", "BasicPrivateRoomPermissionsResponse",
        "SendTestEmailResponse", "UserSelfRegistrationRequirementsResponse", "UserSelfRegistrationResponse",
        "SendEmailAddressVerificationCodeResponse", "CheckEmailAddressVerificationCodeResponse",
        "TextMessagesInRoomResponse", "TransmitVideoFrameResponse"};
    EXPECT_EQ(losing, expected);
    // A positive control: CreateTextMessageResponse is absent from the list and must report its
    // error as carried.
    const std::unique_ptr<Response> carrying(
        MessageRegistry::find(NetworkMessageType::CreateTextMessageResponse)->errorResponse(7, ResponseError(QStringLiteral("failed"))));
    EXPECT_TRUE(carrying->isErrorCarried());
}
