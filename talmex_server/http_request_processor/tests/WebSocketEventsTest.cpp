// The event stream on /api/v1/events: the socket type detector, the
// cookie-authenticated WebSocket and the JSON events a binary client's
// changes cause, on the real server core over TLS.
#include "TestUtil.h"
#include "WebInterfaceFixture.h"
#include "WebSocketTestClient.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "impl/HttpRequestProcessorImpl.h"
#include "impl/websockets/SocketTypeDetector.h"
#include "impl/websockets/WebSocketServer.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/RoomAdministrationMessages.h"

#include <QPointer>
#include <QSslSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace csp = client_server_protocol;

namespace {

// Fixture for the event stream tests. It owns every stream client a test opens, so the raw
// pointers handed out stay valid for the whole test body.
class WebSocketEventsTest : public WebInterfaceFixture {
protected:
    // "TalmexUserSessionId=<hex>" of a web log-in of the user.
    QByteArray webLogIn(qint64 userId) { return "TalmexUserSessionId=" + webLogInSessionId(userId); }

    // Creates a stream client on the fixture's port with the given cookie header and stores it in
    // m_streams. It does not wait for the upgrade, so callers follow with waitForConnected or
    // waitForClosed. The returned pointer lives until TearDown.
    WebSocketTestClient* openStream(const QByteArray& cookieHeader)
    {
        m_streams.push_back(std::make_unique<WebSocketTestClient>(m_port, cookieHeader));
        return m_streams.back().get();
    }

    void TearDown() override
    {
        // Destroys every stream client before WebInterfaceFixture::TearDown runs, so no stream is
        // left connected while the base fixture tears down.
        m_streams.clear();
        WebInterfaceFixture::TearDown();
    }

    // Ownership of every stream opened in the current test, in opening order.
    std::vector<std::unique_ptr<WebSocketTestClient>> m_streams;
};

// Builds a regular plain-text post to the room with an empty last argument. The third argument is
// 0, in the same position where the comment test passes test_db::kOldMessage.
csp::CreateTextMessageRequest post(qint64 requestId, qint64 roomId, const QString& text)
{
    return csp::CreateTextMessageRequest(requestId, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, text,
                                         QByteArray());
}

} // namespace

// One binary post reaches the member's stream as TextMessagesCreated and then RoomUpdated, and the
// outsider's stream gets nothing. Deleting the room still reaches the former member. Logging out
// with the member's cookie closes only that member's stream.
TEST_F(WebSocketEventsTest, BinaryPostReachesMembersOnlyAndRoomDeletionAndLogOutCloseTheStream)
{
    const QByteArray memberCookie = webLogIn(test_db::kMember);
    WebSocketTestClient* member = openStream(memberCookie);
    WebSocketTestClient* outsider = openStream(webLogIn(test_db::kOutsider));
    ASSERT_TRUE(member->waitForConnected());
    ASSERT_TRUE(outsider->waitForConnected());
    // Gives the server a pass of the event loop for both upgrades before any event is produced.
    passEventLoop();

    ProcessorTestClient* poster = connectClient();
    logIn(poster, test_db::kMember2);
    // Request id 7; the response is tested for presence before its created message id is used
    // below.
    const auto created = poster->ask<csp::CreateTextMessageResponse>(post(7, test_db::kPublicRoom, QStringLiteral("live")));
    ASSERT_TRUE(created);

    // The member's stream must carry the creation event carrying exactly one message, with the
    // posted text and the id the binary response reported.
    const QJsonObject createdEvent = member->takeEvent(QStringLiteral("TextMessagesCreated"));
    const QJsonArray messages = createdEvent.value(QStringLiteral("data")).toObject().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("live"));
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("messageId")).toInteger(), created->createdTextMessageId());
    const QJsonObject room = member->takeEvent(QStringLiteral("RoomUpdated")).value(QStringLiteral("data")).toObject()
                                 .value(QStringLiteral("room")).toObject();
    EXPECT_EQ(room.value(QStringLiteral("roomId")).toInteger(), test_db::kPublicRoom);

    // The room goes: its former members hear of it although their
    // memberships are gone by then.
    ProcessorTestClient* admin = connectClient();
    logIn(admin, test_db::kAdmin);
    ASSERT_TRUE(admin->ask<csp::DeleteRoomResponse>(csp::DeleteRoomRequest(8, test_db::kPublicRoom)));
    const QJsonObject deleted = member->takeEvent(QStringLiteral("RoomDeleted"));
    EXPECT_EQ(deleted.value(QStringLiteral("data")).toObject().value(QStringLiteral("roomId")).toInteger(),
              test_db::kPublicRoom);
    // The outsider is in no room, so none of the three events above reached its stream.
    EXPECT_TRUE(outsider->pendingEvents().isEmpty());

    // Log-out with the cookie ends the session and so the stream.
    EXPECT_EQ(connectWebClient()->request("POST", "/api/v1/logout", {"Cookie: " + memberCookie}).m_status, 200);
    // Ending the session closes the stream it was opened with, using a normal close code.
    ASSERT_TRUE(member->waitForClosed());
    EXPECT_EQ(member->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    // The outsider's session is untouched, so its stream must still be open 300 ms later.
    EXPECT_FALSE(outsider->waitForClosed(300));
}

// The post and the session's deletion happen with no event-loop pass between them. The stream must
// still receive both events of the post before the close frame, in that order.
TEST_F(WebSocketEventsTest, ChangeRightBeforeTheSessionEndsReachesTheStreamBeforeItsClose)
{
    const QByteArray sessionIdHex = webLogInSessionId(test_db::kMember);
    WebSocketTestClient* member = openStream("TalmexUserSessionId=" + sessionIdHex);
    ASSERT_TRUE(member->waitForConnected());
    passEventLoop();

    // A post and the end of the reader's session in one pass of the event
    // loop: the stream gets the post's notifications, then its close.
    m_server->engine()->textMessageEngine()->createTextMessage(test_db::kMember2, test_db::kPublicRoom, 0,
                                                               TextMessageType::Regular, TextMarkupType::TextPlain,
                                                               QStringLiteral("last"), TextMessageProperties());
    // The pool is keyed by the raw session id bytes, while the cookie carries them hex-encoded,
    // hence fromHex.
    UserSession* session = m_server->userSessionPool()->findByUserSessionId(QByteArray::fromHex(sessionIdHex));
    ASSERT_NE(session, nullptr);
    // Deleting the UserSession object itself ends the session in the same pass as the post above.
    delete session;
    ASSERT_TRUE(member->waitForClosed());
    EXPECT_EQ(member->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    // Collects the types of all events received and not yet taken. The member's stream must hold
    // exactly these two, in this order.
    QStringList types;
    for (const QJsonObject& event : member->pendingEvents())
        types.append(event.value(QStringLiteral("type")).toString());
    EXPECT_EQ(types, (QStringList{QStringLiteral("TextMessagesCreated"), QStringLiteral("RoomUpdated")}));
}

namespace {

// Parses one event text. For text that is not a JSON object the result is an empty object, so
// typeOf yields an empty string and dataOf an empty object.
QJsonObject eventOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString typeOf(const QString& text)
{
    return eventOf(text).value(QStringLiteral("type")).toString();
}

QJsonObject dataOf(const QString& text)
{
    return eventOf(text).value(QStringLiteral("data")).toObject();
}

} // namespace

// Three members watch the public room while one of them comments on an old message; a fourth user
// belongs to no room. Message events must be byte-identical for all members, while each room event
// carries that user's own unread count.
TEST_F(WebSocketEventsTest, MembersGetTheSameTextsWithTheirOwnRoomFormsAndAnOutsiderNothing)
{
    // Three members of the public room, the commenter among them, and a user
    // of no room.
    const QList<qint64> memberIds = {test_db::kMember, test_db::kMember2, test_db::kAdmin};
    // Streams are kept in memberIds order, so index i in members, texts and memberIds refers to
    // the same user.
    QList<WebSocketTestClient*> members;
    for (qint64 userId : memberIds)
        members.append(openStream(webLogIn(userId)));
    WebSocketTestClient* outsider = openStream(webLogIn(test_db::kOutsider));
    for (WebSocketTestClient* stream : members)
        ASSERT_TRUE(stream->waitForConnected());
    ASSERT_TRUE(outsider->waitForConnected());
    passEventLoop();

    // The commenter posts through the binary protocol with test_db::kOldMessage as the parent,
    // which makes the post a comment.
    ProcessorTestClient* commenter = connectClient();
    logIn(commenter, test_db::kMember2);
    const auto created = commenter->ask<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
        7, test_db::kPublicRoom, test_db::kOldMessage, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("a comment"), QByteArray()));
    ASSERT_TRUE(created);
    // Reads the engine's unread summary at check time, after the post, so each room event's count
    // is compared with the engine's current value for that user.
    const auto unreadCountOf = [this](qint64 userId) {
        return m_server->engine()->textMessageEngine()->getUnreadTextMessagesSummary(userId).unreadCountInRoom(
            test_db::kPublicRoom);
    };

    // The comment, its parent with one comment more, then the room.
    QList<QList<QString>> texts;
    // Raw texts, not parsed events, are taken so they can be compared byte for byte across members
    // below.
    for (WebSocketTestClient* stream : members) {
        texts.append(stream->takeTexts(3));
        ASSERT_EQ(texts.last().size(), 3);
        EXPECT_EQ(typeOf(texts.last().at(0)), QStringLiteral("TextMessagesCreated"));
        EXPECT_EQ(typeOf(texts.last().at(1)), QStringLiteral("TextMessagesUpdated"));
        EXPECT_EQ(typeOf(texts.last().at(2)), QStringLiteral("RoomUpdated"));
    }
    const QJsonArray comments = dataOf(texts[0][0]).value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(comments.at(0).toObject().value(QStringLiteral("messageId")).toInteger(), created->createdTextMessageId());
    // The new comment has no comments of its own. Its parent now reports 2, and after the deletion
    // below it reports 1.
    EXPECT_EQ(comments.at(0).toObject().value(QStringLiteral("commentCount")).toInt(), 0);
    const QJsonObject parent = dataOf(texts[0][1]).value(QStringLiteral("messages")).toArray().at(0).toObject();
    EXPECT_EQ(parent.value(QStringLiteral("messageId")).toInteger(), test_db::kOldMessage);
    EXPECT_EQ(parent.value(QStringLiteral("commentCount")).toInt(), 2);
    // Every member gets the very same message texts; the room form is each
    // user's own, with the user's unread count.
    QSet<int> unreadCounts;
    // The first two texts must equal member 0's texts exactly. The room text is checked per user
    // instead.
    for (int i = 0; i < members.size(); ++i) {
        EXPECT_EQ(texts[i][0], texts[0][0]) << memberIds[i];
        EXPECT_EQ(texts[i][1], texts[0][1]) << memberIds[i];
        const QJsonObject room = dataOf(texts[i][2]).value(QStringLiteral("room")).toObject();
        EXPECT_EQ(room.value(QStringLiteral("roomId")).toInteger(), test_db::kPublicRoom) << memberIds[i];
        EXPECT_EQ(room.value(QStringLiteral("unreadMessageCount")).toInt(), unreadCountOf(memberIds[i])) << memberIds[i];
        unreadCounts.insert(room.value(QStringLiteral("unreadMessageCount")).toInt());
    }
    // At least two members saw different unread counts, so the room form was built per user and
    // not shared.
    EXPECT_GT(unreadCounts.size(), 1);

    // Deleting the comment: the deletion, the parent back to one comment,
    // the room; again the same texts for every member.
    ASSERT_TRUE(commenter->ask<csp::DeleteTextMessageResponse>(csp::DeleteTextMessageRequest(8, created->createdTextMessageId())));
    // Reuses texts for the deletion round; index 0 is again member 0's stream.
    texts.clear();
    for (WebSocketTestClient* stream : members) {
        texts.append(stream->takeTexts(3));
        ASSERT_EQ(texts.last().size(), 3);
        // The deletion event and the parent update must be identical for every member, as with the
        // creation.
        EXPECT_EQ(texts.last().at(0), texts[0][0]);
        EXPECT_EQ(texts.last().at(1), texts[0][1]);
        EXPECT_EQ(typeOf(texts.last().at(2)), QStringLiteral("RoomUpdated"));
    }
    // The deletion event names both the removed message and its parent, so a client can update the
    // parent's comment count.
    const QJsonObject deleted = dataOf(texts[0][0]);
    EXPECT_EQ(typeOf(texts[0][0]), QStringLiteral("TextMessageDeleted"));
    EXPECT_EQ(deleted.value(QStringLiteral("messageId")).toInteger(), created->createdTextMessageId());
    EXPECT_EQ(deleted.value(QStringLiteral("parentMessageId")).toInteger(), test_db::kOldMessage);
    EXPECT_EQ(dataOf(texts[0][1]).value(QStringLiteral("messages")).toArray().at(0).toObject()
                  .value(QStringLiteral("commentCount")).toInt(), 1);

    // One more pass so any extra event sent late would show up in the pending lists checked below.
    passEventLoop();
    for (WebSocketTestClient* stream : members)
        EXPECT_TRUE(stream->pendingEvents().isEmpty());
    EXPECT_TRUE(outsider->pendingEvents().isEmpty());
}

// Two posts, each followed by its creation event and room event. The long text is 40000 copies of
// U+00FC, which takes two bytes in UTF-8: 80000 bytes, beyond 65535, so under RFC 6455 its frame
// needs the nine-byte length form.
TEST_F(WebSocketEventsTest, EventsOfEverySizeArriveWhole)
{
    // The event's length in its frame header takes one, three or nine bytes
    // (the room deletion above is of the first kind); the length counts UTF-8
    // bytes, not characters.
    WebSocketTestClient* member = openStream(webLogIn(test_db::kMember));
    ASSERT_TRUE(member->waitForConnected());
    passEventLoop();
    ProcessorTestClient* poster = connectClient();
    logIn(poster, test_db::kMember2);
    const QList<QString> texts = {QStringLiteral("short"), QString(40000, QChar(0x00fc))};
    for (const QString& text : texts) {
        // Both posts reuse request id 9; each ask completes before the next post is sent.
        ASSERT_TRUE(poster->ask<csp::CreateTextMessageResponse>(post(9, test_db::kPublicRoom, text)));
        const QJsonArray messages = member->takeEvent(QStringLiteral("TextMessagesCreated"))
                                        .value(QStringLiteral("data")).toObject()
                                        .value(QStringLiteral("messages")).toArray();
        ASSERT_EQ(messages.size(), 1) << text.size();
        EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("text")).toString(), text) << text.size();
        // Takes the RoomUpdated that follows each post, so it does not remain pending for the next
        // round.
        EXPECT_FALSE(member->takeEvent(QStringLiteral("RoomUpdated")).isEmpty()) << text.size();
    }
}

TEST_F(WebSocketEventsTest, UpgradeWithoutALiveSessionCookieIsRefused)
{
    const QByteArray live = webLogIn(test_db::kMember);
    const QByteArray unknown = "TalmexUserSessionId=" + QByteArray(64, 'a');
    struct CookieCase {
        QByteArray m_cookie;
        bool m_isAdmitted;
    };
    // Each case pairs a Cookie header with whether the upgrade is admitted. The empty header
    // carries no cookie. The "zz" value is not hex. The lower-case name shows that the cookie name
    // must match exactly. The last three cases chain cookies.
    const QList<CookieCase> cases = {
        {QByteArray(), false},
        {unknown, false},
        {"TalmexUserSessionId=zz", false},
        {"talmexusersessionid=" + live.mid(live.indexOf('=') + 1), false},
        // A cookie naming no session: the next one is tried; a malformed one
        // ends the search.
        {unknown + "; " + live, true},
        {"TalmexUserSessionId=zz; " + live, false},
        {"other=1; " + live, true},
    };
    for (const CookieCase& cookieCase : cases) {
        // Every case opens a fresh stream. All of them stay in m_streams until teardown.
        WebSocketTestClient* stream = openStream(cookieCase.m_cookie);
        const std::string name = cookieCase.m_cookie.toStdString();
        if (cookieCase.m_isAdmitted) {
            ASSERT_TRUE(stream->waitForConnected()) << name;
            // An admitted stream must stay open for 300 ms, not just connect and be dropped.
            EXPECT_FALSE(stream->waitForClosed(300)) << name;
        } else {
            // A refused stream ends with a close frame with code PolicyViolated and the reason
            // text below.
            ASSERT_TRUE(stream->waitForClosed()) << name;
            EXPECT_EQ(stream->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << name;
            EXPECT_EQ(stream->closeReason(), QStringLiteral("Authentication failed")) << name;
        }
    }
}

// A 64 KiB text frame from the client is over the server's limit for incoming frames, so the
// stream is closed with TooMuchData. The status request afterwards shows that the server keeps
// serving.
TEST_F(WebSocketEventsTest, ClientFramesBeyondTheSmallLimitCloseTheStream)
{
    WebSocketTestClient* stream = openStream(webLogIn(test_db::kMember));
    ASSERT_TRUE(stream->waitForConnected());
    stream->webSocket().sendTextMessage(QString(64 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(stream->waitForClosed());
    EXPECT_EQ(stream->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    // The server is still there.
    EXPECT_EQ(connectWebClient()->request("GET", "/api/v1/status", {basicHeaderOf(test_db::kMember)}).m_status, 200);
}

TEST_F(WebSocketEventsTest, ClientsDroppingDuringTheirHandshakeLeaveEveryStreamItsOwnSocket)
{
    // Rounds of clients that send a whole stream request, some with a live
    // cookie, and go at once or as soon as they are answered: the server sees
    // their handshakes complete on sockets already gone, whose addresses and
    // ports no longer tell them apart.
    const QByteArray memberCookie = webLogIn(test_db::kMember);
    const QByteArray outsiderCookie = webLogIn(test_db::kOutsider);
    // 8 rounds of 16 clients, 128 handshakes in all.
    constexpr int kRounds = 8;
    constexpr int kClientsPerRound = 16;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QSslSocket>> clients;
        int gone = 0;
        for (int i = 0; i < kClientsPerRound; ++i) {
            auto* client = clients.emplace_back(std::make_unique<QSslSocket>()).get();
            client->setPeerVerifyMode(QSslSocket::VerifyNone);
            // Even indices use the member's cookie, odd ones the outsider's.
            const QByteArray cookie = i % 2 == 0 ? memberCookie : outsiderCookie;
            // A quarter of the clients wait for the answer. Adding round moves which ones: in
            // round 0 these are i = 0, 4, 8, 12; in round 1 they are 3, 7, 11, 15.
            const bool waitsForAnswer = (i + round) % 4 == 0;
            // Once TLS is up, the client writes a whole upgrade request. flush pushes it to the
            // socket before abort, which would otherwise discard unwritten data.
            QObject::connect(client, &QSslSocket::encrypted, client, [=, this] {
                client->write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
                              + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Cookie: " + cookie + "\r\n\r\n");
                client->flush();
                if (!waitsForAnswer)
                    client->abort();
            });
            // Clients that wait leave as soon as any bytes of the answer arrive.
            QObject::connect(client, &QSslSocket::readyRead, client, [client] { client->abort(); });
            QObject::connect(client, &QSslSocket::disconnected, client, [&gone] { ++gone; });
            // A client that hits an error is aborted too, so every client reaches UnconnectedState
            // and the wait below can end.
            QObject::connect(client, &QSslSocket::errorOccurred, client, [client] { client->abort(); });
            client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        }
        // Each round ends only when all of its clients are disconnected; the round number is
        // printed on failure.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return std::all_of(clients.begin(), clients.end(), [](const std::unique_ptr<QSslSocket>& client) {
                return client->state() == QAbstractSocket::UnconnectedState;
            });
        })) << round;
    }
    // The server let go of every one of them, and a stream opened now gets
    // its user's events, and only those.
    auto* processor = static_cast<http_request_processor_impl::HttpRequestProcessorImpl*>(m_httpRequestProcessor);
    // The server must drop its side of every one of those handshakes before fresh streams are
    // opened.
    ASSERT_TRUE(test_support::waitUntil([&] { return processor->webSocketServer()->webSocketConnections().isEmpty(); }));
    WebSocketTestClient* member = openStream(memberCookie);
    WebSocketTestClient* outsider = openStream(outsiderCookie);
    ASSERT_TRUE(member->waitForConnected());
    ASSERT_TRUE(outsider->waitForConnected());
    passEventLoop();
    ProcessorTestClient* poster = connectClient();
    logIn(poster, test_db::kMember2);
    ASSERT_TRUE(poster->ask<csp::CreateTextMessageResponse>(post(7, test_db::kPublicRoom, QStringLiteral("after"))));
    // A new stream must get its user's events; the outsider's stream gets none of them.
    EXPECT_FALSE(member->takeEvent(QStringLiteral("TextMessagesCreated")).isEmpty());
    passEventLoop();
    EXPECT_TRUE(outsider->pendingEvents().isEmpty());
}

// Raw frames are written over TLS after a hand-written upgrade. Masked pings get pongs. An
// unmasked frame ends the stream with the close frame carrying the reason "Unmasked frame". Close
// frames with codes no client may send are answered with a close naming that code.
TEST_F(WebSocketEventsTest, ClientFrameWithoutAMaskClosesTheStreamWith1002)
{
    const QByteArray cookie = webLogIn(test_db::kMember);
    // A ping with the payload "hi", masked with a key of zeros or not masked.
    const QByteArray masked = QByteArray("\x89\x82\x00\x00\x00\x00hi", 8);
    const QByteArray unmasked = QByteArray("\x89\x02hi", 4);
    const QByteArray pong = QByteArray("\x8a\x02hi", 4);
    const QByteArray protocolErrorClose = QByteArray("\x88\x10\x03\xea") + "Unmasked frame";
    // Builds the expected close frame for a given code. For 999 the text "Invalid close code 999
    // detected." is 32 bytes, so the length byte is 34. The single length byte holds only while
    // the payload stays below 126 bytes.
    const auto invalidCodeClose = [](int code) -> QByteArray {
        const QByteArray text = "Invalid close code " + QByteArray::number(code) + " detected.";
        return QByteArray("\x88") + char(2 + text.size()) + QByteArray("\x03\xea", 2) + text;
    };
    // Frames the client writes along with its request (in the same write),
    // then each piece it writes once the stream is admitted, with what the
    // server answers to each. Every frame of the server goes without a mask.
    struct FrameCase {
        // Bytes appended to the upgrade request in the same write, and what the server answers to
        // them.
        std::pair<QByteArray, QByteArray> m_withRequest;
        // Pieces written one by one after admission, each with the bytes it must add to the
        // answer.
        QList<std::pair<QByteArray, QByteArray>> m_exchanges;
    };
    // Cases cover: frames only after admission; frames sent with the request; a header split
    // across writes; a 1000-byte frame that gets no answer; and split close frames.
    const QList<FrameCase> cases = {
        {{}, {{masked, pong}, {masked, pong}, {unmasked, protocolErrorClose}}},
        {{}, {{unmasked, protocolErrorClose}}},
        // A header split over writes, then one long frame.
        {{}, {{masked.left(1), {}}, {masked.mid(1, 3), {}}, {masked.mid(4), pong},
              {QByteArray("\x82\xfe\x03\xe8\x00\x00\x00\x00", 8) + QByteArray(1000, 'x'), {}}, {masked, pong}}},
        // Qt's reader gets nothing of a write with a frame without a mask.
        {{unmasked, protocolErrorClose}, {}},
        {{masked + unmasked, protocolErrorClose}, {}},
        {{masked.left(3), {}}, {{masked.mid(3), pong}, {unmasked, protocolErrorClose}}},
        // Masked ones are served.
        {{masked, pong}, {{masked, pong}, {unmasked, protocolErrorClose}}},
        {{masked + masked + masked.left(5), pong + pong}, {{masked.mid(5), pong}, {unmasked, protocolErrorClose}}},
        // A close code no client may send is named in the answer, masked
        // with zeros or not, whole or split inside the code.
        {{}, {{masked, pong}, {QByteArray("\x88\x82\x00\x00\x00\x00\x03\xe7", 8), invalidCodeClose(999)}}},
        {{}, {{QByteArray("\x88\x82\x01\x02\x03\x04\x02", 7), {}}, {QByteArray("\xe5", 1), invalidCodeClose(999)}}},
        {{QByteArray("\x88\x82\x00\x00\x00\x00\x03\xed", 8), invalidCodeClose(1005)}, {}},
    };
    auto* processor = static_cast<http_request_processor_impl::HttpRequestProcessorImpl*>(m_httpRequestProcessor);
    for (const FrameCase& frameCase : cases) {
        // The failure label shows, in hex, what was sent with the request and how many pieces
        // followed.
        const std::string name = frameCase.m_withRequest.first.toHex().toStdString() + " with the request, then "
                                 + std::to_string(frameCase.m_exchanges.size()) + " pieces";
        QSslSocket client;
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        // The request must not be written before TLS is established.
        ASSERT_TRUE(test_support::waitUntil([&] { return client.isEncrypted(); })) << name;
        // Request head and first frames go out in one write.
        client.write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
                     + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                       "Cookie: " + cookie + "\r\n\r\n" + frameCase.m_withRequest.first);
        QByteArray in;
        // Reads until the end of the HTTP answer head.
        ASSERT_TRUE(test_support::waitUntil([&] {
            in += client.readAll();
            return in.contains("\r\n\r\n");
        })) << name;
        // 101 means the upgrade was accepted.
        ASSERT_TRUE(in.startsWith("HTTP/1.1 101")) << in.toStdString();
        // Strips the answer head, so in holds only frame bytes from here on.
        in.remove(0, in.indexOf("\r\n\r\n") + 4);
        QByteArray expected = frameCase.m_withRequest.second;
        // Waits for the answers to the frames that were sent with the request.
        EXPECT_TRUE(test_support::waitUntil([&] {
            in += client.readAll();
            return in.size() >= expected.size();
        })) << name;
        // The stream is admitted before the client writes on.
        if (!frameCase.m_exchanges.isEmpty()) {
            // Waits until the server lists the connection, so the pieces below reach the admitted
            // stream and not the handshake.
            ASSERT_TRUE(test_support::waitUntil([&] { return !processor->webSocketServer()->webSocketConnections().isEmpty(); }))
                << name;
        }
        // expected grows by each piece's answer, so the final comparison covers every answer in
        // order.
        for (const auto& [piece, answer] : frameCase.m_exchanges) {
            client.write(piece);
            client.flush();
            expected += answer;
            // A piece without an answer goes on its own all the same.
            test_support::waitUntil([&] { return client.bytesToWrite() == 0; });
            EXPECT_TRUE(test_support::waitUntil([&] {
                in += client.readAll();
                return in.size() >= expected.size();
            })) << name;
            // Lets the server process a piece that produces no answer before the next one is sent.
            passEventLoop();
        }
        in += client.readAll();
        // Compares in hex for readable output. Any extra bytes beyond the expected ones also fail
        // this check.
        EXPECT_EQ(in.toHex().toStdString(), expected.toHex().toStdString()) << name;
        client.abort();
        // The next case relies on an empty connection list to tell when its stream has been
        // admitted, so this one's connection must be gone first.
        ASSERT_TRUE(test_support::waitUntil([&] { return processor->webSocketServer()->webSocketConnections().isEmpty(); }));
    }
}

TEST_F(WebSocketEventsTest, RequestsShorterThanTheStreamPrefixAreServed)
{
    // 18 bytes, a prefix of nothing the stream begins with.
    const WebTestAnswer answer = connectWebClient()->exchange("GET / HTTP/1.1\r\n\r\n");
    // The 18-byte request ends without the detector ever seeing the stream's path, and it must
    // still be served as plain HTTP.
    EXPECT_EQ(answer.m_status, 200);
    // The stream path with a query is plain HTTP.
    EXPECT_EQ(connectWebClient()->request("GET", "/api/v1/events?x=1").m_status, 426);
}

TEST_F(WebSocketEventsTest, PlainRequestsOfTheStreamPathAreAnswered426OnAConnectionKeptAlive)
{
    WebTestClient* client = connectWebClient();
    // With credentials or without, asking for another protocol, with a body.
    const QList<QList<QByteArray>> headerCases = {{basicHeaderOf(test_db::kMember)}, {}, {"Upgrade: h2c"}};
    for (const QList<QByteArray>& headerLines : headerCases) {
        const WebTestAnswer answer = client->request("GET", "/api/v1/events", headerLines);
        EXPECT_EQ(answer.m_status, 426) << headerLines.value(0).toStdString();
        // The 426 names websocket in its Upgrade header and explains how to open the stream.
        EXPECT_EQ(answer.m_headers.value("upgrade"), "websocket");
        EXPECT_EQ(answer.errorText(), QStringLiteral("The event stream is opened with a WebSocket upgrade"));
    }
    // A POST with a body is refused the same way.
    EXPECT_EQ(client->request("POST", "/api/v1/events", {basicHeaderOf(test_db::kMember)}, "{}").m_status, 426);
    // The connection serves on.
    EXPECT_EQ(client->request("GET", "/api/v1/status", {basicHeaderOf(test_db::kMember)}).m_status, 200);
    // The same connection must still serve a normal request after the refusals and stay connected.
    EXPECT_FALSE(client->isDisconnected());
}

namespace {

// A detector on a plain loopback socket pair: what it decides for the bytes
// the client sends, and that nothing is consumed.
class SocketTypeDetectorTest : public ::testing::Test {
protected:
    // The accepted socket; null once the detector has deleted it.
    QPointer<QTcpSocket> acceptWith(const QList<QByteArray>& pieces, http_request_processor_impl::SocketTypeDetector* detector)
    {
        // Listens once and reuses the listener across calls; port 0 lets the system pick a free
        // port.
        if (!m_server.isListening())
            EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        // Each call replaces the client, which drops the previous call's client.
        m_client = std::make_unique<QTcpSocket>();
        m_client->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        EXPECT_TRUE(test_support::waitUntil([this] { return m_server.hasPendingConnections(); }));
        // QPointer becomes null if the detector deletes the socket, so callers can tell.
        QPointer<QTcpSocket> socket = m_server.nextPendingConnection();
        // The detector gets the socket before any bytes arrive, as it would from a live server.
        detector->detect(socket);
        // Each piece goes out on its own, with a wait of up to 200 ms, so the detector sees the
        // bytes in separate reads. The wait ends early once the socket is deleted or decided.
        for (const QByteArray& piece : pieces) {
            m_client->write(piece);
            m_client->flush();
            // The detector may close and delete an undecided socket meanwhile.
            test_support::waitUntil([&] { return socket.isNull() || m_decided != nullptr; }, 200);
        }
        return socket;
    }

    // Listener shared by all acceptWith calls of a test.
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_client;
    // Socket passed by the detector's last signal; reset by each case before its accept.
    QTcpSocket* m_decided = nullptr;
    // "http" or "ws" from the signal received, or empty while undecided.
    QString m_kind;
};

} // namespace

TEST_F(SocketTypeDetectorTest, DecidesAsSoonAsTheBytesDifferFromTheStreamPrefix)
{
    struct DetectCase {
        QList<QByteArray> m_pieces;
        // "ws", "http" or "" (still undecided).
        QString m_kind;
    };
    // Each case lists the pieces the client sends and the decision expected after all of them.
    const QList<DetectCase> cases = {
        {{"GET /api/v1/events HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n"}, "ws"},
        {{"GET /api/v1/", "events HTTP/1.1\r\n", "upgrade:WebSocket\r\n\r\n"}, "ws"},
        // The stream's request waits for its whole head; without the
        // upgrade it is plain HTTP.
        {{"GET /api/v1/events HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"}, ""},
        {{"GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n"}, "http"},
        {{"GET /api/v1/events HTTP/1.1\r\nUpgrade: h2c\r\n\r\n"}, "http"},
        {{"GET /api/v1/events?x=1 HTTP/1.1\r\n"}, "http"},
        {{"get /api/v1/events HTTP/1.1\r\n"}, "http"},
        {{"GET /api/v1/rooms HTTP/1.1\r\n"}, "http"},
        {{"GET / HTTP/1.1\r\n\r\n"}, "http"},
        {{"POST"}, "http"},
        {{"GET /api/v1/eve"}, ""},
    };
    for (const DetectCase& detectCase : cases) {
        // Timeout of 60000 ms, long enough that no case here is closed for slowness.
        http_request_processor_impl::SocketTypeDetector detector(QStringLiteral("/api/v1/events"), nullptr, 60000);
        m_decided = nullptr;
        m_kind.clear();
        // Each signal records the socket and the kind. Both connections end when the detector goes
        // at the end of the iteration.
        QObject::connect(&detector, &http_request_processor_impl::SocketTypeDetector::newTcpSocketConnection,
                         [this](QTcpSocket* socket) { m_decided = socket; m_kind = QStringLiteral("http"); });
        QObject::connect(&detector, &http_request_processor_impl::SocketTypeDetector::newWebSocketConnection,
                         [this](QTcpSocket* socket) { m_decided = socket; m_kind = QStringLiteral("ws"); });
        QTcpSocket* socket = acceptWith(detectCase.m_pieces, &detector);
        const QByteArray sent = detectCase.m_pieces.join();
        const std::string name = sent.toStdString();
        // Only cases that expect a decision wait for one. Undecided cases rely on acceptWith's
        // waits and must still show an empty kind.
        if (!detectCase.m_kind.isEmpty())
            test_support::waitUntil([this] { return m_decided != nullptr; }, 5000);
        EXPECT_EQ(m_kind, detectCase.m_kind) << name;
        // The detector must only look at the bytes. All bytes sent stay readable, so whoever takes
        // the socket reads the whole request.
        test_support::waitUntil([&] { return socket->bytesAvailable() == sent.size(); }, 5000);
        EXPECT_EQ(socket->bytesAvailable(), sent.size()) << name;
        // The test deletes the socket itself, decided or not, before the next case.
        delete socket;
    }
}

TEST_F(SocketTypeDetectorTest, SocketThatNeverSendsEnoughIsClosedAfterTheTimeOut)
{
    // A 200 ms timeout. "GET /api" is still a prefix of the stream path, so the detector never
    // decides and must close the socket once the timeout passes.
    http_request_processor_impl::SocketTypeDetector detector(QStringLiteral("/api/v1/events"), nullptr, 200);
    QPointer<QTcpSocket> socket = acceptWith({"GET /api"}, &detector);
    EXPECT_TRUE(test_support::waitUntil([&] { return socket.isNull(); }, 5000));
    // The close reaches the client as a disconnection.
    EXPECT_TRUE(test_support::waitUntil([this] { return m_client->state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST_F(SocketTypeDetectorTest, StreamRequestWhoseHeadNeverEndsIsRefusedAtItsBound)
{
    // The head starts like the stream request but never ends with a blank line.
    http_request_processor_impl::SocketTypeDetector detector(QStringLiteral("/api/v1/events"), nullptr, 60000);
    bool decided = false;
    QObject::connect(&detector, &http_request_processor_impl::SocketTypeDetector::newWebSocketConnection,
                     [&](QTcpSocket*) { decided = true; });
    QByteArray head = "GET /api/v1/events HTTP/1.1\r\n";
    // Each filler line is 112 bytes: 10 for the name, 100 of filler and the line break. Lines are
    // added until the head is over the bound.
    while (head.size() <= http_request_processor_impl::kMaxEventStreamHeadSize)
        head += "X-Filler: " + QByteArray(100, 'f') + "\r\n";
    // Past the bound, the detector answers 431 and deletes the socket, never emitting
    // newWebSocketConnection.
    QPointer<QTcpSocket> socket = acceptWith({head}, &detector);
    EXPECT_TRUE(test_support::waitUntil([&] { return socket.isNull(); }, 5000));
    QByteArray answer;
    EXPECT_TRUE(test_support::waitUntil(
        [&] {
            // Collects the answer until the server has closed the connection.
            answer += m_client->readAll();
            return m_client->state() == QAbstractSocket::UnconnectedState;
        },
        5000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 431 ")) << answer.toStdString();
    EXPECT_FALSE(decided);
}

