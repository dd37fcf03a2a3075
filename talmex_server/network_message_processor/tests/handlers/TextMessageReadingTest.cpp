/*
 * Tests the text-message reading handlers and the helpers behind them. The helpers clamp client
 * limits and cut answers down to what fits in one response frame. The handlers cover summary
 * checksums, last-modified maps, reads by id, the latest messages and windows beside a boundary
 * id. The fixture builds a shared room of top-level messages, comments and files, a room the
 * reader is not in, and an empty room; several tests add large rooms of their own. Every request
 * goes through answer() scoped to the reader. The large-message tests wrap the engine's row
 * callbacks to count the rows read. They check that readingTextMessagesFittingOneResponse stops
 * one row past the answer, yet gives what reading every row and cutting afterwards would.
 */
#include "HandlerTestFixture.h"

#include "attachment/AttachmentSet.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "handlers/text_messages/TextMessageReading.h"
#include "impl/TextMessageSerializer.h"
#include "pages/EntityIdRange.h"
#include "text_message/TextMessageSet.h"

#include <optional>

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

// Ids come in the order the set yields them, so the comparisons below also check that order.
QList<qint64> readingIdsOf(const TextMessageSet& textMessages)
{
    QList<qint64> ids;
    for (const TextMessage& textMessage : textMessages)
        ids.append(textMessage.textMessageId());
    return ids;
}

// Goes through TextMessageSet so that a plain list is compared in the set's order, not the order
// it was read in.
QList<qint64> readingIdsOf(const QList<TextMessage>& textMessages)
{
    return readingIdsOf(TextMessageSet(textMessages));
}

// File ids in the order the attachment set holds them.
QList<qint64> readingIdsOf(const AttachmentSet& attachments)
{
    QList<qint64> ids;
    for (const Attachment& attachment : attachments.attachments())
        ids.append(attachment.attachmentId());
    return ids;
}

// The reader belongs to rooms 10 and 12 but not to room 11, which makes room 11's message a
// foreign one.
constexpr qint64 kReader = 1;
constexpr qint64 kOther = 2;
constexpr qint64 kRoom = 10;
constexpr qint64 kForeignRoom = 11;
constexpr qint64 kEmptyRoom = 12;

// Room 10: top-level 100, 101 (with comments 102, 103), 104; a file on 101
// and one on 103. Room 11 (the other user alone): 200. Room 12: empty.
class TextMessageReadingTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kReader);
        addUser(kOther);
        addRoom(kRoom, RoomType::Public, {kReader, kOther});
        addRoom(kForeignRoom, RoomType::Public, {kOther});
        addRoom(kEmptyRoom, RoomType::Public, {kReader});
        addTextMessage(100, kOther, kRoom);
        addTextMessage(101, kReader, kRoom);
        // The fourth argument is the parent, so 102 and 103 are comments of 101.
        addTextMessage(102, kOther, kRoom, 101);
        addTextMessage(103, kReader, kRoom, 101);
        addTextMessage(104, kOther, kRoom);
        addTextMessage(200, kOther, kForeignRoom);
        // The files hang on top-level message 101 and on comment 103, so reads that include only
        // one of them return only that file.
        addAttachment(501, 101, AttachmentState::Initial);
        addAttachment(503, 103, AttachmentState::Initial);
    }
};

} // namespace

// Per the rows, a negative limit is refused as nullopt, zero stays zero, and anything above 1000
// is lowered to 1000, up to the largest qint32.
TEST(ClientLimitTest, NegativeRefusedAndLargeLowered)
{
    struct Row {
        qint32 requested;
        std::optional<qint32> expected;
    };
    const Row rows[] = {{-1, std::nullopt}, {0, 0}, {10, 10}, {1000, 1000}, {1001, 1000}, {2147483647, 1000}};
    for (const Row& row : rows)
        EXPECT_EQ(clampedClientLimit(row.requested, "Test"), row.expected) << row.requested;
}

TEST_F(TextMessageReadingTest, SummaryChecksumsHaveOneEntryPerRoomOfTheRequester)
{
    // The second argument is the page size used to cut each room into pages before checksumming.
    const auto response = answer(scope(kReader), TextMessageSummaryChecksumsRequest(7, 2));
    EXPECT_EQ(response->requestId(), 7);
    // Only rooms the reader belongs to get an entry: 10 and 12, not 11.
    EXPECT_EQ(response->roomIdToChecksumMap().keys(), (QList<qint64>{kRoom, kEmptyRoom}));
    // An empty room still has the checksum of its empty page list.
    EXPECT_EQ(response->roomIdToChecksumMap().value(kEmptyRoom).size(), 20);
    // Another page size cuts other pages.
    const auto other = answer(scope(kReader), TextMessageSummaryChecksumsRequest(8, 3));
    EXPECT_NE(other->roomIdToChecksumMap().value(kRoom), response->roomIdToChecksumMap().value(kRoom));
}

TEST_F(TextMessageReadingTest, SummaryChecksumsOfAUserWithoutRoomsOrANegativePageSizeAreEmpty)
{
    // User 3 belongs to no room.
    addUser(3);
    EXPECT_TRUE(answer(scope(3), TextMessageSummaryChecksumsRequest(1, 10))->roomIdToChecksumMap().isEmpty());
    EXPECT_TRUE(answer(scope(kReader), TextMessageSummaryChecksumsRequest(1, -1))->roomIdToChecksumMap().isEmpty());
}

TEST_F(TextMessageReadingTest, PageRequestsAreClampedOrRefused)
{
    // A large per-page count is lowered to the cap while the request id and room are kept; zero is
    // kept; a negative count turns the whole request null.
    const TextMessagePagesRequest large = clampedTextMessagePagesRequest(TextMessagePagesRequest(3, kRoom, 50000));
    EXPECT_EQ(large.requestId(), 3);
    EXPECT_EQ(large.roomId(), kRoom);
    EXPECT_EQ(large.textMessagesPerPage(), kMaxClientListLimit);
    EXPECT_EQ(clampedTextMessagePagesRequest(TextMessagePagesRequest(3, kRoom, 0)).textMessagesPerPage(), 0);
    EXPECT_TRUE(clampedTextMessagePagesRequest(TextMessagePagesRequest(3, kRoom, -5)).isNull());
}

TEST_F(TextMessageReadingTest, LastModifiedTimesOfARangeKeepTheRangeAndTheRoom)
{
    // The range is inclusive and spans comments as well, so 101 to 103 also yields comment 102.
    const EntityIdRange range(101, 103);
    const auto response = answer(scope(kReader), TextMessageIdToLastModifiedRequest(4, kRoom, range));
    EXPECT_EQ(response->roomId(), kRoom);
    EXPECT_EQ(response->requestedTextMessageIdRange().toString(), range.toString());
    EXPECT_EQ(response->textMessageIdToLastModifiedMap().keys(), (QList<qint64>{101, 102, 103}));
    // Room 999 does not exist, so the map is empty while the range is still echoed.
    EXPECT_TRUE(answer(scope(kReader), TextMessageIdToLastModifiedRequest(4, 999, range))
                    ->textMessageIdToLastModifiedMap()
                    .isEmpty());
}

TEST_F(TextMessageReadingTest, MessagesByIdLeaveOutForeignDeletedAndMissingOnes)
{
    // Of the ids asked for, 104 is deleted, 200 sits in a room the reader is not in, and 999 does
    // not exist, leaving 100 and 103.
    m_engine->textMessageEngine()->deleteTextMessage(104);
    const auto response =
        answer(scope(kReader), TextMessagesRequest(5, FlatSet<qint64>({100, 103, 104, 200, 999})));
    EXPECT_EQ(readingIdsOf(response->textMessages()), (QList<qint64>{100, 103}));
    EXPECT_TRUE(answer(scope(kReader), TextMessagesRequest(5, FlatSet<qint64>()))->textMessages().isEmpty());
}

TEST_F(TextMessageReadingTest, LatestMessagesAreTheNewestUpToTheLimitWithTheirAttachments)
{
    // Ids above 100, newest three: of 101 to 104, comments included, that is 102, 103, 104. Only
    // 103 has a file here, so 501 on 101 is left out.
    const auto response = answer(scope(kReader), LatestTextMessagesInRoomRequest(6, kRoom, 100, 3));
    EXPECT_EQ(response->roomId(), kRoom);
    EXPECT_EQ(readingIdsOf(response->textMessages()), (QList<qint64>{102, 103, 104}));
    EXPECT_EQ(readingIdsOf(response->attachments()), (QList<qint64>{503}));
    // A limit of 100000 is clamped but still exceeds the five messages, so all of them and both
    // files come back.
    const auto all = answer(scope(kReader), LatestTextMessagesInRoomRequest(6, kRoom, 0, 100000));
    EXPECT_EQ(readingIdsOf(all->textMessages()), (QList<qint64>{100, 101, 102, 103, 104}));
    EXPECT_EQ(readingIdsOf(all->attachments()), (QList<qint64>{501, 503}));
}

TEST_F(TextMessageReadingTest, LatestMessagesOfAMissingRoomOrWithANegativeLimitAreNone)
{
    // An unknown room, a room with no messages and a negative limit each give neither messages nor
    // files.
    for (const auto& request : {LatestTextMessagesInRoomRequest(1, 999, 0, 10),
                                LatestTextMessagesInRoomRequest(1, kEmptyRoom, 0, 10),
                                LatestTextMessagesInRoomRequest(1, kRoom, 0, -1)}) {
        const auto response = answer(scope(kReader), request);
        EXPECT_TRUE(response->textMessages().isEmpty()) << request.toString().toStdString();
        EXPECT_TRUE(response->attachments().isEmpty());
    }
}

TEST_F(TextMessageReadingTest, WindowsBesideABoundary)
{
    using Direction = TextMessagesInRoomRequest::Direction;
    struct Row {
        const char* what;
        qint64 parentId;
        qint64 boundaryId;
        qint32 limit;
        Direction direction;
        QList<qint64> expectedIds;
        QList<qint64> expectedAttachmentIds;
    };
    // Parent 0 means top-level messages. Previous takes ids below the boundary and Next ids above
    // it, both in ascending order. With boundary 105 and limit 1, Previous keeps 104, the nearest,
    // not 100. Comments 102 and 103 never appear at top level.
    const Row rows[] = {
        {"top level before the newest", 0, 104, 10, Direction::Previous, {100, 101}, {501}},
        {"limit keeps the nearest before", 0, 105, 1, Direction::Previous, {104}, {}},
        {"beyond the newest, previous", 0, 1000, 10, Direction::Previous, {100, 101, 104}, {501}},
        {"beyond the newest, next", 0, 1000, 10, Direction::Next, {}, {}},
        {"top level after the first", 0, 100, 10, Direction::Next, {101, 104}, {501}},
        {"comments of a message", 101, 0, 10, Direction::Next, {102, 103}, {503}},
        {"negative limit", 0, 1000, -3, Direction::Previous, {}, {}},
    };
    for (const Row& row : rows) {
        const auto response = answer(
            scope(kReader), TextMessagesInRoomRequest(9, kRoom, row.parentId, row.boundaryId, row.limit, row.direction));
        QList<qint64> ids = readingIdsOf(response->textMessages());
        EXPECT_EQ(ids, row.expectedIds) << row.what;
        EXPECT_EQ(readingIdsOf(response->attachments()), row.expectedAttachmentIds) << row.what;
        EXPECT_EQ(response->parentMessageId(), row.parentId) << row.what;
        // The comment-count map has a key for each returned message and no others.
        EXPECT_EQ(response->commentCountByMessageId().keys(), row.expectedIds) << row.what;
    }
}

TEST_F(TextMessageReadingTest, WindowsCountTheCommentsOfEachMessage)
{
    const auto response = answer(scope(kReader), TextMessagesInRoomRequest(9, kRoom, 0, 1000, 10,
                                                                           TextMessagesInRoomRequest::Previous));
    // 101 has its two comments; messages without comments still get an entry with zero.
    EXPECT_EQ(response->commentCountByMessageId().value(101), 2);
    EXPECT_EQ(response->commentCountByMessageId().value(100), 0);
    EXPECT_EQ(response->commentCountByMessageId().value(104), 0);
}

// A page far below the frame is kept whole, messages and files as stored,
// whatever its texts hold.
TEST_F(TextMessageReadingTest, PagesBelowTheFrameKeepEveryMessageWithItsFiles)
{
    // Quotes, a backslash, a newline, a tab, a control character and multi-byte UTF-8 text, so any
    // escaping would change the byte size.
    const QString texts[] = {QStringLiteral("plain"), QStringLiteral("\"quoted\" \\ back\nslash\t\u0001"),
                             QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80")};
    constexpr qint64 kPageRoom = 15;
    // Ids start at 2^53, past which a double no longer holds every integer exactly.
    constexpr qint64 kBigId = qint64(1) << 53;
    addRoom(kPageRoom, RoomType::Public, {kReader});
    QList<qint64> fileIds;
    for (qint64 i = 0; i < 50; ++i) {
        // Each text is repeated i + 1 times, so message sizes grow along the room.
        addTextMessage(kBigId + i, kReader, kPageRoom, 0, texts[i % 3].repeated(int(i) + 1));
        // Every seventh message, i = 0, 7, ..., 49, gets a file: eight files, each with id message
        // id + 1000.
        if (i % 7 == 0) {
            addAttachment(kBigId + 1000 + i, kBigId + i, AttachmentState::Initial);
            fileIds.append(kBigId + 1000 + i);
        }
    }
    const struct {
        const char* what;
        qint64 boundaryId;
        qint32 limit;
        qsizetype count;
    } rows[] = {{"empty", kBigId + 49, 10, 0}, {"one", kBigId + 48, 10, 1}, {"fifty", 0, 50, 50}};
    for (const auto& row : rows) {
        const TextMessagesInRoomRequest request(1, kPageRoom, 0, row.boundaryId, row.limit,
                                                TextMessagesInRoomRequest::Next);
        const auto response = answer(scope(kReader), request);
        const QList<TextMessage> stored =
            m_engine->textMessageEngine()->getCommentsAfter(kPageRoom, 0, row.boundaryId, row.limit);
        ASSERT_EQ(stored.size(), row.count) << row.what;
        // The handler's messages must equal exactly what the engine stores, not just have the same
        // ids.
        EXPECT_EQ(response->textMessages().textMessages(), stored) << row.what;
        QList<qint64> expectedFileIds;
        for (const qint64 fileId : fileIds) {
            // A file's message id is its id minus 1000, and only files of messages after the
            // boundary are expected.
            if (fileId - 1000 > row.boundaryId)
                expectedFileIds.append(fileId);
        }
        EXPECT_EQ(readingIdsOf(response->attachments()), expectedFileIds) << row.what;
    }
}

// Three messages of 3.5 MB each in a room of their own: a count of entries
// does not keep the answer under the 8 MiB frame a client reads, so the
// answers carry the messages the request wants most that fit.
TEST_F(TextMessageReadingTest, ReadingAnswersStayWithinOneFrame)
{
    constexpr qint64 kLargeRoom = 13;
    addRoom(kLargeRoom, RoomType::Public, {kReader});
    // 3,500,000 ASCII characters is 3.5 MB written, so two messages take 7 MB and a third would
    // pass the 8 MiB (8,388,608 byte) frame.
    const QString text(3500000, QLatin1Char('x'));
    for (qint64 id : {300, 301, 302})
        addTextMessage(id, kReader, kLargeRoom, 0, text);
    // The file is on 302, which is among the newest two, so the latest answer must carry it.
    addAttachment(600, 302, AttachmentState::Initial);
    // Two of 2.5 MB: more than the frame at three bytes a character, yet
    // both fit as they are written.
    constexpr qint64 kFullRoom = 14;
    addRoom(kFullRoom, RoomType::Public, {kReader});
    for (qint64 id : {400, 401})
        addTextMessage(id, kReader, kFullRoom, 0, QString(2500000, QLatin1Char('y')));
    struct Row {
        const char* what;
        std::unique_ptr<client_server_protocol::Response> response;
        QList<qint64> expectedIds;
    };
    Row rows[] = {
        {"newest", answer(scope(kReader), LatestTextMessagesInRoomRequest(1, kLargeRoom, 0, 10)), {301, 302}},
        {"before", answer(scope(kReader), TextMessagesInRoomRequest(2, kLargeRoom, 0, 1000, 10,
                                                                    TextMessagesInRoomRequest::Previous)),
         {301, 302}},
        {"after", answer(scope(kReader), TextMessagesInRoomRequest(3, kLargeRoom, 0, 0, 10,
                                                                   TextMessagesInRoomRequest::Next)),
         {300, 301}},
        {"all that fit", answer(scope(kReader), TextMessagesInRoomRequest(4, kFullRoom, 0, 0, 10,
                                                                          TextMessagesInRoomRequest::Next)),
         {400, 401}},
    };
    for (const Row& row : rows) {
        EXPECT_LE(row.response->toByteArray(false).size(), kMaxResponseFrameDataLength) << row.what;
        // Only the latest request answers with LatestTextMessagesInRoomResponse, and every other
        // row is a window response.
        if (const auto* latest = dynamic_cast<const LatestTextMessagesInRoomResponse*>(row.response.get())) {
            EXPECT_EQ(readingIdsOf(latest->textMessages()), row.expectedIds) << row.what;
            EXPECT_EQ(readingIdsOf(latest->attachments()), (QList<qint64>{600})) << row.what;
        } else {
            const auto* window = static_cast<const TextMessagesInRoomResponse*>(row.response.get());
            EXPECT_EQ(readingIdsOf(window->textMessages()), row.expectedIds) << row.what;
            EXPECT_EQ(window->commentCountByMessageId().keys(), row.expectedIds) << row.what;
        }
    }
}

// The size a page counts for a message is the size of its byte form, for
// every kind of character the text may hold.
TEST(TextMessageByteFormSizeTest, EqualsTheWrittenForm)
{
    // Lone surrogate halves: they are never valid UTF-16 pairs on their own, and the low-then-high
    // row below is reversed rather than a pair.
    const QChar high(char16_t(0xd83d));
    const QChar low(char16_t(0xde00));
    const QString texts[] = {
        QString(),
        QStringLiteral("plain ascii \"quoted\"\n\t\u0001"),
        QString::fromUtf8("caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80"),
        QStringLiteral("lone high ") + high + QStringLiteral(" in the middle"),
        QStringLiteral("lone low ") + low,
        QStringLiteral("high at the end ") + high,
        QString(low) + high,
        QString(300000, QChar(0x20ac)),
    };
    // Non-empty properties, so the size also has to count read timestamps and assignees.
    TextMessageProperties properties;
    properties.m_textMessageReadTimestamps.insert(7, 1234);
    properties.m_issueAssignees.append(8);
    for (const QString& text : texts) {
        const TextMessage textMessage(5, 1, 2, 0, TextMessageType::Issue, TextMarkupType::TextMarkdown, text,
                                      properties, 10, 20);
        // The sizing helper has to agree with the serializer byte for byte for every text, empty
        // included.
        EXPECT_EQ(byteFormSizeOf(textMessage),
                  client_server_protocol::TextMessageSerializer::toByteArray(textMessage).size())
            << text.toStdString();
    }
}

// Messages of a million characters, alone, after small ones and one too
// large for any answer, and as the comments of a message: a page steps through the rows only up to the first
// that no longer fits, yet answers what reading every row up to the limit
// would.
TEST_F(TextMessageReadingTest, PagesOfLargeMessagesStopReadingAtTheFirstRowPastTheAnswer)
{
    constexpr qint64 kLargeRoom = 16;
    constexpr qint64 kMixedRoom = 17;
    addRoom(kLargeRoom, RoomType::Public, {kReader});
    addRoom(kMixedRoom, RoomType::Public, {kReader});
    // One million ASCII characters, 1 MB written: eight messages fit under the 8 MiB frame and a
    // ninth would not.
    const QString large(1000000, QLatin1Char('z'));
    for (qint64 i = 0; i < 12; ++i)
        addTextMessage(700 + i, kReader, kLargeRoom, 0, large);
    addAttachment(800, 701, AttachmentState::Initial);
    // Room 17 holds thirty small messages, 900 to 929, then 930 of nine million characters, which
    // fits no answer, then twelve large ones, 931 to 942.
    for (qint64 i = 0; i < 30; ++i)
        addTextMessage(900 + i, kReader, kMixedRoom, 0, QString(100, QLatin1Char('s')));
    addTextMessage(930, kReader, kMixedRoom, 0, QString(9000000, QLatin1Char('g')));
    for (qint64 i = 31; i < 43; ++i)
        addTextMessage(900 + i, kReader, kMixedRoom, 0, large);
    // The comments of one message, beside another message's comments.
    constexpr qint64 kCommentedRoom = 19;
    addRoom(kCommentedRoom, RoomType::Public, {kReader});
    // 1300's comments take the even ids 1310 to 1332 and 1301's the odd ids 1311 to 1333, so the
    // two threads interleave.
    addTextMessage(1300, kReader, kCommentedRoom);
    addTextMessage(1301, kReader, kCommentedRoom);
    for (qint64 i = 0; i < 12; ++i)
        addTextMessage(1310 + 2 * i, kReader, kCommentedRoom, 1300, large);
    for (qint64 i = 0; i < 12; ++i)
        addTextMessage(1311 + 2 * i, kReader, kCommentedRoom, 1301, large);
    TextMessageEngine* textMessageEngine = m_engine->textMessageEngine();
    const struct {
        const char* what;
        qint64 roomId;
        bool isAfter;
        qint64 boundaryId;
        qsizetype expectedCount;
        qsizetype passedOver;
        qint64 parentId = 0;
    } rows[] = {
        {"after", kLargeRoom, true, 0, 8, 0},
        {"after a cursor", kLargeRoom, true, 702, 8, 0},
        {"before", kLargeRoom, false, 1000, 8, 0},
        {"after small ones and one too large", kMixedRoom, true, 0, 38, 1},
        {"a short page", kLargeRoom, true, 707, 4, 0},
        {"comments after", kCommentedRoom, true, 0, 8, 0, 1300},
        {"comments before", kCommentedRoom, false, 2000, 8, 0, 1301},
        {"a short page of comments", kCommentedRoom, true, 1324, 4, 0, 1300},
    };
    for (const auto& row : rows) {
        qsizetype stepped = 0;
        AttachmentSet attachments;
        const QList<TextMessage> answered = readingTextMessagesFittingOneResponse(
            m_engine,
            [&](const std::function<bool(const TextMessage&)>& onRow) {
                textMessageEngine->forEachCommentBeside(row.roomId, row.parentId, row.boundaryId, row.isAfter,
                                                        kMaxClientListLimit, [&](const TextMessage& textMessage) {
                                                            ++stepped;
                                                            return onRow(textMessage);
                                                        });
            },
            "Test", &attachments);
        EXPECT_EQ(answered.size(), row.expectedCount) << row.what;
        // The rows answered, those passed over and the one that no longer
        // fits; a short page reads every row it has.
        const bool isCut = row.expectedCount > 4;
        EXPECT_EQ(stepped, row.expectedCount + row.passedOver + (isCut ? 1 : 0)) << row.what;

        // The same rows read in full, for comparison with the stepped read.
        const QList<TextMessage> everyRow = row.isAfter
            ? textMessageEngine->getCommentsAfter(row.roomId, row.parentId, row.boundaryId, kMaxClientListLimit)
            : textMessageEngine->getCommentsBefore(row.roomId, row.parentId, row.boundaryId, kMaxClientListLimit);
        const auto response =
            answer(scope(kReader), TextMessagesInRoomRequest(1, row.roomId, row.parentId, row.boundaryId,
                                                             kMaxClientListLimit,
                                                             row.isAfter ? TextMessagesInRoomRequest::Next
                                                                         : TextMessagesInRoomRequest::Previous));
        // The handler's answer must match the stepped helper both in its messages and in its
        // files.
        EXPECT_EQ(response->textMessages().textMessages(), TextMessageSet(answered).textMessages()) << row.what;
        EXPECT_EQ(readingIdsOf(response->attachments()), readingIdsOf(attachments)) << row.what;
        EXPECT_LE(response->toByteArray(false).size(), kMaxResponseFrameDataLength) << row.what;
        // The same leading messages as cutting every row read at once by
        // their byte forms.
        const QList<TextMessage> expected = leadingRecordsFittingOneResponse(
            everyRow,
            [&](const TextMessage& textMessage) {
                const QList<Attachment> own =
                    m_engine->attachmentEngine()->getAttachmentsByTextMessageId(textMessage.textMessageId()).attachments();
                qsizetype bytes = client_server_protocol::TextMessageSerializer::toByteArray(textMessage).size();
                for (const Attachment& attachment : own)
                    bytes += client_server_protocol::AttachmentSerializer::toByteArray(attachment).size();
                return std::pair{bytes, 1 + own.size()};
            },
            "TextMessage", "Test");
        EXPECT_EQ(readingIdsOf(answered), readingIdsOf(expected)) << row.what;
        // Both the ids and the full messages must match, so the stepped read changes nothing about
        // the answer.
        EXPECT_EQ(answered, expected) << row.what;
    }
}


// The newest messages of a room and messages by id, of a million characters
// each: the reads step through the rows only up to the first that no longer
// fits, and the answers are, byte for byte, those of reading every row first.
TEST_F(TextMessageReadingTest, LatestAndByIdReadsOfLargeMessagesStopAtTheFirstRowPastTheAnswer)
{
    constexpr qint64 kLargeRoom = 18;
    addRoom(kLargeRoom, RoomType::Public, {kReader, kOther});
    const QString large(1000000, QLatin1Char('n'));
    for (qint64 i = 0; i < 14; ++i)
        addTextMessage(1100 + i, i % 5 == 2 ? kOther : kReader, kLargeRoom, 0, large);
    addAttachment(1200, 1112, AttachmentState::Initial);
    // One of the other user alone, asked for among the others.
    addTextMessage(1150, kOther, kForeignRoom, 0, large);
    TextMessageEngine* textMessageEngine = m_engine->textMessageEngine();
    QList<qint64> allIds{1150};
    for (qint64 i = 0; i < 14; ++i)
        allIds.append(1100 + i);
    std::sort(allIds.begin(), allIds.end());

    const struct {
        const char* what;
        bool isLatest;
        qint64 greaterThanId;
        QList<qint64> ids;
        qsizetype expectedCount;
        bool isCut;
    } rows[] = {
        {"newest", true, 0, {}, 8, true},
        {"a few newest", true, 1110, {}, 3, false},
        {"by ids", false, 0, allIds, 8, true},
        {"a few by ids", false, 0, {1100, 1101, 1150}, 2, false},
    };
    for (const auto& row : rows) {
        qsizetype stepped = 0;
        // Wraps onRow to count each row read. The wrapper holds references, which stay valid
        // because it is used only inside the call it is built for.
        const auto counted = [&](const std::function<bool(const TextMessage&)>& onRow) {
            return [&stepped, &onRow](const TextMessage& textMessage) {
                ++stepped;
                return onRow(textMessage);
            };
        };
        AttachmentSet attachments;
        const QList<TextMessage> answered = readingTextMessagesFittingOneResponse(
            m_engine,
            [&](const std::function<bool(const TextMessage&)>& onRow) {
                if (row.isLatest)
                    textMessageEngine->forEachTextMessageAfter(kLargeRoom, row.greaterThanId, kMaxClientListLimit,
                                                               counted(onRow));
                else
                    textMessageEngine->forEachTextMessageByIdsAndUserId(row.ids, kReader, counted(onRow));
            },
            "Test", row.isLatest ? &attachments : nullptr);
        EXPECT_EQ(answered.size(), row.expectedCount) << row.what;
        EXPECT_EQ(stepped, row.expectedCount + (row.isCut ? 1 : 0)) << row.what;

        // What the answers were when every row was read before the cut.
        QByteArray formerAnswer;
        QByteArray wireAnswer;
        if (row.isLatest) {
            // Reads every row first and then cuts them with the same helper, fed from the whole
            // list.
            const QList<TextMessage> everyRow =
                textMessageEngine->getTextMessagesAfter(kLargeRoom, row.greaterThanId, kMaxClientListLimit);
            AttachmentSet everyRowsAttachments;
            const QList<TextMessage> cut = readingTextMessagesFittingOneResponse(
                m_engine,
                [&](const std::function<bool(const TextMessage&)>& onRow) {
                    for (const TextMessage& textMessage : everyRow) {
                        if (!onRow(textMessage))
                            return;
                    }
                },
                "Test", &everyRowsAttachments);
            // Built with the same request id 7 as the handler request, so the two byte forms can
            // be compared whole.
            formerAnswer = LatestTextMessagesInRoomResponse(7, kLargeRoom, TextMessageSet(cut), everyRowsAttachments)
                               .toByteArray(false);
            wireAnswer = answer(scope(kReader),
                                LatestTextMessagesInRoomRequest(7, kLargeRoom, row.greaterThanId, kMaxClientListLimit))
                             ->toByteArray(false);
        } else {
            // The response built from every row the engine matches for these ids and the reader,
            // with no stepped read.
            formerAnswer =
                TextMessagesResponse(7, textMessageEngine->getTextMessagesByTextMessageIdsAndUserId(row.ids, kReader))
                    .toByteArray(false);
            wireAnswer = answer(scope(kReader), TextMessagesRequest(7, FlatSet<qint64>(row.ids)))->toByteArray(false);
        }
        // The stepped reads must produce the very same bytes as the answers built from every row,
        // and still fit the frame.
        EXPECT_EQ(wireAnswer, formerAnswer) << row.what;
        EXPECT_LE(wireAnswer.size(), kMaxResponseFrameDataLength) << row.what;
    }
}

} // namespace handler_test
