// The messenger end to end: the real server binary on a prepared database,
// driven over TLS by binary-protocol clients as desktop clients drive it.
#include "EndToEndFixture.h"

#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "storage_impl/StorageImpl.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "user/User.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <limits>

namespace talmex_server_app_test {

namespace csp = client_server_protocol;

// One flow run in order: the room, the message id and the attachment made by earlier steps are
// used by later ones, so a failed ASSERT stops the rest instead of letting it run on ids that were
// never made.
TEST_F(MessengerEndToEndTest, LogInPostReadUploadAndDownload)
{
    // Log-in: a wrong password is refused, the right one opens a session.
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    // The refused attempt comes first on the same connection: it must carry InvalidPasswordError
    // and no session id, and the next log-in on that connection is still expected to succeed.
    const auto refused = logIn(*alice, QStringLiteral("alice"), QStringLiteral("wrong"));
    ASSERT_FALSE(refused.isNull());
    EXPECT_EQ(refused->status(), LoginResponseStatus::InvalidPasswordError);
    EXPECT_TRUE(refused->userSessionId().isEmpty());
    const auto aliceSession = logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password"));
    ASSERT_FALSE(aliceSession.isNull());
    ASSERT_EQ(aliceSession->status(), LoginResponseStatus::Success);
    EXPECT_EQ(aliceSession->userId(), kAlice);

    // A connection without a session is told to log in first.
    const std::unique_ptr<BinaryProtocolClient> stranger = newClient();
    // The request is sent without a session, so room 1 and the paging numbers don't matter: the
    // test waits for a ServerErrorEvent whose explanation starts with the log-in prompt, not for a
    // reply to the request.
    stranger->send(csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), 1, 0, 10));
    const auto strangerMessages = stranger->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::ServerErrorEvent));
    ASSERT_FALSE(strangerMessages.isEmpty());
    EXPECT_TRUE(strangerMessages.last()
                    .staticCast<csp::ServerErrorEvent>()
                    ->explanation()
                    .startsWith(QStringLiteral("You need to login first to perform this action: ")));

    // Bob is logged in twice, from two connections.
    const std::unique_ptr<BinaryProtocolClient> bobDesktop = newClient();
    const std::unique_ptr<BinaryProtocolClient> bobLaptop = newClient();
    for (BinaryProtocolClient* bob : {bobDesktop.get(), bobLaptop.get()}) {
        // Bob logs in with User::hashPassword of his password, where Alice gave hers in plain
        // text; the test expects both forms to reach Success.
        const auto bobSession = logIn(*bob, QStringLiteral("bob"), User::hashPassword(QStringLiteral("bob-password")));
        ASSERT_FALSE(bobSession.isNull());
        ASSERT_EQ(bobSession->status(), LoginResponseStatus::Success);
    }

    // A room of both.
    const auto room = alice->exchange<csp::CreatePublicRoomResponse>(
        csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), QStringLiteral("End to end")));
    ASSERT_FALSE(room.isNull());
    // The test treats a default-constructed ResponseError as "no error", so equality with it means
    // the room was created.
    ASSERT_EQ(room->error(), csp::ResponseError());
    const qint64 roomId = room->createdRoomId();
    const auto added = alice->exchange<csp::AddUserToPublicRoomResponse>(
        csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), kBob, roomId));
    ASSERT_FALSE(added.isNull());
    ASSERT_EQ(added->error(), csp::ResponseError());

    // A post reaches the author's connection before its response, and every
    // connection of the other member.
    const qint32 postId = csp::Request::nextRequestId();
    // Sent rather than exchanged so that everything arriving before the response is kept:
    // takeUntil gathers Alice's messages up to the CreateTextMessageResponse with this request id,
    // and the event is searched for among those.
    alice->send(csp::CreateTextMessageRequest(postId, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                              QStringLiteral("hello bob"), QByteArray()));
    const auto aliceMessages = alice->takeUntil([&](const csp::NetworkMessage& message) {
        return message.type() == csp::NetworkMessageType::CreateTextMessageResponse
            && static_cast<const csp::CreateTextMessageResponse&>(message).requestId() == postId;
    });
    ASSERT_FALSE(aliceMessages.isEmpty());
    // The last gathered message is the response, which carries the new message's id.
    const qint64 textMessageId = aliceMessages.last().staticCast<csp::CreateTextMessageResponse>()->createdTextMessageId();
    const auto isTheNewMessage = [&](const csp::NetworkMessage& message) {
        return message.type() == csp::NetworkMessageType::TextMessageCreatedEvent
            && static_cast<const csp::TextMessageCreatedEvent&>(message).textMessage().textMessageId() == textMessageId;
    };
    // end() - 1 leaves the response out, so this passes only if the created event arrived before
    // the response.
    EXPECT_TRUE(std::any_of(aliceMessages.begin(), aliceMessages.end() - 1,
                            [&](const BinaryProtocolClient::MessagePtr& message) { return isTheNewMessage(*message); }));
    // Each of Bob's two connections must get the event on its own; takeUntil on each stops at the
    // event carrying the new message's id.
    for (BinaryProtocolClient* bob : {bobDesktop.get(), bobLaptop.get()}) {
        const auto bobMessages = bob->takeUntil(isTheNewMessage);
        ASSERT_FALSE(bobMessages.isEmpty());
        const TextMessage received = bobMessages.last().staticCast<csp::TextMessageCreatedEvent>()->textMessage();
        EXPECT_EQ(received.text(), QStringLiteral("hello bob"));
        EXPECT_EQ(received.userId(), kAlice);
    }

    // The newest messages and a window before the end both hold it.
    const auto latest = bobDesktop->exchange<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), roomId, 0, 10));
    ASSERT_FALSE(latest.isNull());
    ASSERT_EQ(latest->textMessages().size(), 1);
    EXPECT_EQ(latest->textMessages().at(0).textMessageId(), textMessageId);
    // Previous from the largest qint64 reads up to 10 messages back from the very end of the room,
    // so the only message must be in the window.
    const auto window = bobDesktop->exchange<csp::TextMessagesInRoomResponse>(csp::TextMessagesInRoomRequest(
        csp::Request::nextRequestId(), roomId, 0, std::numeric_limits<qint64>::max(), 10,
        csp::TextMessagesInRoomRequest::Previous));
    ASSERT_FALSE(window.isNull());
    ASSERT_EQ(window->textMessages().size(), 1);
    EXPECT_EQ(window->textMessages().at(0).text(), QStringLiteral("hello bob"));

    // The room's pages, cut on the server's thread pool, hold the message.
    const auto pages = bobDesktop->exchange<csp::TextMessagePagesResponse>(
        csp::TextMessagePagesRequest(csp::Request::nextRequestId(), roomId, 10));
    ASSERT_FALSE(pages.isNull());
    ASSERT_EQ(pages->textMessagePages().size(), 1);
    EXPECT_EQ(pages->textMessagePages().first().firstEntityId(), textMessageId);

    // A file uploaded in chunks becomes ready once the server has checked
    // its checksum, and downloads as it was sent.
    QByteArray file(2500000, Qt::Uninitialized);
    // fillRange writes file.size() / 4 = 625,000 words, which covers every byte because the size
    // divides by 4; seed 7 makes the content the same on each run.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(file.data()), file.size() / 4);
    const auto created = alice->exchange<csp::CreateAttachmentResponse>(csp::CreateAttachmentRequest(
        csp::Request::nextRequestId(), roomId, textMessageId, QStringLiteral("data.bin"), file.size()));
    ASSERT_FALSE(created.isNull());
    ASSERT_FALSE(created->attachment().isNull());
    const qint64 attachmentId = created->attachment().attachmentId();
    // The SHA-1 of the whole file is set before any chunk is appended, so the server has it when
    // the last chunk lands.
    const auto checksum = alice->exchange<csp::SetAttachmentFileChecksumResponse>(csp::SetAttachmentFileChecksumRequest(
        csp::Request::nextRequestId(), attachmentId, QCryptographicHash::hash(file, QCryptographicHash::Sha1)));
    ASSERT_FALSE(checksum.isNull());
    ASSERT_EQ(checksum->error(), csp::ResponseError());
    constexpr int kUploadChunk = 1000000;
    // offset steps through 0, 1,000,000 and 2,000,000; mid stops at the end of the array, so the
    // last chunk holds 500,000 bytes.
    for (qint64 offset = 0; offset < file.size(); offset += kUploadChunk) {
        const auto appended = alice->exchange<csp::AppendAttachmentChunkResponse>(csp::AppendAttachmentChunkRequest(
            csp::Request::nextRequestId(), attachmentId, offset, file.mid(offset, kUploadChunk)));
        ASSERT_FALSE(appended.isNull());
        ASSERT_EQ(appended->chunkError(), AppendAttachmentChunkError::Ok) << offset;
    }
    // Waits on Bob's desktop for the update that puts this attachment in
    // ReadyForDownloadFromServerToClient; other updates, including earlier ones for the same
    // attachment, are skipped.
    const auto ready = bobDesktop->takeUntil([&](const csp::NetworkMessage& message) {
        if (message.type() != csp::NetworkMessageType::AttachmentUpdatedEvent)
            return false;
        const Attachment& attachment = static_cast<const csp::AttachmentUpdatedEvent&>(message).attachment();
        return attachment.attachmentId() == attachmentId
            && attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient;
    });
    ASSERT_FALSE(ready.isEmpty()) << "the attachment never became ready";

    QByteArray downloaded;
    // Each request starts at the length already downloaded, so chunks shorter than
    // DefaultDataChunkLength still join up; an empty chunk fails the ASSERT instead of looping
    // forever.
    while (downloaded.size() < file.size()) {
        const auto chunk = bobDesktop->exchange<csp::AttachmentChunkResponse>(csp::AttachmentChunkRequest(
            csp::Request::nextRequestId(), attachmentId, downloaded.size(), csp::AttachmentChunkRequest::DefaultDataChunkLength));
        ASSERT_FALSE(chunk.isNull());
        ASSERT_EQ(chunk->error(), csp::ResponseError());
        ASSERT_FALSE(chunk->data().isEmpty());
        downloaded.append(chunk->data());
    }
    // Compared with == inside EXPECT_TRUE, a mismatch reports only false instead of both 2.5 MB
    // arrays.
    EXPECT_TRUE(downloaded == file);

    // Somebody outside the room may not download its files.
    const std::unique_ptr<BinaryProtocolClient> carol = newClient();
    const auto carolSession = logIn(*carol, QStringLiteral("carol"), QStringLiteral("carol-password"));
    ASSERT_FALSE(carolSession.isNull());
    ASSERT_EQ(carolSession->status(), LoginResponseStatus::Success);
    // A chunk request has no refusal form of its own: the refusal is an error event.
    carol->send(csp::AttachmentChunkRequest(csp::Request::nextRequestId(), attachmentId, 0, 1000));
    // Stops at either a ServerErrorEvent or a chunk response, so a chunk that is wrongly handed
    // out also ends the wait and fails the type check below instead of running until the timeout.
    const auto carolMessages = carol->takeUntil([](const csp::NetworkMessage& message) {
        return message.type() == csp::NetworkMessageType::ServerErrorEvent
            || message.type() == csp::NetworkMessageType::AttachmentChunkResponse;
    });
    ASSERT_FALSE(carolMessages.isEmpty());
    ASSERT_EQ(carolMessages.last()->type(), csp::NetworkMessageType::ServerErrorEvent);
    EXPECT_TRUE(carolMessages.last().staticCast<csp::ServerErrorEvent>()->explanation().startsWith(
        QStringLiteral("Permission denied")));
}

namespace {

// A room of Alice's holding three messages of 3.5 MB each, written before the
// server starts.
class LargeMessagesEndToEndTest : public MessengerEndToEndTest {
protected:
    // Writes through the engine before the server starts; the room id comes from nextRoomId and is
    // kept with the message ids for the test body.
    void prepareStorage(Engine* engine) override
    {
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(Room(m_roomId, RoomType::Public, QStringLiteral("Large"), RoomProperties(), 1, 1),
                                         UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, UserToRoomRelationProperties())}));
        // 3,500,000 characters per message; the test expects two such messages to fit in one
        // response and all three not to.
        const QString text(3500000, QLatin1Char('x'));
        for (int i = 0; i < 3; ++i) {
            m_textMessageIds.append(engine->textMessageEngine()->createTextMessage(
                kAlice, m_roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, text, TextMessageProperties()));
        }
    }

    // Set in prepareStorage and read by the test body.
    qint64 m_roomId = 0;
    // Kept in creation order: first() is the oldest message, last() the newest.
    QList<qint64> m_textMessageIds;
};

} // namespace

// Together the messages outgrow the 8 MiB frame a client reads: the newest
// messages and a window still arrive, holding those that fit.
TEST_F(LargeMessagesEndToEndTest, ReadingsOfLargeMessagesArriveWithinAFrame)
{
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    const auto session = logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password"));
    ASSERT_FALSE(session.isNull());
    ASSERT_EQ(session->status(), LoginResponseStatus::Success);
    // The request asks for up to 10 messages, but only two of the three fit, so the response is
    // expected to be cut rather than dropped.
    const auto latest = alice->exchange<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), m_roomId, 0, 10));
    ASSERT_FALSE(latest.isNull()) << "the newest messages never arrived";
    // Two of three arrive; index 1 is the newest message, so the pair kept is the two newest,
    // oldest first.
    ASSERT_EQ(latest->textMessages().size(), 2);
    EXPECT_EQ(latest->textMessages().at(1).textMessageId(), m_textMessageIds.last());
    // Next from id 0 reads forward from the start of the room, so the window begins with the
    // oldest message and is cut after the second.
    const auto window = alice->exchange<csp::TextMessagesInRoomResponse>(csp::TextMessagesInRoomRequest(
        csp::Request::nextRequestId(), m_roomId, 0, 0, 10, csp::TextMessagesInRoomRequest::Next));
    ASSERT_FALSE(window.isNull()) << "the window never arrived";
    ASSERT_EQ(window->textMessages().size(), 2);
    // The window keeps the oldest message at index 0: forward reads cut from the end, the newest
    // reads cut from the start.
    EXPECT_EQ(window->textMessages().at(0).textMessageId(), m_textMessageIds.first());
}

} // namespace talmex_server_app_test
