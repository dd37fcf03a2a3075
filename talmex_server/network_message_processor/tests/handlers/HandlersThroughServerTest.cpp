// The handler objects of the text message and attachment groups as the
// processor runs them for a logged-in client of a real server.
#include "../ProcessorServerFixture.h"

#include "TalmexServer.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "pages/EntityPageList.h"

namespace handler_test {

namespace {

namespace csp = client_server_protocol;

// Starts each test with one client connected and logged in as the test database's member.
class HandlersThroughServerTest : public ProcessorServerFixture {
protected:
    void SetUp() override
    {
        // The server must be up before a client can connect, and the client must be connected
        // before it can log in.
        ProcessorServerFixture::SetUp();
        m_member = connectClient();
        logIn(m_member, test_db::kMember);
    }

    ProcessorTestClient* m_member = nullptr;
};

} // namespace

TEST_F(HandlersThroughServerTest, PagesAreCutOnThePoolOrRefusedForANegativeSize)
{
    // With one message per page, the public room of the test database yields two pages.
    const auto onePerPage =
        m_member->ask<csp::TextMessagePagesResponse>(csp::TextMessagePagesRequest(31, test_db::kPublicRoom, 1));
    ASSERT_NE(onePerPage, nullptr);
    EXPECT_EQ(onePerPage->requestId(), 31);
    EXPECT_EQ(onePerPage->roomId(), test_db::kPublicRoom);
    EXPECT_EQ(onePerPage->textMessagePages().size(), 2);

    // A negative page size is not an error. The answer echoes request 32 and carries an empty page
    // list.
    const auto negative =
        m_member->ask<csp::TextMessagePagesResponse>(csp::TextMessagePagesRequest(32, test_db::kPublicRoom, -1));
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->requestId(), 32);
    EXPECT_TRUE(negative->textMessagePages().isEmpty());
}

TEST_F(HandlersThroughServerTest, ReadersThatFinalizeAnswerTheirRequest)
{
    // Asks for two messages by id, one of them in a private room, and expects both back for this
    // member.
    const auto byId = m_member->ask<csp::TextMessagesResponse>(
        csp::TextMessagesRequest(41, FlatSet<qint64>({test_db::kOldMessage, test_db::kPrivateMessage})));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->textMessages().size(), 2);

    const auto latest = m_member->ask<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(42, test_db::kPublicRoom, 0, 10));
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->requestId(), 42);
    EXPECT_EQ(latest->textMessages().size(), 2);
    EXPECT_EQ(latest->attachments().size(), 1);

    // Asks for up to 10 messages before timestamp 1000. Only the old message falls in that window,
    // and its comment count is reported.
    const auto window = m_member->ask<csp::TextMessagesInRoomResponse>(csp::TextMessagesInRoomRequest(
        43, test_db::kPublicRoom, 0, 1000, 10, csp::TextMessagesInRoomRequest::Previous));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->textMessages().size(), 1);
    EXPECT_EQ(window->commentCountByMessageId().value(test_db::kOldMessage), 1);
}

TEST_F(HandlersThroughServerTest, FileHandlersReachTheServersStore)
{
    const auto none =
        m_member->ask<csp::AttachmentFileInfoResponse>(csp::AttachmentFileInfoRequest(51, test_db::kAttachment));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isFileExistOnServer());

    // The store is obtained for the running server, so this write lands where the processor's file
    // handlers look.
    AttachmentFileStorage* store = AttachmentFileStorage::instance(m_server);
    ASSERT_NE(store, nullptr);
    // Writes three bytes; the next info request then reports the file present with an uploaded
    // size of 3.
    ASSERT_TRUE(store->writeWholeFile(test_db::kAttachment, QByteArray("abc")));
    const auto info =
        m_member->ask<csp::AttachmentFileInfoResponse>(csp::AttachmentFileInfoRequest(52, test_db::kAttachment));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isFileExistOnServer());
    EXPECT_EQ(info->uploadedPartSize(), 3);
    // Offset 1 and length 1000 on the three-byte file return the remaining "bc". A chunk shorter
    // than the length asked for is not an error.
    const auto chunk = m_member->ask<csp::AttachmentChunkResponse>(
        csp::AttachmentChunkRequest(53, test_db::kAttachment, 1, 1000));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->data(), QByteArray("bc"));
}

} // namespace handler_test
