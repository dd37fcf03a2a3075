// The messages a client needs to connect, log in, post and read: one table of
// every class of the log-in, handshake, log-in response, text-message and
// attachment families with their round trips, prefix rules and texts, then
// the edge cases of single classes.
#include "impl/MessageRegistry.h"
#include "impl/NetworkMessageUtil.h"
#include "impl/TextMessageSerializer.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"

#include "TestUtil.h"
#include "attachment/Attachment.h"
#include "pages/EntityPage.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/ArgList.h"
#include "text_message/TextMessage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QSize>

#include <functional>
#include <optional>
#include <memory>
#include <tuple>
#include <type_traits>

using namespace client_server_protocol;

namespace {

// The text of a default ResponseError inside a response, with the request id left as %1;
// mainRoadResponseHead fills it in and rows compare it against toString output.
const QString kMainRoadNoErrorText = QStringLiteral("m_requestId=%1, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]");

// Builds the start of a response's text: the class name, an open bracket and the no-error fields.
// The bracket is left open so each row can append its own fields and the closing "]". For example,
// ("LogoutResponse", 5) gives "LogoutResponse[m_requestId=5, m_error=...]" once "]" is appended.
QString mainRoadResponseHead(const char* className, qint32 requestId)
{
    return QLatin1String(className) + QLatin1Char('[') + kMainRoadNoErrorText.arg(requestId);
}

// A fixed text message used by the text-event rows. The rows call it twice, once to build the
// event and once to build its expected text, so both calls must yield the same value.
TextMessage mainRoadTextMessage()
{
    return TextMessage(31, 2, 3, 0, TextMessageType::Issue, TextMarkupType::TextMarkdown, QStringLiteral("fix it"),
                       TextMessageProperties(), 1001, 2002);
}

// A fixed attachment used by the created and updated attachment event rows, both as the payload
// and inside the expected text.
Attachment mainRoadAttachment()
{
    return Attachment(41, 5, 6, AttachmentState::fromInt(1), QStringLiteral("f.txt"), 99, QByteArray("sum"),
                      AttachmentProperties(), 10, 20);
}

// A one-user, one-relation chart that the chart response row nests, so that the chart's own text
// and bytes travel inside the response.
UsersToRoomsChart mainRoadChart()
{
    // Maps user 1 to 100. It is the only non-empty map, so the chart is not in its null form.
    QMap<qint64, qint64> userTimes;
    userTimes.insert(1, 100);
    return UsersToRoomsChart(1, userTimes, QMap<qint64, qint64>(),
                             UserToRoomRelationSet(QList<UserToRoomRelation>{
                                 UserToRoomRelation(1, 4, UserToRoomRelationProperties())}));
}

// An intercom summary for user 4 with repeats absent and peers already sorted. That way the
// read-back summary equals the built one and the row needs no asymmetry.
UserIntercomSummary mainRoadSummary()
{
    return UserIntercomSummary(4, IntercomPeers({3, 7}), IntercomPeers(), IntercomPeers({1}), IntercomPeers({2, 9}));
}

// One class of the table: a value-built message, the message its toArgs
// reads back as (the same unless the row documents an asymmetry), which
// prefixes of its toArgs list read ('r') or are refused ('x'), one character
// per prefix length from 0 up to one less than the whole list, and its texts.
struct MainRoadCase {
    // The class name taken from the built message's type. TableCoversEveryClassOnce checks that
    // these names are unique.
    QString name;
    // Held through the base class so rows of different message classes fit into one list.
    std::shared_ptr<NetworkMessage> built;
    // What reading back built->toArgs() must give. It is the same as built unless the reader
    // normalises a value, as the handshake rows' type lists do.
    std::shared_ptr<NetworkMessage> readBack;
    // Empty when readBack equals built. Otherwise it is a short reason, shown in the trace of the
    // round-trip test.
    QString asymmetry;
    // One 'r' or 'x' per prefix length from 0 to size-1. Its length must equal the number of
    // values toArgs writes, which EveryPrefixIsRefusedOrReadAsTheRowSays asserts.
    const char* prefixes;
    // The tag of each value toArgs writes.
    QString wireTags;
    // True when a refused prefix is recorded by the reader as "Cannot read ..." instead of the
    // generic "Wrong args: ..." record.
    bool logsReaderError;
    // The exact toString of the built message.
    QString valueText;
    // The exact toString of the default-constructed, null message.
    QString nullText;
    // Wraps M::fromArgs so the tests can read any row without knowing its class. The caller owns
    // the returned message.
    std::function<NetworkMessage*(const ArgList&)> fromArgs;
    // Makes a default-constructed M. The caller owns it.
    std::function<NetworkMessage*()> nullForm;
    // Compares the getters of two messages of the row's class, as tuples, plus their null flags.
    std::function<void(const NetworkMessage&, const NetworkMessage&)> expectSameGetters;
};

// Builds one table row from a value-built message and a getter lambda that returns a comparable
// value or tuple. Wrapping readBack in std::type_identity_t keeps M deduced from built alone, so a
// plain M can be passed as readBack and still convert to the optional. Left empty, readBack
// defaults to built.
template <typename M, typename Getters>
MainRoadCase mainRoadCase(M built, Getters getters, const char* prefixes, const char* wireTags, const QString& valueText,
                        const QString& nullText, std::type_identity_t<std::optional<M>> readBack = {}, const QString& asymmetry = {},
                        bool logsReaderError = false)
{
    MainRoadCase c;
    c.name = built.type().name();
    c.built = std::make_shared<M>(built);
    // Without an explicit read-back form, the round trip must return exactly the built message.
    c.readBack = std::make_shared<M>(readBack ? *readBack : built);
    c.asymmetry = asymmetry;
    c.prefixes = prefixes;
    c.wireTags = QString::fromLatin1(wireTags);
    c.logsReaderError = logsReaderError;
    c.valueText = valueText;
    c.nullText = nullText;
    // The returned pointer goes straight into a unique_ptr in each test that calls it.
    c.fromArgs = [](const ArgList& args) -> NetworkMessage* { return new M(M::fromArgs(args)); };
    c.nullForm = []() -> NetworkMessage* { return new M(); };
    // The getter lambda is copied into the closure so the row keeps it after mainRoadCase returns.
    c.expectSameGetters = [getters](const NetworkMessage& expected, const NetworkMessage& actual) {
        // A dynamic_cast catches a factory that produced the wrong class. ASSERT_NE is allowed
        // here because the lambda returns void.
        const M* read = dynamic_cast<const M*>(&actual);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->isNull(), expected.isNull());
        // The expected message always comes from the same row, so the static_cast to M holds. The
        // tuple equality covers every getter the row lists, and the failure message prints what
        // was actually read.
        EXPECT_TRUE(getters(static_cast<const M&>(expected)) == getters(*read)) << read->toString().toStdString();
    };
    return c;
}

// Builds the 33-row table, one row per message class, grouped as the comments show. Each test
// calls this again and gets fresh messages.
QList<MainRoadCase> mainRoadCases()
{
    // The host-and-port text is computed once and spliced into the expected texts, so they follow
    // HostPort's own formatting.
    const QString hostPort = HostPort(QStringLiteral("chat.example"), 443).toString();
    // Sixteen bytes, so the log-in response text shows "m_userSessionId.size()=16" and never the
    // bytes themselves.
    const QByteArray sessionId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    EntityPageList pages;
    pages.append(EntityPage(1, 9, QByteArray("ck")));
    // Inserted as 9 then 5. The expected text lists 5 first, following the map's key order.
    QMap<qint64, PresenceStatus> presence;
    presence.insert(9, PresenceStatus::Away);
    presence.insert(5, PresenceStatus::Available);

    QList<MainRoadCase> cases;
    // Log-in, log-out, text-message and attachment requests.
    cases << mainRoadCase(
        LoginRequest(3, QStringLiteral("ann"), QStringLiteral("secret"), ClientType::Android, QStringLiteral("tok"), false),
        [](const LoginRequest& m) {
            // The password is compared here even though it never appears in the text.
            return std::tuple(m.requestId(), m.userName(), m.password(), m.clientType(), m.clientDeviceToken(),
                              m.isClientSignedByProductionCertificate());
        },
        "xxxrrr", "Int32 String String Int8 String Bool",
        "LoginRequest[requestId()=3, m_userName=ann, m_clientType.name()=Android, m_clientDeviceToken.length()=3, "
        "m_isClientSignedByProductionCertificate=false]",
        "LoginRequest[Null]");
    // A single value, so the only prefix, the empty list, is refused.
    cases << mainRoadCase(LogoutRequest(4), [](const LogoutRequest& m) { return m.requestId(); }, "x", "Int32",
                         "LogoutRequest[requestId()=4]", "LogoutRequest[Null]");
    // A default ResponseError travels as a ByteArray after the request id.
    cases << mainRoadCase(LogoutResponse(5, ResponseError()), [](const LogoutResponse& m) { return std::tuple(m.requestId(), m.error()); },
                         "xx", "Int32 ByteArray", mainRoadResponseHead("LogoutResponse", 5) + "]", "LogoutResponse[Null]");
    cases << mainRoadCase(
        CreateTextMessageRequest(6, 10, 11, TextMessageType::Meeting, TextMarkupType::TextHtml, QStringLiteral("hi"),
                                 QByteArray("prop")),
        [](const CreateTextMessageRequest& m) {
            return std::tuple(m.requestId(), m.roomId(), m.parentTextMessageId(), m.textMessageType(),
                              m.textMarkupType(), m.text(), m.properties());
        },
        "xxxxxxx", "Int32 Int64 Int64 Int16 Int8 String ByteArray",
        "CreateTextMessageRequest[requestId()=6, m_roomId=10, m_parentTextMessageId=11, "
        "m_textMessageType.name()=Meeting, m_textMarkupType.name()=TextHtml, m_text=hi, m_properties.length()=4]",
        "CreateTextMessageRequest[Null]");
    // Request id 0 still round-trips; the row reads it back unchanged.
    cases << mainRoadCase(ServerHealthRequest(0), [](const ServerHealthRequest& m) { return m.requestId(); }, "x", "Int32",
                         "ServerHealthRequest[requestId()=0]", "ServerHealthRequest[Null]");
    // The checksum prints as hex in the text: the bytes 0a ff print as "0aff".
    cases << mainRoadCase(UsersToRoomsChartRequest(7, QByteArray::fromHex("0aff")),
                         [](const UsersToRoomsChartRequest& m) { return std::tuple(m.requestId(), m.slaveChartChecksum()); },
                         "xx", "Int32 ByteArray", "UsersToRoomsChartRequest[requestId()=7, m_slaveChartChecksum=0aff]",
                         "UsersToRoomsChartRequest[Null]");
    // Six values with Next as the direction. TextMessageRequestsTest covers the older five-value
    // layout.
    cases << mainRoadCase(
        TextMessagesInRoomRequest(8, 12, 13, 14, 50, TextMessagesInRoomRequest::Next),
        [](const TextMessagesInRoomRequest& m) {
            return std::tuple(m.requestId(), m.roomId(), m.parentTextMessageId(), m.boundaryTextMessageId(),
                              m.maxTextMessagesLimit(), m.direction());
        },
        "xxxxxx", "Int32 Int64 Int64 Int64 Int32 Bool",
        "TextMessagesInRoomRequest[requestId()=8, m_roomId=12, m_parentTextMessageId=13, m_boundaryTextMessageId=14, "
        "m_maxTextMessagesLimit=50, m_direction=Next]",
        "TextMessagesInRoomRequest[Null]");
    // "xxr": ids without timestamps read, with the timestamps left empty.
    cases << mainRoadCase(
        SetTextMessagesReadTimestampsRequest(9, QList<qint64>{1, 2}, QList<qint64>{100, 200}),
        [](const SetTextMessagesReadTimestampsRequest& m) {
            return std::tuple(m.requestId(), m.textMessageIds(), m.readTimestamps());
        },
        "xxr", "Int32 Int64List Int64List",
        "SetTextMessagesReadTimestampsRequest[requestId()=9, m_textMessageIds.size()=2, m_readTimestamps.size()=2]",
        "SetTextMessagesReadTimestampsRequest[Null]");
    // Response rows all share the request-id-and-error layout and the head built by
    // mainRoadResponseHead.
    cases << mainRoadCase(SetTextMessagesReadTimestampsResponse(10, ResponseError()),
                         [](const SetTextMessagesReadTimestampsResponse& m) { return std::tuple(m.requestId(), m.error()); },
                         "xx", "Int32 ByteArray", mainRoadResponseHead("SetTextMessagesReadTimestampsResponse", 10) + "]",
                         "SetTextMessagesReadTimestampsResponse[Null]");
    cases << mainRoadCase(DeleteTextMessageRequest(11, 77),
                         [](const DeleteTextMessageRequest& m) { return std::tuple(m.requestId(), m.textMessageId()); },
                         "xx", "Int32 Int64", "DeleteTextMessageRequest[m_textMessageId=77]", "DeleteTextMessageRequest[Null]");
    cases << mainRoadCase(DeleteTextMessageResponse(12, ResponseError()),
                         [](const DeleteTextMessageResponse& m) { return std::tuple(m.requestId(), m.error()); }, "xx", "Int32 ByteArray",
                         mainRoadResponseHead("DeleteTextMessageResponse", 12) + "]", "DeleteTextMessageResponse[Null]");
    // The set is built from {5, 3, 5}, so it holds two ids. They travel as one ByteArray, not an
    // Int64List, and the text shows size()=2.
    cases << mainRoadCase(AttachmentsRequest(13, FlatSet<qint64>{5, 3, 5}),
                         [](const AttachmentsRequest& m) { return std::tuple(m.requestId(), m.attachmentIds()); }, "xx", "Int32 ByteArray",
                         "AttachmentsRequest[requestId()=13, m_attachmentIds.size()=2]", "AttachmentsRequest[Null]");
    // Unlike attachment ids, user ids travel as an Int64List.
    cases << mainRoadCase(UserThumbnailsRequest(14, FlatSet<qint64>{9, 2}),
                         [](const UserThumbnailsRequest& m) { return std::tuple(m.requestId(), m.userIds()); }, "xx", "Int32 Int64List",
                         "UserThumbnailsRequest[m_userIds.size()=2]", "UserThumbnailsRequest[Null]");
    // Five values, every one required: each shorter prefix is refused.
    cases << mainRoadCase(
        CreateAttachmentRequest(15, 20, 21, QStringLiteral("a.png"), 4096),
        [](const CreateAttachmentRequest& m) {
            return std::tuple(m.requestId(), m.roomId(), m.textMessageId(), m.fileName(), m.fileSize());
        },
        "xxxxx", "Int32 Int64 Int64 String Int64",
        "CreateAttachmentRequest[requestId()=15, m_textMessageId=21, m_roomId=20, m_fileName=a.png, m_fileSize=4096]",
        "CreateAttachmentRequest[Null]");

    // Handshake, UDP key and screen-sharing messages.
    const auto handshakeRequestGetters = [](const HandshakeRequest& m) {
        // A named lambda because the type of a lambda cannot be written out. The row needs it as a
        // template argument.
        return std::tuple(m.requestId(), m.clientProtocolVersion(), m.talmexServerHostPort(),
                          m.networkMessageTypesSupportedByClient());
    };
    // The list {300, 1, 32512, 1} reads back as {1, 300, 32512}, the row's read-back form. Its
    // refusals come from the reader ("Cannot read ..."), hence the trailing true. "xxrxr": version
    // without address reads, host without port is refused, and host and port without the list
    // reads.
    cases << mainRoadCase(
        HandshakeRequest(16, 21, HostPort(QStringLiteral("chat.example"), 443), QList<qint16>{300, 1, 32512, 1}),
        handshakeRequestGetters, "xxrxr", "Int32 Int32 String UInt16 Int16List",
        "HandshakeRequest[requestId()=16, m_clientProtocolVersion=21, m_talmexServerHostPort=" + hostPort
            + ", m_networkMessageTypesSupportedByClient={300,1,32512,1}]",
        "HandshakeRequest[Null]",
        HandshakeRequest(16, 21, HostPort(QStringLiteral("chat.example"), 443), QList<qint16>{1, 300, 32512}),
        "the type list reads sorted and without repeats", true);
    // Same pattern as the request's getters.
    const auto handshakeResponseGetters = [](const HandshakeResponse& m) {
        return std::tuple(m.requestId(), m.error(), m.minProtocolVersionSupportedByServer(),
                          m.maxProtocolVersionSupportedByServer(), m.redirectHostPort(), m.talmexServerId(),
                          m.networkMessageTypesSupportedByServer());
    };
    // Eight values. "xxxxxxrr": everything through the redirect port is required, while the server
    // id and the type list are optional. The list {7, 0, 32512} reads back sorted as {0, 7,
    // 32512}. A non-empty error text prints with the CommonError code.
    cases << mainRoadCase(
        HandshakeResponse(17, ResponseError(QStringLiteral("old")), 21, 22, HostPort(QStringLiteral("chat.example"), 443),
                          QByteArray::fromHex("beef"), QList<qint16>{7, 0, 32512}),
        handshakeResponseGetters, "xxxxxxrr", "Int32 ByteArray Int16 Int16 String UInt16 ByteArray Int16List",
        "HandshakeResponse[m_requestId=17, m_error=ResponseError[m_errorCode.name()=CommonError, m_errorText=old], "
        "m_minProtocolVersionSupportedByServer=21, m_maxProtocolVersionSupportedByServer=22, m_redirectHostPort="
            + hostPort + ", QString(m_talmexServerId.toHex())=beef, m_networkMessageTypesSupportedByServer={7,0,32512}]",
        "HandshakeResponse[Null]",
        HandshakeResponse(17, ResponseError(QStringLiteral("old")), 21, 22, HostPort(QStringLiteral("chat.example"), 443),
                          QByteArray::fromHex("beef"), QList<qint16>{0, 7, 32512}),
        "the type list reads sorted and without repeats");
    // The 32-byte key prints only as its size.
    cases << mainRoadCase(UdpCryptKeyChangedEvent(QByteArray(32, 'k')),
                         [](const UdpCryptKeyChangedEvent& m) { return m.udpCryptKey(); }, "x", "ByteArray",
                         "UdpCryptKeyChangedEvent[m_udpCryptKey.size()=32]", "UdpCryptKeyChangedEvent[Null]");
    cases << mainRoadCase(ScreenSharingFinishedEvent(22, 23),
                         [](const ScreenSharingFinishedEvent& m) { return std::tuple(m.roomId(), m.screenPublisherUserId()); },
                         "xx", "Int64 Int64", "ScreenSharingFinishedEvent[m_roomId=22, m_screenPublisherUserId=23]",
                         "ScreenSharingFinishedEvent[Null]");

    // Log-in response, chart and page answers, remote-control and presence events.
    cases << mainRoadCase(
        LoginResponse(18, LoginResponseStatus::Success, sessionId, 42, true),
        [](const LoginResponse& m) {
            // The error is compared too, but LoginResponseTest shows that the log-in response
            // carries no error on the wire. A default error survives only because it is already
            // the default.
            return std::tuple(m.requestId(), m.error(), m.status(), m.userSessionId(), m.userId(), m.isCloudModeEnabled());
        },
        "xxxrr", "Int32 Int8 ByteArray Int64 Bool", mainRoadResponseHead("LoginResponse", 18)
            + ", m_status.name()=Success, m_userSessionId.size()=16, m_userId=42, m_isCloudModeEnabled=true]",
        "LoginResponse[Null]");
    // The chart is compared by its text. "xx" refuses both the empty list and the request id
    // alone.
    cases << mainRoadCase(
        UsersToRoomsChartResponse(19, mainRoadChart()),
        [](const UsersToRoomsChartResponse& m) { return std::tuple(m.requestId(), m.error(), m.chart().toString()); },
        "xx", "Int32 ByteArray", mainRoadResponseHead("UsersToRoomsChartResponse", 19) + ", m_chart=" + mainRoadChart().toString() + "]",
        "UsersToRoomsChartResponse[Null]");
    cases << mainRoadCase(
        TextMessagePagesResponse(20, 24, pages),
        [](const TextMessagePagesResponse& m) {
            // textMessagePages() is converted to a QList<EntityPage> so the tuple compares as a
            // plain list.
            return std::tuple(m.requestId(), m.error(), m.roomId(), QList<EntityPage>(m.textMessagePages()));
        },
        "xxx", "Int32 Int64 ByteArray", mainRoadResponseHead("TextMessagePagesResponse", 20) + ", m_roomId=24, m_textMessagePages=" + pages.toString() + "]",
        "TextMessagePagesResponse[Null]");
    // Built from {5, 3}; the text lists [3,5]. The null text prints the null flag and the -1 ids
    // instead of "[Null]". The two {} keep readBack and asymmetry at their defaults so
    // logsReaderError can be set.
    cases << mainRoadCase(
        RemoteControlEnabledEvent(25, 26, FlatSet<qint64>{5, 3}),
        [](const RemoteControlEnabledEvent& m) { return std::tuple(m.allowerUserId(), m.roomId(), m.enabledUserIds()); },
        "xxx", "Int64 Int64 Int64List", "RemoteControlEnabledEvent[isNull()=false, m_allowerUserId=25, m_roomId=26, m_enabledUserIds=[3,5]]",
        "RemoteControlEnabledEvent[isNull()=true, m_allowerUserId=-1, m_roomId=-1, m_enabledUserIds=[]]", {}, {}, true);
    // The statuses travel inside one ByteArray, so a single value is the whole list.
    cases << mainRoadCase(PresenceStatusChangedEvent(presence),
                         [](const PresenceStatusChangedEvent& m) { return m.presenceStatuses(); }, "x", "ByteArray",
                         "PresenceStatusChangedEvent[m_presenceStatuses={5:Available, 9:Away}]",
                         "PresenceStatusChangedEvent[Null]");

    // Call, intercom, attachment and text-message events.
    cases << mainRoadCase(UserIntercomSummaryUpdatedEvent(mainRoadSummary()),
                         [](const UserIntercomSummaryUpdatedEvent& m) { return m.userIntercomSummary(); }, "xxxxx", "Int64 Int64List Int64List Int64List Int64List",
                         "UserIntercomSummaryUpdatedEvent[m_userIntercomSummary=" + mainRoadSummary().toString() + "]",
                         "UserIntercomSummaryUpdatedEvent[Null]");
    // "xxx": the call id alone, or with only the room, is refused.
    cases << mainRoadCase(IncomingCallEvent(QByteArray::fromHex("01ab"), 27, 28),
                         [](const IncomingCallEvent& m) { return std::tuple(m.callId(), m.roomId(), m.callerUserId()); },
                         "xxx", "ByteArray Int64 Int64", "IncomingCallEvent[m_callId=01ab, m_roomId=27, m_callerUserId=28]",
                         "IncomingCallEvent[Null]");
    cases << mainRoadCase(CallAcceptedEvent(QByteArray::fromHex("02cd")), [](const CallAcceptedEvent& m) { return m.callId(); },
                         "x", "ByteArray", "CallAcceptedEvent[m_callId=02cd]", "CallAcceptedEvent[Null]");
    // The reason travels as an Int8. EntityEventsTest shows that unknown numbers still read.
    cases << mainRoadCase(CallEndedEvent(QByteArray::fromHex("03ef"), CallEndReason::DeclinedElsewhere),
                         [](const CallEndedEvent& m) { return std::tuple(m.callId(), m.reason()); }, "xx", "ByteArray Int8",
                         "CallEndedEvent[m_callId=03ef, m_reason=DeclinedElsewhere]", "CallEndedEvent[Null]");
    cases << mainRoadCase(TextMessageDeletedEvent(29), [](const TextMessageDeletedEvent& m) { return m.textMessageId(); },
                         "x", "Int64", "TextMessageDeletedEvent[m_textMessageId=29]", "TextMessageDeletedEvent[Null]");
    // A generic lambda so both attachment event classes can share it. It compares attachments by
    // their serialized bytes.
    const auto attachmentBytes = [](const auto& m) { return AttachmentSerializer::toByteArray(m.attachment()); };
    // The created and updated events share the tag layout and only differ in class name.
    cases << mainRoadCase(AttachmentCreatedEvent(mainRoadAttachment()), attachmentBytes, "x", "ByteArray",
                         "AttachmentCreatedEvent[m_attachment=" + mainRoadAttachment().toString() + "]",
                         "AttachmentCreatedEvent[Null]");
    cases << mainRoadCase(AttachmentUpdatedEvent(mainRoadAttachment()), attachmentBytes, "x", "ByteArray",
                         "AttachmentUpdatedEvent[m_attachment=" + mainRoadAttachment().toString() + "]",
                         "AttachmentUpdatedEvent[Null]");
    cases << mainRoadCase(AttachmentDeletedEvent(30), [](const AttachmentDeletedEvent& m) { return m.attachmentId(); },
                         "x", "Int64", "AttachmentDeletedEvent[m_attachmentId=30]", "AttachmentDeletedEvent[Null]");
    // The empty trailing value is not read: a prefix of one value reads.
    cases << mainRoadCase(TextMessageCreatedEvent(mainRoadTextMessage()),
                         [](const TextMessageCreatedEvent& m) { return m.textMessage(); }, "xr", "ByteArray ByteArray",
                         "TextMessageCreatedEvent[m_textMessage=" + mainRoadTextMessage().toString() + "]",
                         "TextMessageCreatedEvent[Null]");
    cases << mainRoadCase(TextMessageUpdatedEvent(mainRoadTextMessage()),
                         [](const TextMessageUpdatedEvent& m) { return m.textMessage(); }, "xr", "ByteArray ByteArray",
                         "TextMessageUpdatedEvent[m_textMessage=" + mainRoadTextMessage().toString() + "]",
                         "TextMessageUpdatedEvent[Null]");
    // The row count is checked against 33 in TableCoversEveryClassOnce.
    return cases;
}

// The tag of each value: exactly one typed getter accepts it.
QString mainRoadWireTags(const ArgList& args)
{
    // Builds one tag name per value of args, joined by single spaces, in the form the rows'
    // wireTags use.
    QStringList tags;
    for (qint64 i = 0; i < args.size(); ++i) {
        bool b;
        qint8 i8;
        qint16 i16;
        quint16 u16;
        qint32 i32;
        quint32 u32;
        qint64 i64;
        double d;
        QList<qint16> l16;
        QList<qint64> l64;
        ArgList nested;
        QByteArray bytes;
        QString text;
        QStringList texts;
        QSize size;
        // Every getter is called, so each one reports whether it accepts value i. The ArgList
        // getters fill the locals declared above.
        const std::pair<const char*, bool> candidates[] = {
            {"Bool", args.getBool(i, &b)},          {"Int8", args.getInt8(i, &i8)},
            {"Int16", args.getInt16(i, &i16)},      {"UInt16", args.getUInt16(i, &u16)},
            {"Int32", args.getInt32(i, &i32)},      {"UInt32", args.getUInt32(i, &u32)},
            {"Int64", args.getInt64(i, &i64)},      {"Double", args.getDouble(i, &d)},
            {"Int16List", args.getInt16List(i, &l16)}, {"Int64List", args.getInt64List(i, &l64)},
            {"ArgList", args.getArgList(i, &nested)}, {"ByteArray", args.getByteArray(i, &bytes)},
            {"String", args.getString(i, &text)},   {"StringList", args.getStringList(i, &texts)},
            {"Size", args.getSize(i, &size)},
        };
        // "?" stays when no getter accepts the value, which makes the row comparison fail visibly.
        QString tag = QStringLiteral("?");
        // If more than one getter accepted a value, the last one in the array would win. The
        // comparison against the row's tags then shows which.
        for (const auto& [name, accepted] : candidates) {
            if (accepted)
                tag = QString::fromLatin1(name);
        }
        tags.append(tag);
    }
    return tags.join(QLatin1Char(' '));
}

// Returns the first count values of args. args is taken by value, so the caller's list is
// untouched. A count of at least the size returns the whole list.
ArgList mainRoadPrefix(ArgList args, qint64 count)
{
    while (args.size() > count)
        args.removeLast();
    return args;
}

} // namespace

// Checks that the table has 33 rows with distinct class names and that the registry knows each
// built message's type.
TEST(MainRoadMessagesTest, TableCoversEveryClassOnce)
{
    QStringList names;
    for (const MainRoadCase& c : mainRoadCases())
        names.append(c.name);
    EXPECT_EQ(names.size(), 33);
    // A set the same size as the list means no class appears twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    for (const MainRoadCase& c : mainRoadCases())
        EXPECT_TRUE(MessageRegistry::find(c.built->type()) != nullptr) << c.name.toStdString();
}

// toArgs/fromArgs and the factory's bytes, compressed or not, give back the
// getters of the value-built message (or of its documented read-back form).
TEST(MainRoadMessagesTest, ValueBuiltMessagesRoundTrip)
{
    for (const MainRoadCase& c : mainRoadCases()) {
        // The asymmetry, when present, goes into the trace so a failing read-back points at the
        // documented normalisation.
        SCOPED_TRACE(c.name.toStdString() + (c.asymmetry.isEmpty() ? "" : " (" + c.asymmetry.toStdString() + ")"));
        const ArgList args = c.built->toArgs();
        // The plain toArgs/fromArgs path, without the byte encoding.
        const std::unique_ptr<NetworkMessage> read(c.fromArgs(args));
        c.expectSameGetters(*c.readBack, *read);
        for (const bool compressed : {false, true}) {
            // The whole-message bytes, plain and compressed, go through the registry's factory.
            // This checks both the type lookup and the payload.
            const std::unique_ptr<NetworkMessage> decoded(NetworkMessage::createFromByteArray(c.built->toByteArray(compressed)));
            ASSERT_TRUE(decoded);
            c.expectSameGetters(*c.readBack, *decoded);
        }
        // A clone does not pass through the reader, so it is compared with built, not with
        // readBack.
        const std::unique_ptr<NetworkMessage> clone(c.built->clone());
        ASSERT_TRUE(clone);
        c.expectSameGetters(*c.built, *clone);
    }
}

// Every row's toArgs must write exactly the tags listed in the row, in order.
TEST(MainRoadMessagesTest, ValuesTravelWithTheirRowsTags)
{
    for (const MainRoadCase& c : mainRoadCases())
        EXPECT_EQ(mainRoadWireTags(c.built->toArgs()), c.wireTags) << c.name.toStdString();
}

// Each shorter list is refused with one record, or read, as the row says.
TEST(MainRoadMessagesTest, EveryPrefixIsRefusedOrReadAsTheRowSays)
{
    // For each row, each prefix from empty up to one short of the full list is read. A prefix
    // marked 'r' must read without any record; one marked 'x' must give a null message with
    // exactly one record.
    for (const MainRoadCase& c : mainRoadCases()) {
        SCOPED_TRACE(c.name.toStdString());
        const ArgList args = c.built->toArgs();
        // Without this, a prefix string of the wrong length would index past its end or leave
        // lengths unchecked.
        ASSERT_EQ(args.size(), qsizetype(strlen(c.prefixes)));
        for (qint64 count = 0; count < args.size(); ++count) {
            SCOPED_TRACE(count);
            const ArgList prefix = mainRoadPrefix(args, count);
            ASSERT_EQ(prefix.size(), count);
            // Captures the records logged while this prefix is read, so each prefix is judged on
            // its own records.
            test_support::LogCapture log;
            const std::unique_ptr<NetworkMessage> read(c.fromArgs(prefix));
            if (c.prefixes[count] == 'r') {
                EXPECT_FALSE(read->isNull());
                EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('|').toStdString();
            } else {
                EXPECT_TRUE(read->isNull());
                // Exactly one record: a second one would mean a refusal is reported twice.
                ASSERT_EQ(log.messages().size(), 1);
                if (c.logsReaderError)
                    EXPECT_TRUE(log.messages().first().contains(QRegularExpression("^\"?Cannot read ")))
                        << log.messages().first().toStdString();
                else
                    EXPECT_EQ(log.messages().first(), QStringLiteral("Wrong args: \"%1\"").arg(prefix.toString()));
            }
        }
    }
}

// Checks both fixed texts of each row: the value-built one, and the default-constructed one, which
// must also be null.
TEST(MainRoadMessagesTest, NullAndValueTexts)
{
    for (const MainRoadCase& c : mainRoadCases()) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(c.built->toString(), c.valueText);
        const std::unique_ptr<NetworkMessage> nullForm(c.nullForm());
        EXPECT_TRUE(nullForm->isNull());
        EXPECT_EQ(nullForm->toString(), c.nullText);
    }
}

namespace {

// Builds an ArgList by running each appender in order. For example, {mainRoadValue(qint32(1)),
// mainRoadValue(QByteArray())} gives the two values Int32:1 and an empty ByteArray.
ArgList mainRoadArgs(std::initializer_list<std::function<void(ArgList&)>> values)
{
    ArgList args;
    for (const auto& append : values)
        append(args);
    return args;
}

// Wraps one value as an appender. The value's C++ type chooses the append overload and so its tag,
// which is why the callers cast each number explicitly.
template <typename T>
std::function<void(ArgList&)> mainRoadValue(T v)
{
    // The value is captured by copy, so the appender can run after the caller's variable is gone.
    return [v](ArgList& args) { args.append(v); };
}

} // namespace

// --- Log-in request --------------------------------------------------------

TEST(LoginRequestTest, ShortListsReadWithDefaults)
{
    // Request id, user name and password: the shortest list LoginRequest reads.
    const auto userAndPassword = {mainRoadValue(qint32(1)), mainRoadValue(QStringLiteral("ann")), mainRoadValue(QStringLiteral("pw"))};
    // The fourth value is either missing (an empty std::function), an Int64 or a String. None of
    // these sits in the client-type slot with the tag it needs, yet each list still reads with the
    // defaults and no record.
    for (const auto& fourth : {std::function<void(ArgList&)>(), mainRoadValue(qint64(5)), mainRoadValue(QStringLiteral("x"))}) {
        ArgList args = mainRoadArgs(userAndPassword);
        // An empty std::function tests false, so the missing-fourth case appends nothing.
        if (fourth)
            fourth(args);
        test_support::LogCapture log;
        const LoginRequest request = LoginRequest::fromArgs(args);
        EXPECT_FALSE(request.isNull());
        EXPECT_EQ(request.password(), "pw");
        EXPECT_EQ(request.clientType(), ClientType::Unknown);
        EXPECT_TRUE(request.clientDeviceToken().isEmpty());
        // A short list defaults the production-certificate flag to true.
        EXPECT_TRUE(request.isClientSignedByProductionCertificate());
        EXPECT_TRUE(log.messages().isEmpty());
    }
    // The null form holds the flag false; only a short list defaults it to true.
    EXPECT_FALSE(LoginRequest().isClientSignedByProductionCertificate());
}

TEST(LoginRequestTest, ClientTypeAndFlagChecks)
{
    // The first three values shared by the client-type and flag cases.
    const auto head = {mainRoadValue(qint32(1)), mainRoadValue(QStringLiteral("ann")), mainRoadValue(QStringLiteral("pw"))};
    {
        ArgList args = mainRoadArgs(head);
        // A String where the Int8 client type belongs. Followed by a token, the list is refused.
        args.append(QStringLiteral("Android"));
        args.append(QStringLiteral("token"));
        test_support::LogCapture log;
        const LoginRequest request = LoginRequest::fromArgs(args);
        EXPECT_TRUE(request.isNull());
        EXPECT_EQ(request.toString(), "LoginRequest[Null]");
        // The password and the device token show only their lengths.
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"ArgList[Int32:1, String[ann], String[(hidden, 2 "
                                                             "characters)], String[Android], String[(hidden, 5 characters)]]\"")});
    }
    {
        // An Int8 client type with an unknown number is not a refusal.
        ArgList args = mainRoadArgs(head);
        args.append(qint8(9));
        args.append(QStringLiteral("token"));
        test_support::LogCapture log;
        const LoginRequest request = LoginRequest::fromArgs(args);
        EXPECT_FALSE(request.isNull());
        EXPECT_EQ(request.clientType(), ClientType::Unknown);
        EXPECT_TRUE(request.isClientSignedByProductionCertificate());
        // The unknown number falls back to Unknown and is logged once. The request still reads,
        // and the flag keeps its short-list default of true.
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected intValue: 9")});
    }
    ArgList six = mainRoadArgs(head);
    six.append(qint8(ClientType::iOS));
    six.append(QStringLiteral("token"));
    // Six valid values plus an Int8 in the Bool flag slot: the wrong tag there refuses the whole
    // request.
    ArgList wrongFlag = six;
    wrongFlag.append(qint8(1));
    EXPECT_TRUE(LoginRequest::fromArgs(wrongFlag).isNull());
    six.append(false);
    // A value after the flag is ignored. The seventh value does not stop the read.
    six.append(QStringLiteral("ignored"));
    const LoginRequest seven = LoginRequest::fromArgs(six);
    EXPECT_EQ(seven.clientType(), ClientType::iOS);
    EXPECT_FALSE(seven.isClientSignedByProductionCertificate());
}

TEST(LoginRequestTest, TextHoldsNeitherPasswordNorDeviceToken)
{
    // A request whose password and device token are both distinctive, so their absence from the
    // text can be checked.
    const LoginRequest request(2, QStringLiteral("ann"), QStringLiteral("hunter2"), ClientType::Web,
                               QStringLiteral("apns-device-token"), true);
    EXPECT_FALSE(request.toString().contains("hunter2"));
    EXPECT_FALSE(request.toString().contains("apns-device-token"));
    // The null flag is not part of a value message's text.
    EXPECT_FALSE(request.toString().contains("m_isNull"));
    // The 17-character token shows only as its length.
    EXPECT_TRUE(request.toString().contains("m_clientDeviceToken.length()=17"));
}

// --- Text-message and attachment requests --------------------------------

TEST(TextMessageRequestsTest, ReadTimestampsPairWithIds)
{
    // Two ids. The timestamps list must be either empty or the same size.
    const QList<qint64> twoIds{1, 2};
    const SetTextMessagesReadTimestampsRequest idsOnly =
        SetTextMessagesReadTimestampsRequest::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(twoIds)}));
    EXPECT_FALSE(idsOnly.isNull());
    // Without a third value, the timestamps are empty rather than missing.
    EXPECT_TRUE(idsOnly.readTimestamps().isEmpty());
    EXPECT_FALSE(SetTextMessagesReadTimestampsRequest::fromArgs(
                     mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(twoIds), mainRoadValue(QList<qint64>())}))
                     .isNull());

    // One timestamp for two ids refuses the request with its own record instead of the generic
    // one.
    test_support::LogCapture log;
    EXPECT_TRUE(SetTextMessagesReadTimestampsRequest::fromArgs(
                    mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(twoIds), mainRoadValue(QList<qint64>{5})}))
                    .isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong readTimestamps size")});
}

TEST(TextMessageRequestsTest, AttachmentIdsAreLittleEndianBytesReadAsASet)
{
    // Three 8-byte little-endian ids, one of them repeated. They read back as the set {3, 5}, as
    // the expectation shows.
    QByteArray bytes = QByteArray::fromHex("0500000000000000" "0300000000000000" "0500000000000000");
    const AttachmentsRequest request = AttachmentsRequest::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(bytes)}));
    EXPECT_EQ(request.attachmentIds(), (FlatSet<qint64>{3, 5}));
    QByteArray written;
    // The ids are written back sorted and without the repeat, still as 8-byte little-endian
    // values.
    ASSERT_TRUE(request.toArgs().getByteArray(1, &written));
    EXPECT_EQ(written, QByteArray::fromHex("0300000000000000" "0500000000000000"));

    // 20 bytes, two whole ids and four extra bytes. The partial value at the end is dropped and
    // the ids read as {1, 2}.
    const QByteArray twentyBytes = QByteArray::fromHex("0100000000000000" "0200000000000000" "ffffffff");
    EXPECT_EQ(AttachmentsRequest::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(twentyBytes)})).attachmentIds(),
              (FlatSet<qint64>{1, 2}));
    // An empty byte array is a valid empty set, not a refusal.
    const AttachmentsRequest empty = AttachmentsRequest::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(QByteArray())}));
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.attachmentIds().size(), 0);

    // User ids travel as an Int64List, yet they also read as a set, with the repeated 9 dropped.
    EXPECT_EQ(UserThumbnailsRequest::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(QList<qint64>{9, 2, 9})})).userIds(),
              (FlatSet<qint64>{2, 9}));
}

// Both layouts read: the five values older clients send (no parent id) and
// the six that toArgs writes; the value at index 3 tells them apart.
TEST(TextMessageRequestsTest, MessagesInRoomReadFiveAndSixValueForms)
{
    // The five-value layout: the limit at index 3 is an Int32. There is no parent id, so it reads
    // as 0, and false reads as Previous.
    const TextMessagesInRoomRequest five = TextMessagesInRoomRequest::fromArgs(
        mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint64(12)), mainRoadValue(qint64(40)), mainRoadValue(qint32(25)), mainRoadValue(false)}));
    EXPECT_FALSE(five.isNull());
    EXPECT_EQ(five.roomId(), 12);
    EXPECT_EQ(five.parentTextMessageId(), 0);
    EXPECT_EQ(five.boundaryTextMessageId(), 40);
    EXPECT_EQ(five.maxTextMessagesLimit(), 25);
    EXPECT_EQ(five.direction(), TextMessagesInRoomRequest::Previous);

    // The six-value layout that toArgs writes, with the Int64 boundary id at index 3.
    const TextMessagesInRoomRequest written(2, 12, 7, 40, 25, TextMessagesInRoomRequest::Next);
    const ArgList six = written.toArgs();
    ASSERT_EQ(six.size(), 6);
    const TextMessagesInRoomRequest read = TextMessagesInRoomRequest::fromArgs(six);
    EXPECT_EQ(read.parentTextMessageId(), 7);
    EXPECT_EQ(read.boundaryTextMessageId(), 40);
    EXPECT_EQ(read.direction(), TextMessagesInRoomRequest::Next);

    test_support::LogCapture log;
    // Five values with an Int64 at index 3: the reader takes it for the six-value layout, finds
    // the list too short and refuses it with the generic record.
    const ArgList int64Limit =
        mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint64(12)), mainRoadValue(qint64(40)), mainRoadValue(qint64(25)), mainRoadValue(false)});
    EXPECT_TRUE(TextMessagesInRoomRequest::fromArgs(int64Limit).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"%1\"").arg(int64Limit.toString())});
    // A direction value outside the enumeration prints as Previous.
    EXPECT_TRUE(TextMessagesInRoomRequest(1, 1, 0, 1, 1, TextMessagesInRoomRequest::Direction(7))
                    .toString()
                    .endsWith("m_direction=Previous]"));
}

TEST(TextMessageRequestsTest, UnknownMarkupFallsBackWithoutFailing)
{
    // Captures the one record from the unknown markup number.
    test_support::LogCapture log;
    // Type number 256 reads as Issue, as expected below. Markup number 9 is unknown and falls back
    // to TextPlain with an "Unexpected value" record, and the request still reads.
    const CreateTextMessageRequest request = CreateTextMessageRequest::fromArgs(
        mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint64(2)), mainRoadValue(qint64(0)), mainRoadValue(qint16(256)), mainRoadValue(qint8(9)),
                      mainRoadValue(QStringLiteral("t")), mainRoadValue(QByteArray())}));
    EXPECT_FALSE(request.isNull());
    EXPECT_EQ(request.textMessageType(), TextMessageType::Issue);
    EXPECT_EQ(request.textMarkupType(), TextMarkupType::TextPlain);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected value: 9")});
    // The null form's markup is TextPlain too, so the fallback matches the default.
    EXPECT_EQ(CreateTextMessageRequest().textMarkupType(), TextMarkupType::TextPlain);
}

// --- Handshake -------------------------------------------------------------

TEST(HandshakeTest, RequestAddressAndTypesAreOptional)
{
    // Request id and protocol version alone read.
    const HandshakeRequest bare = HandshakeRequest::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint32(21))}));
    EXPECT_FALSE(bare.isNull());
    EXPECT_EQ(bare.clientProtocolVersion(), 21);
    // The host and port of a two-value request are not null, only empty and invalid. Contrast the
    // refused case below, where they are null.
    EXPECT_FALSE(bare.talmexServerHostPort().isNull());
    EXPECT_FALSE(bare.talmexServerHostPort().isValid());
    EXPECT_TRUE(bare.talmexServerHostPort().host().isEmpty());
    EXPECT_EQ(bare.talmexServerHostPort().port(), 0);
    EXPECT_TRUE(bare.networkMessageTypesSupportedByClient().isEmpty());
    EXPECT_TRUE(bare.toString().endsWith("m_networkMessageTypesSupportedByClient={}]"));

    test_support::LogCapture log;
    // A host without its port: the reader fails at index 3, so the message is refused.
    const HandshakeRequest hostOnly =
        HandshakeRequest::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint32(21)), mainRoadValue(QStringLiteral("h"))}));
    EXPECT_TRUE(hostOnly.isNull());
    EXPECT_TRUE(hostOnly.talmexServerHostPort().isNull());
    // The reader's record names the quint16 it could not read and its index.
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot read quint16 by index 3")});
}

TEST(HandshakeTest, RequestTypeListReadsSortedWithoutRepeats)
{
    // A full request plus an extra sixth value, which is ignored.
    const HandshakeRequest request = HandshakeRequest::fromArgs(
        mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint32(21)), mainRoadValue(QStringLiteral("h")), mainRoadValue(quint16(4)),
                      mainRoadValue(QList<qint16>{300, 1, 32512, 1}), mainRoadValue(QStringLiteral("ignored"))}));
    // The list {300, 1, 32512, 1} reads sorted and without the repeated 1.
    EXPECT_EQ(request.networkMessageTypesSupportedByClient(), (QList<qint16>{1, 300, 32512}));
    EXPECT_TRUE(request.toString().endsWith("m_networkMessageTypesSupportedByClient={1,300,32512}]"));
}

TEST(HandshakeTest, ResponseOptionalTailAndRedirect)
{
    // Request id, an empty error and equal min and max versions: the fixed start of each response
    // here.
    const auto head = {mainRoadValue(qint32(1)), mainRoadValue(QByteArray()), mainRoadValue(qint16(21)), mainRoadValue(qint16(21))};
    // Six values, through the redirect port, are the shortest list that reads.
    ArgList six = mainRoadArgs(head);
    six.append(QStringLiteral("other.example"));
    six.append(quint16(443));
    const HandshakeResponse bare = HandshakeResponse::fromArgs(six);
    EXPECT_FALSE(bare.isNull());
    EXPECT_EQ(bare.redirectHostPort(), HostPort(QStringLiteral("other.example"), 443));
    EXPECT_TRUE(bare.talmexServerId().isEmpty());
    EXPECT_TRUE(bare.networkMessageTypesSupportedByServer().isEmpty());
    // Adding the server id as a seventh value reads it, while the type list stays empty.
    six.append(QByteArray("id"));
    const HandshakeResponse withId = HandshakeResponse::fromArgs(six);
    EXPECT_EQ(withId.talmexServerId(), "id");
    EXPECT_TRUE(withId.networkMessageTypesSupportedByServer().isEmpty());

    // A blank host or a zero port is not an error. The response reads, but its redirect is null.
    for (const auto& [host, port] : {std::pair(QStringLiteral("  "), quint16(443)), std::pair(QStringLiteral("h"), quint16(0))}) {
        ArgList args = mainRoadArgs(head);
        args.append(host);
        args.append(port);
        const HandshakeResponse stay = HandshakeResponse::fromArgs(args);
        EXPECT_FALSE(stay.isNull());
        EXPECT_TRUE(stay.redirectHostPort().isNull());
    }
}

TEST(HandshakeTest, ErrorFormStillWritesEveryValue)
{
    // A response built from only an id and an error.
    const HandshakeResponse refused(4, ResponseError(QStringLiteral("no")));
    // The error form still writes all eight values: zero versions, an empty host, port 0, an empty
    // id and an empty type list.
    ArgList expected;
    expected.append(qint32(4));
    expected.append(ResponseError(QStringLiteral("no")).toByteArray());
    expected.append(qint16(0));
    expected.append(qint16(0));
    expected.append(QString());
    expected.append(quint16(0));
    expected.append(QByteArray());
    expected.append(QList<qint16>());
    // Comparing the encoded bytes checks each tag as well as each value.
    EXPECT_EQ(refused.toArgs().toByteArray(), expected.toByteArray());
    EXPECT_TRUE(refused.redirectHostPort().isNull());
    // The generic error factory, given a handshake request, must write the same bytes as the
    // direct error form.
    const QSharedPointer<Response> generic =
        Response::createErrorResponse(HandshakeRequest(4, 21, HostPort(), {}), ResponseError(QStringLiteral("no")));
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->toArgs().toByteArray(), expected.toByteArray());
}

TEST(HandshakeTest, EventsIgnoreExtraValues)
{
    // A third, Bool value after the two ids is ignored.
    const ScreenSharingFinishedEvent event =
        ScreenSharingFinishedEvent::fromArgs(mainRoadArgs({mainRoadValue(qint64(1)), mainRoadValue(qint64(2)), mainRoadValue(true)}));
    EXPECT_FALSE(event.isNull());
    EXPECT_EQ(event.screenPublisherUserId(), 2);
    // An extra Int8 after the key is ignored as well.
    const UdpCryptKeyChangedEvent key =
        UdpCryptKeyChangedEvent::fromArgs(mainRoadArgs({mainRoadValue(QByteArray(32, '\x7f')), mainRoadValue(qint8(1))}));
    EXPECT_EQ(key.udpCryptKey().size(), 32);
    EXPECT_EQ(key.toString(), "UdpCryptKeyChangedEvent[m_udpCryptKey.size()=32]");
}

// --- Log-in response and synchronisation answers ---------------------------

TEST(LoginResponseTest, OptionalTailDefaults)
{
    // Three values read. Then the user id defaults to -1 and cloud mode to false.
    const LoginResponse bare = LoginResponse::fromArgs(
        mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint8(LoginResponseStatus::Success)), mainRoadValue(QByteArray("sid"))}));
    EXPECT_FALSE(bare.isNull());
    EXPECT_EQ(bare.userId(), -1);
    EXPECT_FALSE(bare.isCloudModeEnabled());
    // Six values, with an extra Int8 after the flag that is ignored.
    const LoginResponse withUser = LoginResponse::fromArgs(mainRoadArgs(
        {mainRoadValue(qint32(1)), mainRoadValue(qint8(0)), mainRoadValue(QByteArray("sid")), mainRoadValue(qint64(8)), mainRoadValue(true), mainRoadValue(qint8(1))}));
    EXPECT_EQ(withUser.userId(), 8);
    EXPECT_TRUE(withUser.isCloudModeEnabled());
    // An Int32 in the Int64 user-id slot refuses the response.
    EXPECT_TRUE(LoginResponse::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(qint8(0)), mainRoadValue(QByteArray("sid")),
                                                      mainRoadValue(qint32(8))}))
                    .isNull());
}

TEST(LoginResponseTest, UnknownStatusNumbersReadAsUnknownError)
{
    // Out-of-range status numbers, negative ones included, read as UnknownError with one record
    // each instead of failing the response.
    for (const qint8 status : {qint8(12), qint8(-1), qint8(7)}) {
        test_support::LogCapture log;
        const LoginResponse response =
            LoginResponse::fromArgs(mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(status), mainRoadValue(QByteArray())}));
        EXPECT_FALSE(response.isNull());
        EXPECT_EQ(response.status(), LoginResponseStatus::UnknownError);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected value: %1").arg(status)});
    }
    test_support::LogCapture log;
    // Building a status from an unknown number keeps it. Its name is the number itself, and
    // building it logs a record.
    EXPECT_EQ(LoginResponseStatus(LoginResponseStatus::Value(12)).name(), "12");
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected m_value: \"12\"")});
    EXPECT_EQ(LoginResponseStatus(LoginResponseStatus::DirectoryServerUnsupportedUserNameError).name(),
              "DirectoryServerUnsupportedUserNameError");
}

// No error slot: the error of a refusal stays off the wire.
TEST(LoginResponseTest, ErrorFormTravelsAsUnknownError)
{
    // The error factory's log-in response for a refused log-in request.
    const QSharedPointer<Response> refused = Response::createErrorResponse(
        LoginRequest(6, QStringLiteral("a"), QStringLiteral("b"), ClientType::Web, QString(), false),
        ResponseError(QStringLiteral("no")));
    ASSERT_TRUE(refused);
    // What the error form writes: id, a status number, an empty session id, user id 0 and false.
    // There is no slot for the error itself.
    ArgList expected;
    expected.append(qint32(6));
    expected.append(qint8(3));
    expected.append(QByteArray());
    expected.append(qint64(0));
    expected.append(false);
    EXPECT_EQ(refused->toArgs().toByteArray(), expected.toByteArray());
    // The sending side's text still shows the error, while the wire does not.
    EXPECT_TRUE(refused->toString().startsWith(
        "LoginResponse[m_requestId=6, m_error=ResponseError[m_errorCode.name()=CommonError, m_errorText=no]"));
    // Read back, the error is the default, so its text "no" is lost, and the status is
    // UnknownError.
    const LoginResponse read = LoginResponse::fromArgs(refused->toArgs());
    EXPECT_EQ(read.error(), ResponseError());
    EXPECT_EQ(read.status(), LoginResponseStatus::UnknownError);
}

TEST(LoginResponseTest, SessionIdPrintsAsItsLength)
{
    // Distinctive bytes, so their absence from the text can be checked.
    const QByteArray sessionId = QByteArray::fromHex("deadbeefdeadbeefdeadbeefdeadbeef");
    const QString text = LoginResponse(1, LoginResponseStatus::Success, sessionId, 5, false).toString();
    EXPECT_FALSE(text.contains("deadbeef"));
    EXPECT_TRUE(text.contains("m_userSessionId.size()=16"));
}

TEST(SyncAnswersTest, ChartTravelsEmptyWhenNull)
{
    // A response carrying a null chart.
    const UsersToRoomsChartResponse nullChart(1, UsersToRoomsChart());
    QByteArray written;
    // The null chart is written as an empty byte array.
    ASSERT_TRUE(nullChart.toArgs().getByteArray(1, &written));
    EXPECT_TRUE(written.isEmpty());
    // Empty chart bytes read back as a null chart in a response that is not null.
    const UsersToRoomsChartResponse read = UsersToRoomsChartResponse::fromArgs(nullChart.toArgs());
    EXPECT_FALSE(read.isNull());
    EXPECT_TRUE(read.chart().isNull());

    // Two bytes that do not form a chart.
    const ArgList garbage = mainRoadArgs({mainRoadValue(qint32(1)), mainRoadValue(QByteArray("\x01\x02", 2))});
    test_support::LogCapture log;
    EXPECT_TRUE(UsersToRoomsChartResponse::fromArgs(garbage).isNull());
    ASSERT_FALSE(log.messages().isEmpty());
    // The last record is checked, not the only one, because the chart reader may log its own
    // records before the response's "Wrong args".
    EXPECT_EQ(log.messages().last(), QStringLiteral("Wrong args: \"%1\"").arg(garbage.toString()));
}

TEST(SyncAnswersTest, RemoteControlSetAndReaderRecord)
{
    // {5, 3, 5} reads as the set {3, 5}.
    const RemoteControlEnabledEvent event = RemoteControlEnabledEvent::fromArgs(
        mainRoadArgs({mainRoadValue(qint64(1)), mainRoadValue(qint64(2)), mainRoadValue(QList<qint64>{5, 3, 5})}));
    EXPECT_EQ(event.enabledUserIds(), (FlatSet<qint64>{3, 5}));
    QList<qint64> written;
    // The set is written back as a sorted list without repeats.
    ASSERT_TRUE(event.toArgs().getInt64List(2, &written));
    EXPECT_EQ(written, (QList<qint64>{3, 5}));

    test_support::LogCapture log;
    // Without the list the event is refused, and the null form's ids are -1.
    const RemoteControlEnabledEvent missing =
        RemoteControlEnabledEvent::fromArgs(mainRoadArgs({mainRoadValue(qint64(1)), mainRoadValue(qint64(2))}));
    EXPECT_TRUE(missing.isNull());
    EXPECT_EQ(missing.allowerUserId(), -1);
    EXPECT_EQ(missing.roomId(), -1);
    // This reader's record is quoted, which is why the prefix test's pattern allows a leading
    // quote.
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("\"Cannot read QList<qint64> by index 2\"")});
}

TEST(SyncAnswersTest, PresenceTexts)
{
    // An empty map prints as "{}", and the event is not in its null form.
    EXPECT_EQ(PresenceStatusChangedEvent(PresenceStatusMap()).toString(), "PresenceStatusChangedEvent[m_presenceStatuses={}]");
    test_support::LogCapture log;
    // An Int64 in place of the statuses' ByteArray refuses the event with exactly one record.
    EXPECT_TRUE(PresenceStatusChangedEvent::fromArgs(mainRoadArgs({mainRoadValue(qint64(5))})).isNull());
    EXPECT_EQ(log.messages().size(), 1);
}

// --- Call, intercom, attachment and text-message events --------------------

TEST(EntityEventsTest, TextEventsWriteAnEmptyTrailingValueAndNeverReadIt)
{
    // Only the serialized message, without the trailing value.
    const ArgList onlyMessage = mainRoadArgs({mainRoadValue(TextMessageSerializer::toByteArray(mainRoadTextMessage()))});
    // One value is enough to read a created event.
    const TextMessageCreatedEvent created = TextMessageCreatedEvent::fromArgs(onlyMessage);
    EXPECT_FALSE(created.isNull());
    const ArgList written = created.toArgs();
    ASSERT_EQ(written.size(), 2);
    // Starts as "x" so that the getter's overwrite to empty is visible.
    QByteArray trailing("x");
    ASSERT_TRUE(written.getByteArray(1, &trailing));
    EXPECT_TRUE(trailing.isEmpty());
    // Whatever the trailing value holds, it is not looked at.
    ArgList otherTrailing = onlyMessage;
    // An Int64 in the trailing slot still reads, because that slot is never checked.
    otherTrailing.append(qint64(3));
    EXPECT_FALSE(TextMessageUpdatedEvent::fromArgs(otherTrailing).isNull());

    // A null text message round-trips inside an event that is not null.
    const TextMessageUpdatedEvent nullMessage = TextMessageUpdatedEvent::fromArgs(TextMessageUpdatedEvent(TextMessage()).toArgs());
    EXPECT_FALSE(nullMessage.isNull());
    EXPECT_TRUE(nullMessage.textMessage().isNull());
}

TEST(EntityEventsTest, AttachmentBytesMustBeAnAttachment)
{
    // A null attachment round-trips the same way.
    const AttachmentCreatedEvent nullAttachment = AttachmentCreatedEvent::fromArgs(AttachmentCreatedEvent(Attachment()).toArgs());
    EXPECT_FALSE(nullAttachment.isNull());
    EXPECT_TRUE(nullAttachment.attachment().isNull());

    // An Int64 where the bytes belong, and a single byte that is no attachment. Both are refused.
    for (const ArgList& args : {mainRoadArgs({mainRoadValue(qint64(4))}), mainRoadArgs({mainRoadValue(QByteArray("\x05", 1))})}) {
        test_support::LogCapture log;
        EXPECT_TRUE(AttachmentUpdatedEvent::fromArgs(args).isNull());
        ASSERT_FALSE(log.messages().isEmpty());
        // The last record is checked because the attachment reader may log before the event's own
        // record.
        EXPECT_EQ(log.messages().last(), QStringLiteral("Wrong args: \"%1\"").arg(args.toString()));
    }
}

TEST(EntityEventsTest, CallEndReasonNeverFailsTheEvent)
{
    // Unknown reason numbers, negative ones included, read as Failed with one record each. The
    // event itself still reads.
    for (const qint8 reason : {qint8(7), qint8(-1)}) {
        test_support::LogCapture log;
        const CallEndedEvent event = CallEndedEvent::fromArgs(mainRoadArgs({mainRoadValue(QByteArray("c")), mainRoadValue(reason)}));
        EXPECT_FALSE(event.isNull());
        EXPECT_EQ(event.reason(), CallEndReason::Failed);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected CallEndReason value: %1").arg(reason)});
    }
    test_support::LogCapture log;
    // Building a reason from an unknown number keeps it. Its name is the number, and a differently
    // worded record is logged.
    EXPECT_EQ(CallEndReason(CallEndReason::Value(9)).name(), "9");
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unhandled m_value: 9")});
    // The null form's reason is Failed as well, matching the fallback.
    EXPECT_EQ(CallEndedEvent().reason(), CallEndReason::Failed);
}

TEST(EntityEventsTest, IntercomPeerListsReadSorted)
{
    // User 4 with four peer lists; the first one holds a repeat.
    const UserIntercomSummaryUpdatedEvent event = UserIntercomSummaryUpdatedEvent::fromArgs(
        mainRoadArgs({mainRoadValue(qint64(4)), mainRoadValue(QList<qint64>{7, 3, 7}), mainRoadValue(QList<qint64>()), mainRoadValue(QList<qint64>()),
                      mainRoadValue(QList<qint64>{1})}));
    EXPECT_FALSE(event.userIntercomSummary().isNull());
    // {7, 3, 7} reads as {3, 7}.
    EXPECT_EQ(event.userIntercomSummary().peersToReceiveAudioFrom().roomIds(), (QList<qint64>{3, 7}));
    QList<qint64> written;
    // It is written back sorted and without the repeat, at index 1.
    ASSERT_TRUE(event.toArgs().getInt64List(1, &written));
    EXPECT_EQ(written, (QList<qint64>{3, 7}));
    // A default event holds a null summary.
    EXPECT_TRUE(UserIntercomSummaryUpdatedEvent().userIntercomSummary().isNull());
}

// The refusals of these requests are answered in their responses' form.
TEST(MainRoadMessagesTest, RefusalsAnswerInTheResponseForm)
{
    // One error shared by all five refusals, so each response can be compared to it.
    const ResponseError error(QStringLiteral("Permission denied"));
    // Each request paired with the response type its refusal must take.
    const std::pair<std::shared_ptr<Request>, NetworkMessageType::Value> pairs[] = {
        {std::make_shared<HandshakeRequest>(1, 21, HostPort(), QList<qint16>()), NetworkMessageType::HandshakeResponse},
        {std::make_shared<LoginRequest>(2, QStringLiteral("a"), QStringLiteral("b"), ClientType::Web, QString(), false),
         NetworkMessageType::LoginResponse},
        {std::make_shared<LogoutRequest>(3), NetworkMessageType::LogoutResponse},
        {std::make_shared<DeleteTextMessageRequest>(4, 9), NetworkMessageType::DeleteTextMessageResponse},
        {std::make_shared<SetTextMessagesReadTimestampsRequest>(5, QList<qint64>{1}, QList<qint64>()),
         NetworkMessageType::SetTextMessagesReadTimestampsResponse},
    };
    for (const auto& [request, responseType] : pairs) {
        // The factory keeps the request id and the error in the response it builds, even for the
        // log-in response, whose wire form drops the error.
        const QSharedPointer<Response> response = Response::createErrorResponse(*request, error);
        ASSERT_TRUE(response) << request->toString().toStdString();
        EXPECT_EQ(response->type(), responseType);
        EXPECT_EQ(response->requestId(), request->requestId());
        EXPECT_EQ(response->error(), error);
    }
    // An attachments request gets no error response: the factory returns a null pointer.
    EXPECT_FALSE(Response::createErrorResponse(AttachmentsRequest(6, FlatSet<qint64>()), error));
}

// A session id is a bearer secret: whoever reads it from a log can join the
// session. The joining request prints only its length.
TEST(SecretsInLogsTest, JoiningRequestPrintsSessionIdLength)
{
    // Sixteen bytes, so the text shows size()=16.
    const QByteArray sessionId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(InitConnectionRequest(2, sessionId).toString(), "InitConnectionRequest[requestId()=2, m_userSessionId.size()=16]");
}

// A list that does not read is logged with its values; the secrets among
// them (passwords, device tokens, session ids) show only their lengths, while
// the other values and every tag stay for the diagnosis.
TEST(SecretsInLogsTest, RefusedListsHideTheirSecrets)
{
    const QByteArray sessionId = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    // The text an ArgList prints for this one ByteArray value, stripped of the surrounding
    // "ArgList[" and "]". This is exactly how the session id would look inside any logged list, so
    // its absence proves that the record hides it.
    const QString sessionIdText = ArgList([&] {
        ArgList one;
        one.append(sessionId);
        return one;
    }()).toString().mid(QStringLiteral("ArgList[").size()).chopped(1);
    {
        // Index 3 holds a String where the client type belongs.
        ArgList args;
        // A five-value log-in list with the wrong tag at index 3, so it is refused and logged.
        args.append(qint32(3));
        args.append(QStringLiteral("ann"));
        args.append(QStringLiteral("pass-word-1"));
        args.append(QStringLiteral("Android"));
        args.append(QStringLiteral("device-token-xyz"));
        test_support::LogCapture log;
        EXPECT_TRUE(LoginRequest::fromArgs(args).isNull());
        ASSERT_EQ(log.messages().size(), 1);
        const QString record = log.messages().first();
        EXPECT_TRUE(record.startsWith(QStringLiteral("Wrong args:"))) << record.toStdString();
        EXPECT_FALSE(record.contains(QStringLiteral("pass-word-1"))) << record.toStdString();
        EXPECT_FALSE(record.contains(QStringLiteral("device-token-xyz"))) << record.toStdString();
        // The user name and the misplaced client-type string stay in the record for diagnosis.
        EXPECT_TRUE(record.contains(QStringLiteral("ann"))) << record.toStdString();
        EXPECT_TRUE(record.contains(QStringLiteral("Android"))) << record.toStdString();
    }
    {
        // A fourth value of the wrong tag.
        ArgList args;
        // A log-in response whose session id sits at index 2.
        args.append(qint32(4));
        args.append(qint8(0));
        args.append(sessionId);
        args.append(QStringLiteral("not an id"));
        test_support::LogCapture log;
        EXPECT_TRUE(LoginResponse::fromArgs(args).isNull());
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("Wrong args:")));
        EXPECT_FALSE(log.messages().first().contains(sessionIdText)) << log.messages().first().toStdString();
        // The value that caused the refusal stays visible.
        EXPECT_TRUE(log.messages().first().contains(QStringLiteral("not an id")));
    }
    {
        ArgList args;
        // An Int64 where the request id belongs refuses the request. The session id after it must
        // still be hidden.
        args.append(qint64(5));
        args.append(sessionId);
        test_support::LogCapture log;
        EXPECT_TRUE(InitConnectionRequest::fromArgs(args).isNull());
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_FALSE(log.messages().first().contains(sessionIdText)) << log.messages().first().toStdString();
        // The tag of the wrong value stays in the record.
        EXPECT_TRUE(log.messages().first().contains(QStringLiteral("Int64")));
    }
    {
        // Shorter than the secrets' places, and empty: logged as they are.
        ArgList args;
        // Shorter than the secrets' places, so there is nothing to hide.
        args.append(qint64(6));
        test_support::LogCapture log;
        EXPECT_TRUE(LoginRequest::fromArgs(args).isNull());
        EXPECT_TRUE(LoginRequest::fromArgs(ArgList()).isNull());
        // Two refusals give two records, in order, each with the list exactly as it came.
        EXPECT_EQ(log.messages(), (QStringList{QStringLiteral("Wrong args: \"ArgList[Int64:6]\""),
                                               QStringLiteral("Wrong args: \"ArgList[]\"")}));
    }
}
