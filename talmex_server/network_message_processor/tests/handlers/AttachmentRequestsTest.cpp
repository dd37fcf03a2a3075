/*
 * Tests the attachment request handlers directly through a handler fixture. SetUp seeds two users
 * in one public room and three messages. Each test then sends a request under one user's scope
 * with answer() and checks both the response and what the engine stored afterwards. Tables of rows
 * run several cases in order against the same attachment, so later rows see the effects of earlier
 * ones. File storage backs uploads, chunk reads and thumbnails, and kMaxResponseFrameDataLength
 * bounds the size of every answer.
 */
#include "HandlerTestFixture.h"

#include "attachment/AttachmentSet.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/TextMessageEngine.h"
#include "handlers/attachments/AttachmentContentRequests.h"
#include "handlers/attachments/AttachmentMetadataRequests.h"
#include "pages/EntityPageList.h"

#include <QDir>

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

constexpr qint64 kUploader = 1;
constexpr qint64 kRoomMate = 2;
constexpr qint64 kFilesRoom = 10;
// Messages: 100 by the uploader without text, 101 by the uploader with
// text, 102 by the room mate without text.
constexpr qint64 kUploaderFileMessage = 100;
constexpr qint64 kUploaderTextMessage = 101;
constexpr qint64 kRoomMateFileMessage = 102;

using client_server_protocol::ResponseError;

// The base fixture holds the engine, the file storage and the request helpers. This class adds the
// seed data and readers that check stored state instead of trusting the response.
class AttachmentRequestsTest : public HandlerTest {
protected:
    // The base SetUp runs before anything is added. Messages 100 and 102 get no text, which the
    // deletion cases depend on.
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kUploader);
        addUser(kRoomMate);
        addRoom(kFilesRoom, RoomType::Public, {kUploader, kRoomMate});
        addTextMessage(kUploaderFileMessage, kUploader, kFilesRoom, 0, QString());
        addTextMessage(kUploaderTextMessage, kUploader, kFilesRoom, 0, QStringLiteral("see the file"));
        addTextMessage(kRoomMateFileMessage, kRoomMate, kFilesRoom, 0, QString());
    }

    // Reads back from the attachment engine, so a test sees what was persisted rather than what
    // the response reported.
    Attachment attachment(qint64 attachmentId) const
    {
        return m_engine->attachmentEngine()->getAttachmentByAttachmentId(attachmentId);
    }
    TextMessage textMessage(qint64 textMessageId) const
    {
        return m_engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
    }
    // Always appends as the uploader with request id 1 and a chunk of `size` 'a' bytes. Only the
    // chunk error code is returned, so callers compare it against AppendAttachmentChunkError
    // values.
    AppendAttachmentChunkError append(qint64 attachmentId, qint64 offset, int size)
    {
        return answer(scope(kUploader),
                      AppendAttachmentChunkRequest(1, attachmentId, offset, QByteArray(size, 'a')))
            ->chunkError();
    }
};

} // namespace

// The rows run in order on attachment 500. The five client-side states are accepted one after
// another, which leaves the attachment in UploadFromClientToServerFailed. Each of the four
// server-side states is then refused with an error naming that state, and EXPECT_NE holds because
// the stored state is still UploadFromClientToServerFailed.
TEST_F(AttachmentRequestsTest, ClientsSetOnlyTheStatesOfTheirSide)
{
    using S = AttachmentState;
    struct Row {
        S requested;
        bool accepted;
    };
    const Row rows[] = {
        {S::Initial, true},
        {S::ChecksumCalculationOnClientSideInProgress, true},
        {S::ChecksumCalculationOnClientSideFailed, true},
        {S::UploadFromClientToServerInProgress, true},
        {S::UploadFromClientToServerFailed, true},
        {S::ChecksumVerificationOnServerSideInProgress, false},
        {S::ChecksumVerificationOnServerSideMismatch, false},
        {S::ChecksumVerificationOnServerSideFailed, false},
        {S::ReadyForDownloadFromServerToClient, false},
    };
    addAttachment(500, kUploaderFileMessage, S::Initial);
    for (const Row& row : rows) {
        const auto response = answer(scope(kUploader), UpdateAttachmentStateRequest(2, 500, row.requested));
        if (row.accepted) {
            EXPECT_EQ(response->error(), ResponseError()) << row.requested.name().toStdString();
            EXPECT_EQ(attachment(500).attachmentState(), row.requested);
        } else {
            EXPECT_EQ(response->error().errorText(),
                      QStringLiteral("AttachmentState ") + row.requested.name() + " is set by the server only.");
            EXPECT_NE(attachment(500).attachmentState(), row.requested);
        }
    }
}

// ReadyForDownloadFromServerToClient is final, so even going back to Initial is refused. An
// unknown id (999) gets the not-found text instead.
TEST_F(AttachmentRequestsTest, AReadyAttachmentKeepsItsStateAndAMissingOneIsNamed)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::ReadyForDownloadFromServerToClient);
    EXPECT_EQ(answer(scope(kUploader), UpdateAttachmentStateRequest(2, 500, AttachmentState::Initial))
                  ->error()
                  .errorText(),
              QStringLiteral("AttachmentState is in it's final state."));
    EXPECT_EQ(answer(scope(kUploader), UpdateAttachmentStateRequest(2, 999, AttachmentState::Initial))
                  ->error()
                  .errorText(),
              QStringLiteral("Attachment not found by attachmentId."));
}

// A first checksum is stored and moves the attachment from Initial to
// UploadFromClientToServerInProgress. A second one is refused even with different bytes, and an
// unknown id is refused as not found.
TEST_F(AttachmentRequestsTest, TheChecksumIsSetOnceAndStartsTheUpload)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    EXPECT_EQ(answer(scope(kUploader), SetAttachmentFileChecksumRequest(3, 500, QByteArray(20, 'c')))->error(),
              ResponseError());
    EXPECT_EQ(attachment(500).fileChecksum(), QByteArray(20, 'c'));
    EXPECT_EQ(attachment(500).attachmentState(), AttachmentState::UploadFromClientToServerInProgress);
    EXPECT_EQ(answer(scope(kUploader), SetAttachmentFileChecksumRequest(3, 500, QByteArray(20, 'd')))
                  ->error()
                  .errorText(),
              QStringLiteral("Attachment already has checksum"));
    EXPECT_EQ(answer(scope(kUploader), SetAttachmentFileChecksumRequest(3, 999, QByteArray(20, 'd')))
                  ->error()
                  .errorText(),
              QStringLiteral("Attachment not found by attachmentId."));
}

// The name is trimmed before it is checked: "  " becomes empty and is refused, while " a.txt " is
// stored as "a.txt". The not-found text for 999 comes from EngineUtil.
TEST_F(AttachmentRequestsTest, RenamingTrimsAndRefusesAnEmptyName)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    EXPECT_EQ(answer(scope(kUploader), RenameAttachmentRequest(4, 500, QStringLiteral("  ")))->error().errorText(),
              QStringLiteral("Attachment filename cannot be empty"));
    EXPECT_EQ(answer(scope(kUploader), RenameAttachmentRequest(4, 500, QStringLiteral(" a.txt ")))->error(),
              ResponseError());
    EXPECT_EQ(attachment(500).fileName(), QStringLiteral("a.txt"));
    EXPECT_EQ(answer(scope(kUploader), RenameAttachmentRequest(4, 999, QStringLiteral("b")))->error().errorText(),
              EngineUtil::attachmentNotFoundText(999));
}

// Text message id -1 picks the requester's newest message in the room, here 101 rather than 100,
// and also marks that message read by the uploader. In the named case the room id is 0, yet the
// attachment reports room 10, the room of message 102. In room 11, where the uploader wrote
// nothing, the answer carries a null attachment and no error.
TEST_F(AttachmentRequestsTest, CreatingGoesToTheNamedOrTheRequestersNewestMessage)
{
    const auto toNewest =
        answer(scope(kUploader), CreateAttachmentRequest(5, kFilesRoom, -1, QStringLiteral("a.txt"), 2500));
    ASSERT_FALSE(toNewest->attachment().isNull());
    EXPECT_EQ(toNewest->attachment().textMessageId(), kUploaderTextMessage);
    EXPECT_EQ(toNewest->attachment().attachmentState(), AttachmentState::Initial);
    EXPECT_TRUE(textMessage(kUploaderTextMessage).properties().m_textMessageReadTimestamps.contains(kUploader));

    const auto named =
        answer(scope(kUploader), CreateAttachmentRequest(5, 0, kRoomMateFileMessage, QStringLiteral("b"), 1));
    EXPECT_EQ(named->attachment().textMessageId(), kRoomMateFileMessage);
    EXPECT_EQ(named->attachment().roomId(), kFilesRoom);

    addRoom(11, RoomType::Public, {kUploader});
    const auto nothingWritten = answer(scope(kUploader), CreateAttachmentRequest(5, 11, -1, QStringLiteral("c"), 1));
    EXPECT_TRUE(nothingWritten->attachment().isNull());
    EXPECT_EQ(nothingWritten->error(), ResponseError());
}

// The rows run in order. Message 101 has text and stays. Deleting 502 leaves 503 on message 102,
// so 102 stays. Deleting 503 empties 102, but the uploader may not delete the room mate's message,
// so it still stays. Only deleting 500 empties the uploader's own textless message 100, and that
// message goes too. Every attachment is removed whatever happens to its message.
TEST_F(AttachmentRequestsTest, DeletingTheLastFileOfAMessageWithoutTextDeletesItWhenAllowed)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    addAttachment(501, kUploaderTextMessage, AttachmentState::Initial);
    addAttachment(502, kRoomMateFileMessage, AttachmentState::Initial);
    addAttachment(503, kRoomMateFileMessage, AttachmentState::Initial);
    struct Row {
        const char* what;
        qint64 requester;
        qint64 attachmentId;
        qint64 textMessageId;
        bool messageDeleted;
    };
    const Row rows[] = {
        {"the uploader's message has text", kUploader, 501, kUploaderTextMessage, false},
        {"another file stays on the message", kRoomMate, 502, kRoomMateFileMessage, false},
        {"the requester may not delete the other's message", kUploader, 503, kRoomMateFileMessage, false},
        {"nothing left of the uploader's own message", kUploader, 500, kUploaderFileMessage, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(answer(scope(row.requester), DeleteAttachmentRequest(6, row.attachmentId))->error(), ResponseError())
            << row.what;
        EXPECT_TRUE(attachment(row.attachmentId).isNull()) << row.what;
        EXPECT_EQ(textMessage(row.textMessageId).isNull(), row.messageDeleted) << row.what;
    }
    // Deleting 500 a second time finds nothing to delete.
    EXPECT_EQ(answer(scope(kUploader), DeleteAttachmentRequest(6, 500))->error().errorText(),
              EngineUtil::attachmentNotFoundText(500));
}

// Id 999 is dropped from the by-ids answer. The range 501..600 leaves out 500. With argument 1 the
// room's two attachments give two pages, and -1 gives none. The summary lists every room of the
// uploader, including 11 and 12, which have no attachments.
TEST_F(AttachmentRequestsTest, ListingsByIdsRangesPagesAndRooms)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    addAttachment(501, kUploaderTextMessage, AttachmentState::Initial);
    addRoom(11, RoomType::Public, {kUploader});
    addRoom(12, RoomType::Public, {kUploader});

    const auto byIds = answer(scope(kUploader), AttachmentsRequest(7, FlatSet<qint64>({500, 999})));
    EXPECT_EQ(byIds->attachments().attachmentIds().values(), QList<qint64>{500});
    const auto range = answer(scope(kUploader), AttachmentIdToLastModifiedRequest(7, kFilesRoom, EntityIdRange(501, 600)));
    EXPECT_EQ(range->attachmentIdToLastModifiedMap().keys(), QList<qint64>{501});
    const auto pages = answer(scope(kUploader), AttachmentPagesRequest(7, kFilesRoom, 1));
    EXPECT_EQ(pages->attachmentPages().size(), 2);
    EXPECT_TRUE(answer(scope(kUploader), AttachmentPagesRequest(7, kFilesRoom, -1))->attachmentPages().isEmpty());
    const auto checksums = answer(scope(kUploader), AttachmentSummaryChecksumsRequest(7, 10));
    EXPECT_EQ(checksums->roomIdToChecksumMap().keys(), (QList<qint64>{kFilesRoom, 11, 12}));
}

// File names have no length limit, so a few attachments can outgrow the
// 8 MiB frame a client reads; the answer keeps the leading ones that fit.
TEST_F(AttachmentRequestsTest, AttachmentsByIdsStayWithinOneFrame)
{
    // Each attachment has a name of 3,500,000 characters, so together the three cannot fit in one
    // frame.
    const QString longName(3500000, QLatin1Char('n'));
    for (int i = 0; i < 3; ++i)
        answer(scope(kUploader), CreateAttachmentRequest(1, kFilesRoom, kUploaderFileMessage, longName, 10));
    const FlatSet<qint64> ids =
        m_engine->attachmentEngine()->getAttachmentsByTextMessageId(kUploaderFileMessage).attachmentIds();
    ASSERT_EQ(ids.size(), 3);
    const auto response = answer(scope(kUploader), AttachmentsRequest(7, ids));
    EXPECT_LE(response->toByteArray(false).size(), kMaxResponseFrameDataLength);
    // The kept ids are the two lowest in ascending order; the third is dropped, not the answer
    // refused.
    EXPECT_EQ(response->attachments().attachmentIds().values(), ids.values().mid(0, 2));
}

// Attachment 500 declares 2500 bytes. In state Initial, appending is refused by state, and an
// unknown id is refused as not found.
TEST_F(AttachmentRequestsTest, AnUploadRunsInOrderUpToTheDeclaredSize)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial, 2500, QByteArray(20, 'c'));
    EXPECT_EQ(append(500, 0, 1000), AppendAttachmentChunkError::WrongAttachmentStateError);
    EXPECT_EQ(append(999, 0, 1000), AppendAttachmentChunkError::AttachmentNotFoundByAttachmentIdError);

    const auto neverUploaded = answer(scope(kUploader), AttachmentFileInfoRequest(8, 500));
    EXPECT_FALSE(neverUploaded->isFileExistOnServer());
    EXPECT_EQ(neverUploaded->uploadedPartSize(), 0);

    // Appends are accepted only in this state.
    answer(scope(kUploader), UpdateAttachmentStateRequest(2, 500, AttachmentState::UploadFromClientToServerInProgress));
    struct Row {
        qint64 offset;
        int size;
        AppendAttachmentChunkError expected;
    };
    // 0+1000 is accepted. 0 again is refused because 1000 bytes are already there. 1000+2000 would
    // reach 3000, past the declared 2500. 1000+1000 is accepted and brings the total to 2000.
    const Row rows[] = {
        {0, 1000, AppendAttachmentChunkError::Ok},
        {0, 1000, AppendAttachmentChunkError::WrongChunkOffsetError},
        {1000, 2000, AppendAttachmentChunkError::ChunkDataTooLongError},
        {1000, 1000, AppendAttachmentChunkError::Ok},
    };
    for (const Row& row : rows)
        EXPECT_EQ(append(500, row.offset, row.size), row.expected) << row.offset << "+" << row.size;
    const auto partly = answer(scope(kUploader), AttachmentFileInfoRequest(8, 500));
    EXPECT_TRUE(partly->isFileExistOnServer());
    EXPECT_EQ(partly->uploadedPartSize(), 2000);

    // 2000+500 reaches exactly 2500, which moves the attachment to server-side checksum
    // verification. Any further append is then refused by state.
    EXPECT_EQ(append(500, 2000, 500), AppendAttachmentChunkError::Ok);
    EXPECT_EQ(attachment(500).attachmentState(), AttachmentState::ChecksumVerificationOnServerSideInProgress);
    EXPECT_EQ(append(500, 2500, 1), AppendAttachmentChunkError::WrongAttachmentStateError);
    EXPECT_FALSE(answer(scope(kUploader), AttachmentFileInfoRequest(8, 999))->isFileExistOnServer());
}

// The file holds DefaultDataChunkLength + 100 bytes and is read by the room mate, not by the
// uploader. A request for 2*size returns only one protocol chunk. Offset DefaultDataChunkLength
// with length 1000 returns the remaining 100 bytes. Reading past the end returns 0 bytes and no
// error. Every answer, including an error, echoes the requested id and offset.
TEST_F(AttachmentRequestsTest, ChunksAreReadAtMostOneProtocolChunkAtATime)
{
    const int size = AttachmentChunkRequest::DefaultDataChunkLength + 100;
    addAttachment(500, kUploaderFileMessage, AttachmentState::ReadyForDownloadFromServerToClient, size);
    ASSERT_TRUE(m_fileStorage->writeWholeFile(500, QByteArray(size, 'z')));
    struct Row {
        const char* what;
        qint64 attachmentId;
        qint64 offset;
        qint32 length;
        QString error;
        int bytes;
    };
    const Row rows[] = {
        {"a whole chunk", 500, 0, 1000, QString(), 1000},
        {"more than one chunk asked", 500, 0, 2 * size, QString(), AttachmentChunkRequest::DefaultDataChunkLength},
        {"the rest", 500, AttachmentChunkRequest::DefaultDataChunkLength, 1000, QString(), 100},
        {"past the end", 500, 10 * size, 1000, QString(), 0},
        {"no file", 999, 0, 1000, QStringLiteral("Cannot read attachment chunk"), 0},
        {"negative offset", 500, -1, 1000, QStringLiteral("Negative attachment chunk offset or length"), 0},
        {"negative length", 500, 0, -1, QStringLiteral("Negative attachment chunk offset or length"), 0},
    };
    for (const Row& row : rows) {
        const auto response =
            answer(scope(kRoomMate), AttachmentChunkRequest(9, row.attachmentId, row.offset, row.length));
        EXPECT_EQ(response->error().errorText(), row.error) << row.what;
        EXPECT_EQ(response->data().size(), row.bytes) << row.what;
        EXPECT_EQ(response->attachmentId(), row.attachmentId) << row.what;
        EXPECT_EQ(response->offset(), row.offset) << row.what;
    }
}

// Before a thumbnail is set, reading one fails. After the uploader sets it, the room mate reads
// back the same bytes.
TEST_F(AttachmentRequestsTest, ThumbnailsAreStoredForExistingAttachmentsOnly)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    EXPECT_EQ(answer(scope(kUploader), AttachmentThumbnailRequest(10, 500))->error().errorText(),
              QStringLiteral("Cannot read attachment thumbnail"));
    EXPECT_EQ(answer(scope(kUploader), SetAttachmentThumbnailRequest(10, 500, QByteArray("png")))->error(),
              ResponseError());
    EXPECT_TRUE(attachment(500).properties().m_hasThumbnail);
    const auto thumbnail = answer(scope(kRoomMate), AttachmentThumbnailRequest(10, 500));
    EXPECT_EQ(thumbnail->thumbnailImageData(), QByteArray("png"));
    EXPECT_EQ(thumbnail->attachmentId(), 500);

    // takeEvents is called first so that the second takeEvents shows the failed set for 999
    // emitted nothing.
    takeEvents();
    EXPECT_EQ(answer(scope(kUploader), SetAttachmentThumbnailRequest(10, 999, QByteArray("png")))->error().errorText(),
              EngineUtil::attachmentNotFoundText(999));
    EXPECT_TRUE(takeEvents().isEmpty());
}

// A thumbnail that could not be written is answered with an error, and the
// attachment does not claim one.
TEST_F(AttachmentRequestsTest, AThumbnailThatCannotBeWrittenIsAnsweredWithAnError)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    // A folder where the thumbnail file would go.
    ASSERT_TRUE(QDir().mkpath(m_fileStorage->filePath(500) + QStringLiteral("_thumb.png")));
    // Events from adding the attachment are cleared first, so the check below sees only what the
    // failed request emitted.
    takeEvents();
    EXPECT_EQ(answer(scope(kUploader), SetAttachmentThumbnailRequest(10, 500, QByteArray("png")))->error().errorText(),
              QStringLiteral("The thumbnail file could not be written"));
    EXPECT_FALSE(attachment(500).properties().m_hasThumbnail);
    EXPECT_TRUE(takeEvents().isEmpty());
}

// The largest image a request can carry in one frame has an answer a few
// bytes longer than a frame: it is not stored, so no read of it is lost.
TEST_F(AttachmentRequestsTest, AThumbnailWhoseAnswerWouldNotFitAFrameIsNotStored)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    // The image is first shortened by the request's overshoot, so that the serialized request is
    // exactly kMaxResponseFrameDataLength. For example, if the header and fields take h bytes, an
    // image of L bytes gives L + h, and chopping h gives exactly L.
    QByteArray image(kMaxResponseFrameDataLength, 'i');
    image.chop(SetAttachmentThumbnailRequest(10, 500, image).toByteArray(false).size() - kMaxResponseFrameDataLength);
    ASSERT_EQ(SetAttachmentThumbnailRequest(10, 500, image).toByteArray(false).size(), kMaxResponseFrameDataLength);
    EXPECT_TRUE(answer(scope(kUploader), SetAttachmentThumbnailRequest(10, 500, image))
                    ->error()
                    .errorText()
                    .startsWith(QStringLiteral("The thumbnail's answer would exceed the frame limit")));
    EXPECT_FALSE(attachment(500).properties().m_hasThumbnail);
    const auto refused = answer(scope(kRoomMate), AttachmentThumbnailRequest(10, 500));
    EXPECT_EQ(refused->error().errorText(), QStringLiteral("Cannot read attachment thumbnail"));

    // Removing 16 more bytes makes the thumbnail's answer fit. It is stored, and reading it back
    // stays within the frame.
    image.chop(16);
    answer(scope(kUploader), SetAttachmentThumbnailRequest(10, 500, image));
    EXPECT_TRUE(attachment(500).properties().m_hasThumbnail);
    const auto stored = answer(scope(kRoomMate), AttachmentThumbnailRequest(10, 500));
    EXPECT_EQ(stored->thumbnailImageData().size(), image.size());
    EXPECT_LE(stored->toByteArray(false).size(), kMaxResponseFrameDataLength);
}

// The move goes through for 500. Moving the unknown id 999 also answers with no error.
TEST_F(AttachmentRequestsTest, MovingAnswersNoErrorWhateverTheEngineDid)
{
    addAttachment(500, kUploaderFileMessage, AttachmentState::Initial);
    EXPECT_EQ(answer(scope(kUploader), MoveAttachmentToAnotherTextMessageRequest(11, 500, kUploaderTextMessage))->error(),
              ResponseError());
    EXPECT_EQ(attachment(500).textMessageId(), kUploaderTextMessage);
    EXPECT_EQ(answer(scope(kUploader), MoveAttachmentToAnotherTextMessageRequest(11, 999, kUploaderTextMessage))->error(),
              ResponseError());
}

} // namespace handler_test
