// A request whose storage write fails, through the real server and a client.
#include "ProcessorServerFixture.h"

#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "misc/TimeRange.h"
#include "TestUtil.h"

#include <QDateTime>
#include <QCoreApplication>

#include <sqlite3.h>

namespace {

namespace csp = client_server_protocol;

class FailedWriteRequestTest : public ProcessorServerFixture { };

// Runs SQL on the database file through a connection of its own.
void execOnDatabaseFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// How many rows the query counts, read through a connection of its own.
int countOnDatabaseFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

} // namespace

// A clearing of a room's history is answered once it is stored: while
// another process keeps the database locked it is answered with the storage
// failure and clears nothing; asked again once the lock is gone, it is
// answered as done with the messages already gone from the file.
TEST_F(FailedWriteRequestTest, AClearingIsAnsweredAsDoneOnlyOnceItIsStored)
{
    const QString path = m_db->databaseFilePathName();
    const char* countQuery = "SELECT COUNT(*) FROM TEXT_MESSAGE WHERE ROOM_ID = 10";
    const int before = countOnDatabaseFile(path, countQuery);
    ASSERT_GT(before, 0);
    ProcessorTestClient* client = connectClient();
    logIn(client, test_db::kAdmin);
    passEventLoop();
    const csp::ClearChatHistoryRequest clearing(7, test_db::kPublicRoom,
                                                TimeRange(0, QDateTime::currentMSecsSinceEpoch()));

    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &locker, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto refused = client->ask<csp::ClearChatHistoryResponse>(clearing);
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    ASSERT_TRUE(refused) << "a clearing that met the lock got no answer";
    EXPECT_EQ(refused->error().errorText(), QStringLiteral("The server could not store the request's changes."));
    passEventLoop();
    EXPECT_EQ(countOnDatabaseFile(path, countQuery), before);

    const auto cleared = client->ask<csp::ClearChatHistoryResponse>(
        csp::ClearChatHistoryRequest(8, test_db::kPublicRoom, TimeRange(0, QDateTime::currentMSecsSinceEpoch())));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->error(), csp::ResponseError());
    EXPECT_EQ(countOnDatabaseFile(path, countQuery), 0);
}

// The write is refused by the database: the client gets an error answer, the
// connection goes on, and the handler, cut short by the exception, is freed
// (LeakSanitizer checks this test program at its end).
TEST_F(FailedWriteRequestTest, ARequestWhoseWriteFailsIsAnsweredWithAnError)
{
    ProcessorTestClient* client = connectClient();
    logIn(client, test_db::kMember);
    passEventLoop();
    execOnDatabaseFile(m_db->databaseFilePathName(),
                       "CREATE TRIGGER REFUSE_TEXT BEFORE INSERT ON TEXT_MESSAGE WHEN "
                       "CAST(NEW.TEXT_MESSAGE_TEXT AS TEXT) = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto refused = client->ask<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
        7, test_db::kPublicRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("refused"),
        QByteArray()));
    ASSERT_TRUE(refused) << "a request whose write failed got no answer";
    EXPECT_EQ(refused->error().errorText(), QStringLiteral("The server could not store the request's changes."));

    const auto stored = client->ask<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
        8, test_db::kPublicRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("stored"),
        QByteArray()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->error(), csp::ResponseError());
    passEventLoop();
}
