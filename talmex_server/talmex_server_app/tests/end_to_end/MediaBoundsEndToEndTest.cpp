// Audio and video under a hostile sender, through the real server binary:
// what a datagram or a frame request may make the server inflate, hold and
// send on, and how much of the log its refusals take.
#include "EndToEndFixture.h"

#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/ArgList.h"
#include "serialization/DataFrame.h"
#include "serialization/RawBytes.h"
#include "video/SvcVideoFrame.h"
#include "video/SvcVideoFrameLayer.h"
#include "video/TalmexVideoFrame.h"

#include "UdpTestClient.h"
#include "impl/UdpAudioDatagram.h"

#include <QRegularExpression>

namespace talmex_server_app_test {

namespace {

constexpr qint64 kMediaRoom = 1;

// The compressed form of a message, whatever its type: what a writer of the
// protocol makes only for compressible types, and a hostile client for any.
QByteArray compressedForm(const csp::NetworkMessage& message)
{
    QByteArray bytes;
    RawBytes::appendInt16(&bytes, qint16(csp::NetworkMessageType::NetworkMessageWithCompressedArgsDataMark));
    RawBytes::appendInt16(&bytes, qint16(message.type().value()));
    bytes.append(qCompress(message.toArgs().toByteArray()));
    return bytes;
}

// One layer of the given size.
SvcVideoFrame oneLayerFrame(qsizetype size)
{
    return SvcVideoFrame(1, true, {SvcVideoFrameLayer(QSize(16, 16), 0, QByteArray(size, 's'))}, QSize(16, 16));
}

TalmexVideoFrame cameraVideoFrame(qsizetype size)
{
    return TalmexVideoFrame(VideoCodingFormat::fromInt(1), QByteArray(size, 'v'), 0, true, 1, 2, 3, QSize(1, 1000),
                            QByteArray());
}

class MediaBoundsEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->roomEngine()->createRoom(
            Room(kMediaRoom, RoomType::Public, QStringLiteral("Media"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kMediaRoom, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, kMediaRoom, UserToRoomRelationProperties())}));
    }

    // A logged-in session with its UDP key, talking and listening in the
    // room, or watching or streaming video there.
    struct MediaSession {
        std::unique_ptr<BinaryProtocolClient> tcp;
        std::unique_ptr<UdpTestClient> udp;
    };
    enum class Media { Audio, WatchVideo, StreamVideo };
    MediaSession mediaSession(qint64 userId, const QString& userName, Media media)
    {
        MediaSession session{newClient(), nullptr};
        const auto login = logIn(*session.tcp, userName, userName + QStringLiteral("-password"));
        EXPECT_FALSE(login.isNull());
        const auto keyed = session.tcp->takeUntil(
            BinaryProtocolClient::ofType(csp::NetworkMessageType::UdpCryptKeyChangedEvent));
        EXPECT_FALSE(keyed.isEmpty());
        if (login.isNull() || keyed.isEmpty())
            return session;
        session.udp = std::make_unique<UdpTestClient>(
            userId, m_port, login->userSessionId(),
            keyed.last().staticCast<csp::UdpCryptKeyChangedEvent>()->udpCryptKey());
        const FlatSet<qint64> room({kMediaRoom});
        const auto summary = session.tcp->exchange<csp::SetUserIntercomSummaryResponse>(
            csp::SetUserIntercomSummaryRequest(csp::Request::nextRequestId(), media == Media::Audio ? room : FlatSet<qint64>(),
                                               media == Media::Audio ? room : FlatSet<qint64>(),
                                               media == Media::WatchVideo ? room : FlatSet<qint64>(),
                                               media == Media::StreamVideo ? room : FlatSet<qint64>()));
        EXPECT_FALSE(summary.isNull());
        return session;
    }

    // Sends frames from the talker until the listener hears one: the
    // listener's address is known to the relay from then on.
    static bool hearsTalker(MediaSession& talker, MediaSession& listener)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            listener.udp->sendMessage(UdpTestClient::addressAnnouncement());
            const QByteArray frame = "frame " + QByteArray::number(attempt);
            talker.udp->sendFrame(frame);
            if (test_support::waitUntil([&] { return listener.udp->frameTexts().contains(frame); }, 200))
                return true;
        }
        return false;
    }

    // The growth of the server's peak resident memory since the mark, in KiB.
    qint64 peakGrowthKib(qint64 markKib) const { return serverStatusKib("VmHWM:") - markKib; }
};

} // namespace

// A datagram's message is bounded by what a datagram carries: a compressed
// one announcing more is refused before it is inflated, and an event that
// would outgrow a datagram is not sent; the relay goes on relaying.
TEST_F(MediaBoundsEndToEndTest, ADatagramsMessageIsBoundedByWhatADatagramCarries)
{
    MediaSession alice = mediaSession(kAlice, QStringLiteral("alice"), Media::Audio);
    MediaSession bob = mediaSession(kBob, QStringLiteral("bob"), Media::Audio);
    ASSERT_TRUE(alice.udp && bob.udp);
    ASSERT_TRUE(hearsTalker(alice, bob));
    const qsizetype heardBefore = bob.udp->frames().size();

    const qsizetype commandOverhead = csp::TransmitAudioFrameCommand(QByteArray()).toArgs().toByteArray().size();
    struct Case {
        const char* name;
        qsizetype frameSize;
    };
    const Case cases[] = {
        // 32 KB on the wire.
        {"announcing 32 MiB", 32 * 1024 * 1024},
        // Taken, but its event no longer fits a datagram.
        {"filling a datagram", udp_datagram_processor_impl::udp_audio_datagram::kMaxPayloadSize - commandOverhead},
    };
    const qint64 markKib = resetServerMemoryPeak();
    for (const Case& c : cases) {
        const QByteArray bytes = compressedForm(csp::TransmitAudioFrameCommand(QByteArray(c.frameSize, 'a')));
        ASSERT_LT(bytes.size(), 40000) << c.name;
        for (int i = 0; i < 5; ++i)
            alice.udp->sendMessageBytes(bytes);
    }
    // The relay reads in order: a frame heard after them was sent after all
    // of them were handled.
    alice.udp->sendFrame("after the large ones");
    ASSERT_TRUE(bob.udp->waitForFrame("after the large ones"));
    // Only small frames came through (a late one of the first few may too).
    const QList<ReceivedAudioFrame> frames = bob.udp->frames();
    for (qsizetype i = heardBefore; i < frames.size(); ++i)
        EXPECT_LT(frames.at(i).frame.size(), 100);
    EXPECT_EQ(bob.udp->undecodableCount(), 0);
    // Nothing was inflated to the announced 32 MiB.
    EXPECT_LT(peakGrowthKib(markKib), 16 * 1024);
    // Nothing larger than a datagram was handed to the socket.
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Compressed args announce too many bytes")));
    EXPECT_FALSE(m_server.output().contains(QStringLiteral("UdpListener socket error")));
}

// Video frames are held to the media bound before they are decoded: a
// compressed request whose frame inflates beyond what a frame carries is
// refused unread, and nothing is built for the watchers; frames within the
// bound reach every watching connection once.
TEST_F(MediaBoundsEndToEndTest, VideoFramesAreBoundedBeforeTheyAreInflated)
{
    MediaSession sender = mediaSession(kAlice, QStringLiteral("alice"), Media::StreamVideo);
    std::vector<MediaSession> watchers;
    for (int i = 0; i < 4; ++i)
        watchers.push_back(mediaSession(kBob, QStringLiteral("bob"), Media::WatchVideo));
    ASSERT_TRUE(sender.udp);

    // 24 MiB each, 24 KB on the wire.
    constexpr qsizetype kInflated = 24 * 1024 * 1024;
    const QByteArray requests[] = {
        compressedForm(csp::TransmitSvcVideoFrameRequest(csp::Request::nextRequestId(), oneLayerFrame(kInflated))),
        compressedForm(csp::TransmitVideoFrameRequest(csp::Request::nextRequestId(), cameraVideoFrame(kInflated))),
    };
    const qint64 markKib = resetServerMemoryPeak();
    for (const QByteArray& request : requests) {
        ASSERT_LT(request.size(), 40000);
        for (int i = 0; i < 3; ++i)
            sender.tcp->sendRaw(DataFrame(request).toByteArray());
    }
    // Answered after all of them were read.
    const auto ping = sender.tcp->exchange<csp::PresenceStatusesResponse>(
        csp::PresenceStatusesRequest(csp::Request::nextRequestId(), QList<qint64>()));
    ASSERT_FALSE(ping.isNull());
    EXPECT_LT(peakGrowthKib(markKib), 16 * 1024);
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("Compressed args announce too many bytes")));

    // Frames within the bound go to each watcher once.
    const auto svc = sender.tcp->exchange<csp::TransmitSvcVideoFrameResponse>(
        csp::TransmitSvcVideoFrameRequest(csp::Request::nextRequestId(), oneLayerFrame(1000)));
    ASSERT_FALSE(svc.isNull());
    const auto camera = sender.tcp->exchange<csp::TransmitVideoFrameResponse>(
        csp::TransmitVideoFrameRequest(csp::Request::nextRequestId(), cameraVideoFrame(1000)));
    ASSERT_FALSE(camera.isNull());
    for (MediaSession& watcher : watchers) {
        const auto received =
            watcher.tcp->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::VideoFrameEvent));
        const auto countOf = [&](csp::NetworkMessageType type) {
            return std::count_if(received.begin(), received.end(),
                                 [&](const BinaryProtocolClient::MessagePtr& m) { return m->type() == type; });
        };
        EXPECT_EQ(countOf(csp::NetworkMessageType::SvcVideoFrameEvent), 1);
        EXPECT_EQ(countOf(csp::NetworkMessageType::VideoFrameEvent), 1);
        // Nothing of the large ones was built to be refused at the frame limit.
        EXPECT_EQ(countOf(csp::NetworkMessageType::ServerErrorEvent), 0);
    }
}

// The records one session's datagrams make the relay write go through the
// session's limiter: datagrams that decrypt but do not decode write their
// record once, and the count of the others when the session ends.
TEST_F(MediaBoundsEndToEndTest, ASessionsUndecodableDatagramsAreLoggedOnce)
{
    MediaSession alice = mediaSession(kAlice, QStringLiteral("alice"), Media::Audio);
    MediaSession bob = mediaSession(kBob, QStringLiteral("bob"), Media::Audio);
    ASSERT_TRUE(alice.udp && bob.udp);
    ASSERT_TRUE(hearsTalker(alice, bob));

    const QString record = QStringLiteral("Cannot create args");
    // A known type whose arguments end in a stray byte.
    QByteArray undecodable;
    RawBytes::appendInt16(&undecodable, qint16(csp::NetworkMessageType::TransmitAudioFrameCommand));
    undecodable.append('\x06');
    // In batches the socket's buffer holds, each read whole before the next.
    for (int batch = 0; batch < 5; ++batch) {
        for (int i = 0; i < 100; ++i)
            alice.udp->sendMessageBytes(undecodable);
        const QByteArray marker = "batch " + QByteArray::number(batch);
        alice.udp->sendFrame(marker);
        ASSERT_TRUE(bob.udp->waitForFrame(marker));
    }

    // The session ends: the count of the others is written.
    const auto loggedOut = alice.tcp->exchange<csp::LogoutResponse>(csp::LogoutRequest(csp::Request::nextRequestId()));
    ASSERT_FALSE(loggedOut.isNull());
    const QRegularExpression count(
        QStringLiteral("\\d+ more records like this one about the UDP datagrams of a session of user 1 were left out: "
                       "Cannot create args"));
    ASSERT_TRUE(test_support::waitUntil([&] { return count.match(m_server.output()).hasMatch(); }, 30000));
    EXPECT_EQ(m_server.output().count(record), 2) << "the first record and the count";
}

// A request handler's records about what a client sent are the client's too:
// hang-ups of calls that do not exist write their records once per
// connection, then a count when it ends.
TEST_F(MediaBoundsEndToEndTest, AHandlersRecordsAreLimitedPerConnection)
{
    std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    constexpr int kHangUps = 300;
    std::vector<std::unique_ptr<csp::EndCallRequest>> hangUps;
    QList<const csp::NetworkMessage*> together;
    for (int i = 0; i < kHangUps; ++i) {
        hangUps.push_back(std::make_unique<csp::EndCallRequest>(csp::Request::nextRequestId(),
                                                                "no such call " + QByteArray::number(i)));
        together.append(hangUps.back().get());
    }
    bob->sendTogether(together);
    ASSERT_FALSE(bob->responseTo<csp::EndCallResponse>(hangUps.back()->requestId()).isNull());

    bob.reset();
    for (const char* record : {"End call command received", "Call not found"}) {
        // Each record's count is written on its own as the connection goes.
        const QRegularExpression count(QStringLiteral("%1 more records like this one about client [^\\n]* were left out: %2")
                                           .arg(kHangUps - 1)
                                           .arg(QLatin1String(record)));
        ASSERT_TRUE(test_support::waitUntil([&] { return count.match(m_server.output()).hasMatch(); }, 30000)) << record;
    }
    for (const char* record : {"End call command received", "Call not found"})
        EXPECT_EQ(m_server.output().count(QLatin1String(record)), 2) << record << ": the first record and the count";
}

} // namespace talmex_server_app_test
