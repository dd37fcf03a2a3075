// Removing many or large messages on the real server binary: deleting a room
// and clearing its history free the texts' pages without writing them again,
// so what the server writes for a removal is about its rows, not the
// megabytes of text they held. (Overwriting every freed page with zeros first
// put the whole text through the rollback journal and back into the file:
// twice its size in writes, seconds of the main thread for a room of 300 MB.)
// A clearing reads the room's attachments once, not once per message.
#include "EndToEndFixture.h"
#include "ProcessStatus.h"

#include "attachment/Attachment.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/RoomAdministrationMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessageSet.h"

#include <sqlite3.h>

namespace talmex_server_app_test {

namespace {

constexpr qint64 kDeletedRoom = 1;
constexpr qint64 kClearedRoom = 2;
// A room of many small messages, some with attachments.
constexpr qint64 kCrowdedRoom = 3;
constexpr int kCrowdedMessages = 2000;
constexpr int kCrowdedMessagesPerAttachment = 100;
constexpr int kMessagesPerRoom = 16;
constexpr int kMessageLength = 1000000;
// The text a removal frees, in bytes as stored (one byte per character).
constexpr qint64 kTextBytesPerRoom = qint64(kMessagesPerRoom) * kMessageLength;

class LargeRoomRemovalEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        for (qint64 roomId : {kDeletedRoom, kClearedRoom}) {
            engine->roomEngine()->createRoom(
                Room(roomId, RoomType::Public, QStringLiteral("Large %1").arg(roomId), RoomProperties(), 1, 1),
                UserToRoomRelationSet({UserToRoomRelation(kAlice, roomId, moderator),
                                       UserToRoomRelation(kBob, roomId, UserToRoomRelationProperties())}));
            for (int i = 0; i < kMessagesPerRoom; ++i) {
                engine->textMessageEngine()->createTextMessage(
                    kAlice, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                    QString(kMessageLength, QLatin1Char(char('a' + i % 26))), TextMessageProperties());
            }
        }
        engine->roomEngine()->createRoom(
            Room(kCrowdedRoom, RoomType::Public, QStringLiteral("Crowded"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kCrowdedRoom, moderator)}));
        for (int i = 0; i < kCrowdedMessages; ++i) {
            const qint64 textMessageId = engine->textMessageEngine()->createTextMessage(
                kAlice, kCrowdedRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                QStringLiteral("Message %1").arg(i), TextMessageProperties());
            if (i % kCrowdedMessagesPerAttachment == 0) {
                engine->attachmentEngine()->createAttachmentForTextMessage(textMessageId, QStringLiteral("f.bin"),
                                                                           10);
            }
        }
    }

    // The first column of a query's one row on the database file; -1 when
    // it cannot be read.
    qint64 storedCount(const char* query) const
    {
        sqlite3* db = nullptr;
        qint64 count = -1;
        if (sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }
};

} // namespace

// Alice deletes one room and clears the other's history: each is answered as
// done, the messages are gone, and the server writes less than a tenth of
// the text it removed (the rows, the freed pages' list and their journal).
TEST_F(LargeRoomRemovalEndToEndTest, RemovingLargeMessagesWritesTheirRowsNotTheirText)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const qint64 pid = m_server.processId();
    const struct Removal {
        const char* what;
        std::function<QString()> answerError;
    } removals[] = {
        {"room deletion",
         [&] {
             const auto answer = alice->exchange<csp::DeleteRoomResponse>(
                 csp::DeleteRoomRequest(csp::Request::nextRequestId(), kDeletedRoom), 120000);
             return answer.isNull() ? QStringLiteral("no answer") : answer->error().errorText();
         }},
        {"history clearing",
         [&] {
             const auto answer = alice->exchange<csp::ClearChatHistoryResponse>(
                 csp::ClearChatHistoryRequest(csp::Request::nextRequestId(), kClearedRoom, qint64(0)), 120000);
             return answer.isNull() ? QStringLiteral("no answer") : answer->error().errorText();
         }},
    };
    for (const Removal& removal : removals) {
        // A ping first, so that the log-in's own writes are behind.
        ASSERT_FALSE(
            alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
        const qint64 before = test_support::procIoValue(pid, "wchar:");
        ASSERT_GE(before, 0) << removal.what;
        EXPECT_EQ(removal.answerError(), QString()) << removal.what;
        // The removal's commit is behind its answer.
        ASSERT_FALSE(
            alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
        const qint64 written = test_support::procIoValue(pid, "wchar:") - before;
        EXPECT_LT(written, kTextBytesPerRoom / 10) << removal.what << ": " << written << " bytes written";
    }
    // What the file holds once the server has quit: both rooms' messages
    // are gone, the deleted room with its members, the cleared one is kept.
    ASSERT_EQ(stopServer(), 0);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM TEXT_MESSAGE WHERE ROOM_ID IN (1, 2)"), 0);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM ROOM WHERE ROOM_ID IN (1, 2)"), 1);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = 2"), 2);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = 1"), 0);
}

// Alice clears the history of a room of 2,000 small messages, 20 of them
// with a file: the clearing reads the room's attachments in one go, so the
// server makes far fewer reads of the file than there are messages (each
// read before the clearing's first write takes the file's lock and reads its
// header again), and every message goes with its attachments.
TEST_F(LargeRoomRemovalEndToEndTest, ClearingAHistoryReadsItsAttachmentsOnceNotOncePerMessage)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const qint64 pid = m_server.processId();
    ASSERT_FALSE(alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
    const qint64 before = test_support::procIoValue(pid, "syscr:");
    ASSERT_GE(before, 0);
    const auto answer = alice->exchange<csp::ClearChatHistoryResponse>(
        csp::ClearChatHistoryRequest(csp::Request::nextRequestId(), kCrowdedRoom, qint64(0)), 120000);
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->error(), csp::ResponseError());
    ASSERT_FALSE(alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
    const qint64 reads = test_support::procIoValue(pid, "syscr:") - before;
    EXPECT_LT(reads, kCrowdedMessages / 4) << reads << " reads";

    ASSERT_EQ(stopServer(), 0);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM TEXT_MESSAGE WHERE ROOM_ID = 3"), 0);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM ATTACHMENT"), 0);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM TEXT_MESSAGE"), 2 * kMessagesPerRoom);
}

} // namespace talmex_server_app_test
