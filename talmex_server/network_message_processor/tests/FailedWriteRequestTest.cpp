// A request whose storage write fails, through the real server and a client.
#include "ProcessorServerFixture.h"

#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"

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

} // namespace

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
