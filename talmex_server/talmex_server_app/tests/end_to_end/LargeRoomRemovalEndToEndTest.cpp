// Removing large messages on the real server binary: deleting a room and
// clearing its history free the texts' pages without writing them again, so
// what the server writes for a removal is about its rows, not the megabytes
// of text they held. (Overwriting every freed page with zeros first put the
// whole text through the rollback journal and back into the file: twice its
// size in writes, seconds of the main thread for a room of 300 MB.)
#include "EndToEndFixture.h"
#include "ProcessStatus.h"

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
        const qint64 before = test_support::procIoBytes(pid, "wchar:");
        ASSERT_GE(before, 0) << removal.what;
        EXPECT_EQ(removal.answerError(), QString()) << removal.what;
        // The removal's commit is behind its answer.
        ASSERT_FALSE(
            alice->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 2)).isNull());
        const qint64 written = test_support::procIoBytes(pid, "wchar:") - before;
        EXPECT_LT(written, kTextBytesPerRoom / 10) << removal.what << ": " << written << " bytes written";
    }
    // What the file holds once the server has quit: both rooms' messages
    // are gone, the deleted room with its members, the cleared one is kept.
    ASSERT_EQ(stopServer(), 0);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM TEXT_MESSAGE"), 0);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM ROOM"), 1);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = 2"), 2);
    EXPECT_EQ(storedCount("SELECT COUNT(*) FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = 1"), 0);
}

} // namespace talmex_server_app_test
