// Live exchanges between users end to end: typing and remote input relays,
// calls, presence and session lists, and history clearing, through the real
// server binary and TLS clients.
#include "EndToEndFixture.h"

#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "misc/TimeRange.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessage.h"

#include "UdpTestClient.h"

#include <QFile>

#include <algorithm>

namespace talmex_server_app_test {

namespace {

// The local addresses of the UDP sockets bound to the port, as the kernel
// lists them: an IPv4 address in dotted form, an IPv6 one as "udp6 " and
// its raw hexadecimal form.
QStringList udpAddressesBoundTo(quint16 port)
{
    QStringList addresses;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address ...", the local address as HEX:PORT.
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines.mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2)
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            if (local.size() != 2 || local.at(1).toUInt(nullptr, 16) != port)
                continue;
            if (local.at(0).size() != 8) {
                addresses.append(QStringLiteral("udp6 ") + QString::fromLatin1(local.at(0)));
                continue;
            }
            // Four bytes in network order, written as one number of this machine.
            const QByteArray bytes = QByteArray::fromHex(local.at(0));
            addresses.append(QStringLiteral("%1.%2.%3.%4")
                                 .arg(quint8(bytes.at(3)))
                                 .arg(quint8(bytes.at(2)))
                                 .arg(quint8(bytes.at(1)))
                                 .arg(quint8(bytes.at(0))));
        }
    }
    return addresses;
}

constexpr qint64 kLiveRoom = 1;
constexpr qint64 kCarolsRoom = 2; // carol alone

using Client = std::unique_ptr<BinaryProtocolClient>;

// Created long ago, at these times (ms): two messages before the cleared
// range, one with a comment inside it, one after it.
struct StoredMessage {
    qint64 id;
    qint64 parentId;
    qint64 createdUtcMillis;
};
constexpr StoredMessage kStoredMessages[] = {
    {10, 0, 1000}, {11, 0, 2000}, {12, 11, 2500}, {13, 0, 3000}, {14, 0, 9000},
};

class LiveEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        RoomEngine* rooms = engine->roomEngine();
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        rooms->createRoom(Room(kLiveRoom, RoomType::Public, QStringLiteral("Live"), RoomProperties(), 1, 1),
                          UserToRoomRelationSet({UserToRoomRelation(kAlice, kLiveRoom, moderator),
                                                 UserToRoomRelation(kBob, kLiveRoom, UserToRoomRelationProperties())}));
        rooms->createRoom(Room(kCarolsRoom, RoomType::Public, QStringLiteral("Carol's"), RoomProperties(), 1, 1),
                          UserToRoomRelationSet({UserToRoomRelation(kCarol, kCarolsRoom, UserToRoomRelationProperties())}));
        for (const StoredMessage& stored : kStoredMessages) {
            engine->textMessageEngine()->createTextMessage(
                TextMessage(stored.id, kAlice, kLiveRoom, stored.parentId, TextMessageType::Regular,
                            TextMarkupType::TextPlain, QStringLiteral("message %1").arg(stored.id),
                            TextMessageProperties(), stored.createdUtcMillis, stored.createdUtcMillis));
        }
    }

    Client loggedIn(const char* name)
    {
        Client client = newClient();
        const QString userName = QString::fromLatin1(name);
        const auto session = logIn(*client, userName, userName + QStringLiteral("-password"));
        EXPECT_FALSE(session.isNull());
        if (session) {
            EXPECT_EQ(session->status(), LoginResponseStatus::Success);
        }
        return client;
    }

    // Everything the client received up to the first message of the type.
    static QList<BinaryProtocolClient::MessagePtr> until(BinaryProtocolClient& client,
                                                         client_server_protocol::NetworkMessageType type)
    {
        return client.takeUntil(BinaryProtocolClient::ofType(type));
    }

    static int countOfType(const QList<BinaryProtocolClient::MessagePtr>& messages,
                           client_server_protocol::NetworkMessageType type)
    {
        return int(std::count_if(messages.begin(), messages.end(),
                                 [&](const BinaryProtocolClient::MessagePtr& m) { return m->type() == type; }));
    }

    // A ping answered proves that everything sent before it was handled.
    static void roundTrip(BinaryProtocolClient& client)
    {
        const auto answer = client.exchange<csp::PresenceStatusesResponse>(
            csp::PresenceStatusesRequest(csp::Request::nextRequestId(), QList<qint64>()));
        ASSERT_FALSE(answer.isNull());
    }
};

} // namespace

TEST_F(LiveEndToEndTest, TypingCarriesTheSendersIdAndRemoteInputNeedsTheMastersGrant)
{
    const Client alice = loggedIn("alice");
    const Client aliceLaptop = loggedIn("alice");
    const Client bob = loggedIn("bob");
    const Client carol = loggedIn("carol");

    // Alice types in bob's name: bob and alice's other session see alice
    // typing; the sending session and carol see nothing.
    alice->send(csp::TypingStateBroadcast(kBob, kLiveRoom, true, -1));
    for (BinaryProtocolClient* receiver : {bob.get(), aliceLaptop.get()}) {
        const auto received = until(*receiver, csp::NetworkMessageType::TypingStateBroadcast);
        ASSERT_FALSE(received.isEmpty());
        const auto typing = received.last().staticCast<csp::TypingStateBroadcast>();
        EXPECT_EQ(typing->userId(), kAlice);
        EXPECT_EQ(typing->roomId(), kLiveRoom);
        EXPECT_TRUE(typing->isTyping());
    }
    roundTrip(*alice);
    roundTrip(*carol);

    // Bob sends input to alice's screen, pretending to be... anybody: none
    // passes without a grant, and none in another user's name.
    bob->send(csp::RemoteUserInputEvent(kLiveRoom, kBob, kAlice, QByteArray("before the grant")));
    // Handled before the grant: messages of two connections keep no order
    // between them, those of one connection do.
    roundTrip(*bob);
    const auto granted = alice->exchange<csp::SetRemoteControlEnabledResponse>(
        csp::SetRemoteControlEnabledRequest(csp::Request::nextRequestId(), kLiveRoom, FlatSet<qint64>({kBob})));
    ASSERT_FALSE(granted.isNull());
    EXPECT_EQ(granted->error(), csp::ResponseError());
    const auto enabled = until(*bob, csp::NetworkMessageType::RemoteControlEnabledEvent);
    ASSERT_FALSE(enabled.isEmpty());
    bob->send(csp::RemoteUserInputEvent(kLiveRoom, kCarol, kAlice, QByteArray("forged master")));
    carol->send(csp::RemoteUserInputEvent(kLiveRoom, kBob, kAlice, QByteArray("carol as bob")));
    roundTrip(*carol);
    bob->send(csp::RemoteUserInputEvent(kLiveRoom, kBob, kAlice, QByteArray("granted")));
    const auto inputs = until(*alice, csp::NetworkMessageType::RemoteUserInputEvent);
    ASSERT_FALSE(inputs.isEmpty());
    EXPECT_EQ(QByteArray(inputs.last().staticCast<csp::RemoteUserInputEvent>()->eventData()), QByteArray("granted"));
    // Bob's typing, sent after the refused input, comes after nothing else.
    bob->send(csp::TypingStateBroadcast(kBob, kLiveRoom, false, -1));
    const auto afterwards = until(*alice, csp::NetworkMessageType::TypingStateBroadcast);
    ASSERT_FALSE(afterwards.isEmpty());
    EXPECT_EQ(countOfType(afterwards, csp::NetworkMessageType::RemoteUserInputEvent), 0);
}

TEST_F(LiveEndToEndTest, CallRingsIsAcceptedAndEndsAndANonMemberCannotBeCalled)
{
    const Client alice = loggedIn("alice");
    const Client bob = loggedIn("bob");
    const Client carol = loggedIn("carol");
    const QByteArray callId(16, 'c');

    const auto refused = alice->exchange<csp::StartCallResponse>(
        csp::StartCallRequest(csp::Request::nextRequestId(), QByteArray(16, 'x'), kLiveRoom, kCarol));
    ASSERT_FALSE(refused.isNull());
    EXPECT_EQ(refused->error().errorCode(), csp::ResponseErrorCode::CommonError);

    const auto started = alice->exchange<csp::StartCallResponse>(
        csp::StartCallRequest(csp::Request::nextRequestId(), callId, kLiveRoom, kBob));
    ASSERT_FALSE(started.isNull());
    EXPECT_EQ(started->error(), csp::ResponseError()) << started->toString().toStdString();
    const auto ringing = until(*bob, csp::NetworkMessageType::IncomingCallEvent);
    ASSERT_FALSE(ringing.isEmpty());
    const auto incoming = ringing.last().staticCast<csp::IncomingCallEvent>();
    EXPECT_EQ(incoming->callId(), callId);
    EXPECT_EQ(incoming->callerUserId(), kAlice);
    EXPECT_EQ(incoming->roomId(), kLiveRoom);

    // Carol is no party: she can neither accept nor end it.
    const auto carolAccepts = carol->exchange<csp::AcceptCallResponse>(
        csp::AcceptCallRequest(csp::Request::nextRequestId(), callId));
    ASSERT_FALSE(carolAccepts.isNull());
    EXPECT_EQ(carolAccepts->error().errorCode(), csp::ResponseErrorCode::CommonError);
    ASSERT_FALSE(carol->exchange<csp::EndCallResponse>(csp::EndCallRequest(csp::Request::nextRequestId(), callId))
                     .isNull());

    const auto accepted = bob->exchange<csp::AcceptCallResponse>(
        csp::AcceptCallRequest(csp::Request::nextRequestId(), callId));
    ASSERT_FALSE(accepted.isNull());
    EXPECT_EQ(accepted->error(), csp::ResponseError());
    const auto acceptedAtCaller = until(*alice, csp::NetworkMessageType::CallAcceptedEvent);
    ASSERT_FALSE(acceptedAtCaller.isEmpty());
    EXPECT_EQ(countOfType(acceptedAtCaller, csp::NetworkMessageType::CallEndedEvent), 0)
        << "carol's end did not end the call";

    ASSERT_FALSE(alice->exchange<csp::EndCallResponse>(csp::EndCallRequest(csp::Request::nextRequestId(), callId))
                     .isNull());
    const auto ended = until(*bob, csp::NetworkMessageType::CallEndedEvent);
    ASSERT_FALSE(ended.isEmpty());
    EXPECT_EQ(ended.last().staticCast<csp::CallEndedEvent>()->reason(), csp::CallEndReason::RemoteEnded);
}

TEST_F(LiveEndToEndTest, PresenceIsSeenAndASessionOfTwoCanBeEnded)
{
    const Client alice = loggedIn("alice");
    const Client bobDesktop = loggedIn("bob");
    const Client bobLaptop = newClient();
    const auto laptopLogin = logIn(*bobLaptop, QStringLiteral("bob"), QStringLiteral("bob-password"));
    ASSERT_FALSE(laptopLogin.isNull());
    const QByteArray laptopHash = csp::userSessionIdHash(laptopLogin->userSessionId());

    const auto set = bobDesktop->exchange<csp::SetPresenceStatusResponse>(
        csp::SetPresenceStatusRequest(csp::Request::nextRequestId(), PresenceStatus::BusyMeeting));
    ASSERT_FALSE(set.isNull());
    bool isSeen = false;
    for (int attempt = 0; attempt < 50 && !isSeen; ++attempt) {
        const auto statuses = alice->exchange<csp::PresenceStatusesResponse>(
            csp::PresenceStatusesRequest(csp::Request::nextRequestId(), QList<qint64>({kBob, kBob, kCarol})));
        ASSERT_FALSE(statuses.isNull());
        // Carol shares no room with alice: she is left out.
        EXPECT_FALSE(statuses->presenceStatuses().contains(kCarol));
        isSeen = statuses->presenceStatuses().value(kBob) == PresenceStatus::BusyMeeting;
        if (!isSeen)
            QThread::msleep(50);
    }
    EXPECT_TRUE(isSeen);

    const auto infos = bobDesktop->exchange<csp::UserSessionInfosResponse>(
        csp::UserSessionInfosRequest(csp::Request::nextRequestId(), kBob));
    ASSERT_FALSE(infos.isNull());
    EXPECT_EQ(infos->userId(), kBob);
    ASSERT_EQ(infos->userSessionInfos().size(), 2);
    EXPECT_TRUE(std::any_of(infos->userSessionInfos().begin(), infos->userSessionInfos().end(),
                            [&](const UserSessionInfo& info) { return info.userSessionIdHash() == laptopHash; }));

    // Alice may not end bob's sessions.
    const auto denied = alice->exchange<csp::DeleteUserSessionResponse>(
        csp::DeleteUserSessionRequest(csp::Request::nextRequestId(), laptopHash));
    ASSERT_FALSE(denied.isNull());
    EXPECT_EQ(denied->error().errorText(), QStringLiteral("Permission denied."));

    // Bob ends the laptop's session from the desktop: the laptop is cut off.
    const auto ended = bobDesktop->exchange<csp::DeleteUserSessionResponse>(
        csp::DeleteUserSessionRequest(csp::Request::nextRequestId(), laptopHash));
    ASSERT_FALSE(ended.isNull());
    EXPECT_EQ(ended->error(), csp::ResponseError());
    EXPECT_TRUE(bobLaptop
                    ->exchange<csp::PresenceStatusesResponse>(
                        csp::PresenceStatusesRequest(csp::Request::nextRequestId(), QList<qint64>()), 3000)
                    .isNull());
    const auto remaining = bobDesktop->exchange<csp::UserSessionInfosResponse>(
        csp::UserSessionInfosRequest(csp::Request::nextRequestId(), kBob));
    ASSERT_FALSE(remaining.isNull());
    EXPECT_EQ(remaining->userSessionInfos().size(), 1);
}

TEST_F(LiveEndToEndTest, HistoryClearingRemovesTheRangeWithItsCommentsAndAnnouncesIt)
{
    const Client alice = loggedIn("alice");
    const Client bob = loggedIn("bob");
    const auto cleared = alice->exchange<csp::ClearChatHistoryResponse>(
        csp::ClearChatHistoryRequest(csp::Request::nextRequestId(), kLiveRoom, TimeRange(1500, 3500)));
    ASSERT_FALSE(cleared.isNull());
    EXPECT_EQ(cleared->error(), csp::ResponseError()) << cleared->toString().toStdString();
    EXPECT_FALSE(until(*bob, csp::NetworkMessageType::DataSyncRequiredEvent).isEmpty());

    const auto latest = bob->exchange<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), kLiveRoom, 0, 100));
    ASSERT_FALSE(latest.isNull());
    QList<qint64> remaining;
    for (const TextMessage& message : latest->textMessages().textMessages())
        remaining.append(message.textMessageId());
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, QList<qint64>({10, 14}));
}

// The relay listens on the address of the clients' port. Two users publish
// intercom summaries for their room over the protocol;
// audio from one reaches the other through the server's UDP relay, each
// datagram under the receiving session's key, until the listener leaves the
// room.
TEST_F(LiveEndToEndTest, IntercomAudioFollowsTheSummariesThroughTheUdpRelay)
{
    // The relay listens on the listen address only, not on every interface.
    EXPECT_TRUE(test_support::waitUntil([&] { return !udpAddressesBoundTo(m_port).isEmpty(); }, 30000));
    EXPECT_EQ(udpAddressesBoundTo(m_port), QStringList({QStringLiteral("127.0.0.1")}));
    struct Talker {
        Client tcp;
        std::unique_ptr<UdpTestClient> udp;
    };
    const auto talker = [&](qint64 userId, const char* name) {
        Talker t{newClient(), nullptr};
        const QString userName = QString::fromLatin1(name);
        const auto login = logIn(*t.tcp, userName, userName + QStringLiteral("-password"));
        EXPECT_FALSE(login.isNull());
        const auto keyed = until(*t.tcp, csp::NetworkMessageType::UdpCryptKeyChangedEvent);
        EXPECT_FALSE(keyed.isEmpty());
        if (login.isNull() || keyed.isEmpty())
            return t;
        t.udp = std::make_unique<UdpTestClient>(userId, m_port, login->userSessionId(),
                                                keyed.last().staticCast<csp::UdpCryptKeyChangedEvent>()->udpCryptKey());
        const auto summary = t.tcp->exchange<csp::SetUserIntercomSummaryResponse>(csp::SetUserIntercomSummaryRequest(
            csp::Request::nextRequestId(), FlatSet<qint64>({kLiveRoom}), FlatSet<qint64>({kLiveRoom}),
            FlatSet<qint64>(), FlatSet<qint64>()));
        EXPECT_FALSE(summary.isNull());
        return t;
    };
    Talker alice = talker(kAlice, "alice");
    Talker bob = talker(kBob, "bob");
    ASSERT_TRUE(alice.udp && bob.udp);

    // Each sees the other's summary.
    const auto summaries = alice.tcp->exchange<csp::UserIntercomSummariesResponse>(
        csp::UserIntercomSummariesRequest(csp::Request::nextRequestId()));
    ASSERT_FALSE(summaries.isNull());
    bool isBobTalking = false;
    for (const UserIntercomSummary& summary : summaries->userIntercomSummaries()) {
        if (summary.userId() == kBob)
            isBobTalking = summary.peersToStreamAudioTo().roomIds() == QList<qint64>({kLiveRoom});
    }
    EXPECT_TRUE(isBobTalking);

    // Bob's address becomes known with his first datagram; frames are sent
    // until one arrives (the first may race the address).
    bool isHeard = false;
    for (int attempt = 0; attempt < 50 && !isHeard; ++attempt) {
        bob.udp->sendMessage(UdpTestClient::addressAnnouncement());
        const QByteArray frame = "frame " + QByteArray::number(attempt);
        alice.udp->sendFrame(frame);
        isHeard = test_support::waitUntil([&] { return bob.udp->frameTexts().contains(frame); }, 200);
    }
    ASSERT_TRUE(isHeard);
    EXPECT_EQ(bob.udp->frames().constLast().senderUserId, kAlice);
    EXPECT_EQ(bob.udp->undecodableCount(), 0);

    // Bob leaves the room: alice's audio no longer reaches him.
    const auto removed = alice.tcp->exchange<csp::RemoveUserFromPublicRoomResponse>(
        csp::RemoveUserFromPublicRoomRequest(csp::Request::nextRequestId(), kBob, kLiveRoom));
    ASSERT_FALSE(removed.isNull());
    EXPECT_EQ(removed->error(), csp::ResponseError());
    roundTrip(*alice.tcp);
    const qsizetype heardBefore = bob.udp->frames().size();
    for (int i = 0; i < 5; ++i)
        alice.udp->sendFrame("after leaving");
    EXPECT_FALSE(test_support::waitUntil([&] { return bob.udp->frames().size() > heardBefore; }, 1500));
}

} // namespace talmex_server_app_test
