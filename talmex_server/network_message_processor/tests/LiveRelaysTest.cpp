// The relays of video frames, screen frames, key-frame requests and the
// client broadcasts, through a real server and TLS clients: who gets a copy
// and who does not.
#include "ProcessorServerFixture.h"

#include "TestUtil.h"
#include "impl/MessageRegistry.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"

#include <algorithm>
#include <memory>

namespace {

namespace csp = client_server_protocol;
using namespace test_db;

template <typename M>
std::unique_ptr<M> sampleOf()
{
    return std::unique_ptr<M>(static_cast<M*>(csp::MessageRegistry::find(M::kType)->sample()));
}

class LiveRelaysTest : public ProcessorServerFixture {
protected:
    ProcessorTestClient* loggedIn(qint64 userId)
    {
        ProcessorTestClient* client = connectClient();
        logIn(client, userId);
        return client;
    }

    // Everything the client received up to the first message of the type.
    static QList<ProcessorTestClient::Received> until(ProcessorTestClient* client, csp::NetworkMessageType type)
    {
        return client->takeUntil(type);
    }

    static bool holds(const QList<ProcessorTestClient::Received>& received, csp::NetworkMessageType type)
    {
        return std::any_of(received.begin(), received.end(),
                           [&](const ProcessorTestClient::Received& r) { return r.message->type() == type; });
    }

    void setSummary(ProcessorTestClient* client, const FlatSet<qint64>& watch, const FlatSet<qint64>& stream)
    {
        const auto answer = client->ask<csp::SetUserIntercomSummaryResponse>(csp::SetUserIntercomSummaryRequest(
            csp::Request::nextRequestId(), FlatSet<qint64>(), FlatSet<qint64>(), watch, stream));
        ASSERT_TRUE(answer);
    }
};

} // namespace

TEST_F(LiveRelaysTest, CameraFramesGoToTheSessionsWatchingTheStreamedRoom)
{
    ProcessorTestClient* sender = loggedIn(kMember);
    ProcessorTestClient* watcher = loggedIn(kMember2);
    ProcessorTestClient* notWatching = loggedIn(kMember2);
    setSummary(sender, FlatSet<qint64>({kPublicRoom}), FlatSet<qint64>({kPublicRoom}));
    setSummary(watcher, FlatSet<qint64>({kPublicRoom}), FlatSet<qint64>());

    const auto frame = sampleOf<csp::TransmitVideoFrameRequest>();
    ASSERT_TRUE(sender->ask<csp::TransmitVideoFrameResponse>(
        csp::TransmitVideoFrameRequest(csp::Request::nextRequestId(), frame->videoFrame())));
    const auto event = watcher->next<csp::VideoFrameEvent>();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->senderUserId(), kMember);
    EXPECT_EQ(event->videoFrame().toString(), frame->videoFrame().toString());

    const auto svc = sampleOf<csp::TransmitSvcVideoFrameRequest>();
    const auto svcAnswer = sender->ask<csp::TransmitSvcVideoFrameResponse>(
        csp::TransmitSvcVideoFrameRequest(csp::Request::nextRequestId(), svc->svcVideoFrame()));
    ASSERT_TRUE(svcAnswer);
    EXPECT_GT(svcAnswer->serverUtcTimestampInMillis(), 0);
    const auto svcEvent = watcher->next<csp::SvcVideoFrameEvent>();
    ASSERT_TRUE(svcEvent);
    EXPECT_EQ(svcEvent->senderUserId(), kMember);
    // The receiver confirms; the command is taken without an answer.
    watcher->send(csp::SvcVideoFrameEventConfirmationCommand(svcEvent->svcVideoFrameEventId(), 1));

    // Echo off: the sender's own session gets none; the member's session
    // that watches nothing gets none either. A screen frame (to the whole
    // room) comes after what they would have got.
    ASSERT_TRUE(sender->ask<csp::SendScreenVideoFrameResponse>(
        csp::SendScreenVideoFrameRequest(csp::Request::nextRequestId(), kPublicRoom, QByteArray("screen"))));
    const auto atWatcher = until(watcher, csp::NetworkMessageType::ScreenVideoFrameEvent);
    ASSERT_FALSE(atWatcher.isEmpty());
    const auto atOther = until(notWatching, csp::NetworkMessageType::ScreenVideoFrameEvent);
    ASSERT_FALSE(atOther.isEmpty());
    EXPECT_FALSE(holds(atOther, csp::NetworkMessageType::VideoFrameEvent));
    EXPECT_FALSE(holds(atOther, csp::NetworkMessageType::SvcVideoFrameEvent));
    const auto screen = std::static_pointer_cast<csp::ScreenVideoFrameEvent>(atOther.last().message);
    EXPECT_EQ(screen->screenPublisherUserId(), kMember);
    EXPECT_EQ(screen->screenVideoFrameData(), QByteArray("screen"));
    ASSERT_TRUE(sender->ask<csp::TransmitVideoFrameResponse>(
        csp::TransmitVideoFrameRequest(csp::Request::nextRequestId(), frame->videoFrame())));
    EXPECT_FALSE(sender->next<csp::VideoFrameEvent>(300));
    EXPECT_FALSE(sender->next<csp::ScreenVideoFrameEvent>(300));
}

// A watcher whose suspension was just answered gets no camera frame of
// either kind, though its connection stands for a moment longer.
TEST_F(LiveRelaysTest, CameraFramesSkipAWatcherWhoseSessionIsEnding)
{
    ProcessorTestClient* admin = loggedIn(kAdmin);
    ProcessorTestClient* sender = loggedIn(kMember);
    ProcessorTestClient* watcher = loggedIn(kMember2);
    setSummary(sender, FlatSet<qint64>(), FlatSet<qint64>({kPublicRoom}));
    setSummary(watcher, FlatSet<qint64>({kPublicRoom}), FlatSet<qint64>());

    const auto suspended = admin->ask<csp::SetUserStatusResponse>(
        csp::SetUserStatusRequest(csp::Request::nextRequestId(), kMember2, UserStatus::Suspended));
    ASSERT_TRUE(suspended);
    ASSERT_EQ(suspended->error(), csp::ResponseError());
    const auto frame = sampleOf<csp::TransmitVideoFrameRequest>();
    ASSERT_TRUE(sender->ask<csp::TransmitVideoFrameResponse>(
        csp::TransmitVideoFrameRequest(csp::Request::nextRequestId(), frame->videoFrame())));
    const auto svc = sampleOf<csp::TransmitSvcVideoFrameRequest>();
    ASSERT_TRUE(sender->ask<csp::TransmitSvcVideoFrameResponse>(
        csp::TransmitSvcVideoFrameRequest(csp::Request::nextRequestId(), svc->svcVideoFrame())));

    ASSERT_TRUE(test_support::waitUntil([&] { return watcher->isDisconnected(); }, 20000));
    // Whatever it got before the close is in its inbox.
    EXPECT_FALSE(watcher->next<csp::VideoFrameEvent>(0));
    EXPECT_FALSE(watcher->next<csp::SvcVideoFrameEvent>(0));
}

TEST_F(LiveRelaysTest, KeyFrameRequestsReachAPublisherOnlyFromAMemberOfTheNamedRoom)
{
    ProcessorTestClient* publisher = loggedIn(kMember);
    ProcessorTestClient* viewer = loggedIn(kMember2);
    ProcessorTestClient* outsider = loggedIn(kOutsider);
    // The administrator shares the public room with the publisher, but is
    // not in the private room it names.
    ProcessorTestClient* otherRoomsMember = loggedIn(kAdmin);
    for (const auto& [requester, roomId] :
         {std::pair{outsider, kPublicRoom}, std::pair{otherRoomsMember, kPrivateRoom},
          std::pair{viewer, kEmptyRoom}}) {
        const auto refusedAnswer = requester->ask<csp::KeyFrameForScreenSharingRequiredResponse>(
            csp::KeyFrameForScreenSharingRequiredRequest(csp::Request::nextRequestId(), roomId, kMember));
        ASSERT_TRUE(refusedAnswer);
        EXPECT_EQ(refusedAnswer->error(), csp::ResponseError());
    }
    ASSERT_TRUE(viewer->ask<csp::KeyFrameForScreenSharingRequiredResponse>(
        csp::KeyFrameForScreenSharingRequiredRequest(csp::Request::nextRequestId(), kPrivateRoom, kMember)));
    const auto received = until(publisher, csp::NetworkMessageType::KeyFrameForScreenSharingRequiredEvent);
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(std::static_pointer_cast<csp::KeyFrameForScreenSharingRequiredEvent>(received.last().message)->roomId(),
              kPrivateRoom);
    EXPECT_FALSE(publisher->next<csp::KeyFrameForScreenSharingRequiredEvent>(300)) << "the refused ones went nowhere";
}

TEST_F(LiveRelaysTest, BroadcastsReachTheRoomsOfTheSenderOnly)
{
    ProcessorTestClient* member = loggedIn(kMember);
    ProcessorTestClient* member2 = loggedIn(kMember2);
    ProcessorTestClient* outsider = loggedIn(kOutsider);

    // Progress of an attachment of a room the outsider is not in goes
    // nowhere; the member's reaches the other member and the member too.
    outsider->send(csp::AttachmentChecksumCalculationProgressBroadcast(kAttachment, 1));
    const auto outsiders = outsider->ask<csp::ServerErrorEvent>(csp::CameraSnapshotBroadcast(kMember, QByteArray("x")));
    ASSERT_TRUE(outsiders);
    EXPECT_EQ(outsiders->explanation(), QStringLiteral("session->userId() != broadcast.userId()"));
    member->send(csp::AttachmentChecksumCalculationProgressBroadcast(kAttachment, 2));
    for (ProcessorTestClient* receiver : {member2, member}) {
        const auto received = until(receiver, csp::NetworkMessageType::AttachmentChecksumCalculationProgressBroadcast);
        ASSERT_FALSE(received.isEmpty());
        EXPECT_EQ(std::static_pointer_cast<csp::AttachmentChecksumCalculationProgressBroadcast>(received.last().message)
                      ->numberOfBytesDone(),
                  2);
    }

    // A snapshot in one's own name reaches those sharing a room, oneself too.
    member->send(csp::CameraSnapshotBroadcast(kMember, QByteArray("me")));
    for (ProcessorTestClient* receiver : {member2, member})
        EXPECT_TRUE(receiver->next<csp::CameraSnapshotBroadcast>());

    // Screen sharing finished, announced to the room without the sender.
    member->send(csp::NotifyScreenSharingFinishedCommand(kPublicRoom));
    const auto finished = member2->next<csp::ScreenSharingFinishedEvent>();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->screenPublisherUserId(), kMember);
    // The outsider's announcement for a room not theirs goes nowhere.
    outsider->send(csp::NotifyScreenSharingFinishedCommand(kPublicRoom));
    EXPECT_FALSE(member2->next<csp::ScreenSharingFinishedEvent>(500));
    EXPECT_FALSE(member->next<csp::ScreenSharingFinishedEvent>(300));
}
