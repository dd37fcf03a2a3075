// The real server binary under storage faults: writes that fail, a database
// that another process keeps locked, uploads cut short by a stop.
#include "EndToEndFixture.h"

#include "attachment/Attachment.h"
#include "attachment_file_storage_impl/AttachmentFilePaths.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "misc/FileUtil.h"
#include "misc/TimeRange.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QWebSocket>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace talmex_server_app_test {

namespace {

// Runs SQL on the database file through a connection of this process (for
// the server, another process). The rows come back as "a|b|...".
QStringList sqlRowsOfFile(const QString& databasePath, const QString& sql)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << databasePath.toStdString();
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = utf8.constData();
    while (*tail != 0) {
        if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db) << " for " << sql.toStdString();
            break;
        }
        if (statement == nullptr)
            break;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
            rows.append(columns.join(QLatin1Char('|')));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The sqlite3 command holding an exclusive lock on the file until released.
class ForeignDatabaseLock {
public:
    // The default keeps others from reading and writing; a read transaction
    // ("BEGIN; SELECT ...;") keeps the server's commits waiting.
    explicit ForeignDatabaseLock(const QString& databasePath, const QByteArray& taking = "BEGIN EXCLUSIVE;")
    {
        m_process.start(QStringLiteral("sqlite3"), {databasePath});
        m_process.write(taking + "\nSELECT 'locked';\n");
        m_isHeld = test_support::waitUntil(
            [&] {
                m_process.waitForReadyRead(100);
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("locked");
            },
            10000);
    }
    ~ForeignDatabaseLock() { release(); }

    bool isHeld() const { return m_isHeld; }
    // The lock goes by itself after the seconds given, whatever the test is
    // waiting for meanwhile.
    void releaseAfter(int seconds)
    {
        m_process.write(".shell sleep " + QByteArray::number(seconds) + "\nROLLBACK;\n");
        m_process.waitForBytesWritten(10000);
    }
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("ROLLBACK;\n.quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_isHeld = false;
};

constexpr qint64 kFaultRoomId = 1;

// Alice and Bob share a room; a poisoned text makes its INSERT fail: one
// refused on its own (the statement alone fails), one that makes SQLite roll
// the whole transaction back.
class StorageFaultsEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->roomEngine()->createRoom(
            Room(kFaultRoomId, RoomType::Public, QStringLiteral("Faults"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kFaultRoomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, kFaultRoomId, UserToRoomRelationProperties())}));
    }

    void prepareDatabaseFile(const QString& path) override
    {
        sqlRowsOfFile(path, QStringLiteral(
                                "CREATE TRIGGER REFUSED_TEXT BEFORE INSERT ON TEXT_MESSAGE WHEN CAST(NEW.TEXT_MESSAGE_TEXT AS "
                                "TEXT) = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                "CREATE TRIGGER ROLLED_BACK_TEXT BEFORE INSERT ON TEXT_MESSAGE WHEN "
                                "CAST(NEW.TEXT_MESSAGE_TEXT AS TEXT) = 'rolled back' BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END;"));
    }

    static csp::CreateTextMessageRequest post(const QString& text)
    {
        return csp::CreateTextMessageRequest(csp::Request::nextRequestId(), kFaultRoomId, 0, TextMessageType::Regular,
                                             TextMarkupType::TextPlain, text, QByteArray());
    }

    // Posts the text and returns the new message's id, or -1 (with a failure).
    qint64 postAcknowledged(BinaryProtocolClient& client, const QString& text)
    {
        const auto response = client.exchange<csp::CreateTextMessageResponse>(post(text));
        EXPECT_FALSE(response.isNull()) << text.toStdString();
        if (response.isNull())
            return -1;
        EXPECT_EQ(response->error(), csp::ResponseError()) << text.toStdString();
        return response->createdTextMessageId();
    }

    // A message of the user in the room, stored before the server starts.
    static qint64 createMessage(Engine* engine, qint64 userId, const QString& text)
    {
        return engine->textMessageEngine()->createTextMessage(userId, kFaultRoomId, 0, TextMessageType::Regular,
                                                              TextMarkupType::TextPlain, text, TextMessageProperties());
    }

    // An attachment of the message in the state given, declaring the size
    // and SHA-1 of whole, with onDisk as its file; its id.
    qint64 addAttachment(Engine* engine, qint64 textMessageId, AttachmentState state, const QByteArray& whole,
                         const QByteArray& onDisk)
    {
        const qint64 id = engine->attachmentEngine()
                              ->createAttachmentForTextMessage(textMessageId, QStringLiteral("f.bin"), whole.size())
                              .attachmentId();
        engine->attachmentEngine()->createOrUpdateAttachments(
            {Attachment(id, textMessageId, kFaultRoomId, state, QStringLiteral("f.bin"), whole.size(),
                        QCryptographicHash::hash(whole, QCryptographicHash::Sha1), AttachmentProperties(), 1, 1)});
        const QString path =
            attachment_file_storage_impl::attachmentFilePathIn(storageDir() + QStringLiteral("/attachments"), id);
        QDir().mkpath(attachment_file_storage_impl::folderOfFilePath(path));
        FileUtil::writeAll(path, onDisk);
        return id;
    }

    // The stored text of every message, by id (after the server stopped).
    std::map<qint64, QString> storedTexts()
    {
        std::map<qint64, QString> texts;
        for (const QString& row : sqlRowsOfFile(databasePath(),
                                                QStringLiteral("SELECT TEXT_MESSAGE_ID, TEXT_MESSAGE_TEXT FROM TEXT_MESSAGE"))) {
            const qsizetype bar = row.indexOf(QLatin1Char('|'));
            texts[row.left(bar).toLongLong()] = row.mid(bar + 1);
        }
        return texts;
    }
};

// Every response to the client's requests up to the deadline; stops early
// when the server closes the connection or all are answered.
QList<BinaryProtocolClient::MessagePtr> responsesOrClose(BinaryProtocolClient& client, QList<qint32> requestIds,
                                                         int timeoutMs)
{
    QList<BinaryProtocolClient::MessagePtr> responses;
    QElapsedTimer clock;
    clock.start();
    while (!requestIds.isEmpty() && !client.isClosedByServer() && clock.elapsed() < timeoutMs) {
        const QList<BinaryProtocolClient::MessagePtr> taken = client.takeUntil(
            [&](const csp::NetworkMessage& message) {
                return message.isResponse()
                    && requestIds.contains(static_cast<const csp::Response&>(message).requestId());
            },
            500);
        if (taken.isEmpty())
            continue;
        responses.append(taken.last());
        requestIds.removeOne(taken.last().staticCast<csp::Response>()->requestId());
    }
    return responses;
}

} // namespace

// A write refused on its own is answered with an error; a write that makes
// SQLite roll the transaction back fails its whole pass: nothing of the pass
// is acknowledged (its connections are closed instead), no later message
// takes an id or a place that was acknowledged, and the server goes on.
TEST_F(StorageFaultsEndToEndTest, AFailedWriteIsAnsweredAndFailsItsPassAndTheServerGoesOn)
{
    std::map<qint64, QString> acknowledged;
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));

    const auto refused = alice->exchange<csp::CreateTextMessageResponse>(post(QStringLiteral("refused")), 15000);
    ASSERT_FALSE(refused.isNull()) << "a request whose write failed got no answer";
    EXPECT_EQ(refused->error().errorText(), QStringLiteral("The server could not store the request's changes."));
    const qint64 first = postAcknowledged(*alice, QStringLiteral("first"));
    acknowledged[first] = QStringLiteral("first");

    // Read together, the two requests share a pass; the second rolls it back.
    const csp::CreateTextMessageRequest good = post(QStringLiteral("good"));
    const csp::CreateTextMessageRequest rolledBack = post(QStringLiteral("rolled back"));
    alice->sendTogether({&good, &rolledBack});
    const QList<BinaryProtocolClient::MessagePtr> answers =
        responsesOrClose(*alice, {good.requestId(), rolledBack.requestId()}, 15000);
    EXPECT_TRUE(alice->isClosedByServer() || answers.size() == 2)
        << "neither answered nor closed: " << answers.size() << " answers";
    for (const BinaryProtocolClient::MessagePtr& answer : answers) {
        const auto& response = static_cast<const csp::CreateTextMessageResponse&>(*answer);
        EXPECT_NE(response.requestId(), rolledBack.requestId()) << "the rolled-back post was answered";
        if (response.requestId() == good.requestId() && response.error() == csp::ResponseError())
            acknowledged[response.createdTextMessageId()] = QStringLiteral("good");
    }

    // The server goes on: Bob posts (his connections were closed too when
    // they held an event of the failed pass), a new connection of Alice too.
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    acknowledged[postAcknowledged(*bob, QStringLiteral("after"))] = QStringLiteral("after");
    const std::unique_ptr<BinaryProtocolClient> aliceAgain = loggedInClient(QStringLiteral("alice"));
    acknowledged[postAcknowledged(*aliceAgain, QStringLiteral("again"))] = QStringLiteral("again");

    ASSERT_EQ(stopServer(), 0);
    const std::map<qint64, QString> stored = storedTexts();
    for (const auto& [id, text] : acknowledged) {
        const auto it = stored.find(id);
        EXPECT_TRUE(it != stored.end() && it->second == text)
            << "acknowledged message " << id << " \"" << text.toStdString() << "\" is "
            << (it == stored.end() ? std::string("missing") : "\"" + it->second.toStdString() + "\"");
    }
    for (const auto& [id, text] : stored)
        EXPECT_NE(text, QStringLiteral("rolled back"));
}

// Another process keeps the database locked: the server waits a bounded
// time, logs it, fails the pass, and keeps serving; once the lock is gone,
// writes go through again.
TEST_F(StorageFaultsEndToEndTest, ALockedDatabaseFailsPassesAfterABoundedWaitAndServingGoesOn)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    qint64 before = postAcknowledged(*alice, QStringLiteral("before"));
    {
        ForeignDatabaseLock lock(databasePath());
        ASSERT_TRUE(lock.isHeld());
        const csp::CreateTextMessageRequest whileLocked = post(QStringLiteral("while locked"));
        alice->send(whileLocked);
        const QList<BinaryProtocolClient::MessagePtr> answers = responsesOrClose(*alice, {whileLocked.requestId()}, 20000);
        EXPECT_TRUE(alice->isClosedByServer() || answers.size() == 1) << "the post neither failed nor was answered";
        for (const BinaryProtocolClient::MessagePtr& answer : answers)
            EXPECT_NE(answer.staticCast<csp::Response>()->error(), csp::ResponseError());
        EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("The database is locked by another process")));
        // Connections are still served meanwhile: the TLS handshake
        // completes and the protocol handshake gets an answer (an error
        // answer when it needed a read that the lock refused).
        BinaryProtocolClient newcomer(m_port);
        ASSERT_TRUE(newcomer.connectToServer(10000));
        const auto handshake = newcomer.exchange<csp::HandshakeResponse>(
            csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                                  HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()));
        EXPECT_FALSE(handshake.isNull());
    }
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const qint64 after = postAcknowledged(*bob, QStringLiteral("after"));

    ASSERT_EQ(stopServer(), 0);
    const std::map<qint64, QString> stored = storedTexts();
    EXPECT_EQ(stored.at(before), QStringLiteral("before"));
    EXPECT_EQ(stored.at(after), QStringLiteral("after"));
    for (const auto& [id, text] : stored)
        EXPECT_NE(text, QStringLiteral("while locked"));
}

// A lock that outlasts many passes: each pass fails on its own (the memory
// read afresh after the first one meets the lock too), connections and
// log-ins keep being answered, and the server lives on until the lock goes.
TEST_F(StorageFaultsEndToEndTest, ALockOutlastingManyPassesNeverEndsTheServer)
{
    std::vector<std::unique_ptr<BinaryProtocolClient>> posters;
    for (const char* name : {"alice", "bob"})
        posters.push_back(loggedInClient(QString::fromLatin1(name)));
    {
        ForeignDatabaseLock lock(databasePath());
        ASSERT_TRUE(lock.isHeld());
        for (const std::unique_ptr<BinaryProtocolClient>& poster : posters) {
            const csp::CreateTextMessageRequest whileLocked = post(QStringLiteral("while locked"));
            poster->send(whileLocked);
            const QList<BinaryProtocolClient::MessagePtr> answers =
                responsesOrClose(*poster, {whileLocked.requestId()}, 20000);
            EXPECT_TRUE(poster->isClosedByServer() || answers.size() == 1);
            // A log-in needs reads that the lock refuses: it is answered
            // (with an error) or its connection closed, never left hanging.
            BinaryProtocolClient newcomer(m_port);
            ASSERT_TRUE(newcomer.connectToServer(10000)) << "the server is gone";
            newcomer.send(csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                                                HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()));
            const csp::LoginRequest login(csp::Request::nextRequestId(), QStringLiteral("carol"),
                                          QStringLiteral("carol-password"), ClientType::LinuxDesktop, QString(), false);
            newcomer.send(login);
            const QList<BinaryProtocolClient::MessagePtr> loginAnswers =
                responsesOrClose(newcomer, {login.requestId()}, 20000);
            EXPECT_TRUE(newcomer.isClosedByServer() || loginAnswers.size() == 1)
                << "the log-in was neither answered nor its connection closed while the lock was held";
            ASSERT_EQ(m_server.process().state(), QProcess::Running) << "the server ended while the lock was held";
        }
    }
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const qint64 after = postAcknowledged(*bob, QStringLiteral("after"));

    ASSERT_EQ(stopServer(), 0);
    const std::map<qint64, QString> stored = storedTexts();
    EXPECT_EQ(stored.at(after), QStringLiteral("after"));
    EXPECT_EQ(m_server.output().count(QStringLiteral("terminate called")), 0);
}

namespace {

// One answer of the web API, read over TLS until its body is whole (the
// connection stays open) or the server closes it.
struct WebAnswer {
    int m_status = 0;
    QJsonObject m_json;
    QString errorText() const { return m_json.value(QStringLiteral("errorText")).toString(); }
};

WebAnswer webAnswer(quint16 port, const QByteArray& request)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(10000))
        return WebAnswer();
    socket.write(request);
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (!isWholeHttpAnswer(bytes) && clock.elapsed() < 60000 && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(1000);
        bytes += socket.readAll();
    }
    WebAnswer answer;
    if (bytes.startsWith("HTTP/1.1 "))
        answer.m_status = bytes.mid(9, 3).toInt();
    answer.m_json = QJsonDocument::fromJson(bytes.mid(bytes.indexOf("\r\n\r\n") + 4)).object();
    return answer;
}

} // namespace

// Web calls that meet the lock are answered as the binary road answers them
// (500 with the same text) and leave nothing behind; once the lock is gone
// the same calls are served.
TEST_F(StorageFaultsEndToEndTest, WebCallsMeetingALockedDatabaseAreAnsweredAndServedAfterIt)
{
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    const auto session = logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password"));
    ASSERT_FALSE(session.isNull());
    const QByteArray body = "{\"userName\":\"bob\",\"password\":\"bob-password\"}";
    const QByteArray webLogIn = "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const auto rooms = [](const QByteArray& userSessionId) -> QByteArray {
        return "GET /api/v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + userSessionId.toHex()
            + "\r\n\r\n";
    };
    {
        ForeignDatabaseLock lock(databasePath());
        ASSERT_TRUE(lock.isHeld());
        for (const QByteArray& request : {webLogIn, rooms(session->userSessionId())}) {
            const WebAnswer answer = webAnswer(m_port, request);
            EXPECT_EQ(answer.m_status, 500) << request.left(30).toStdString();
            EXPECT_EQ(answer.errorText(), QStringLiteral("The server could not store the request's changes."));
        }
    }
    // The failed pass may have closed Alice's binary connection, and her
    // session with it: the calls after the lock go through a new session.
    const WebAnswer loggedIn = webAnswer(m_port, webLogIn);
    EXPECT_EQ(loggedIn.m_status, 200);
    const QByteArray newSessionId =
        QByteArray::fromHex(loggedIn.m_json.value(QStringLiteral("userSessionId")).toString().toLatin1());
    EXPECT_EQ(webAnswer(m_port, rooms(newSessionId)).m_status, 200);
    ASSERT_EQ(stopServer(), 0);
}

// A lock that lasts: after the first full wait, passes that meet it fail
// after a brief look, so the server goes on serving: pings are answered
// promptly, each write is answered with its error (or, as binary answers wait
// for their commit, its connection closed) within a moment, web calls get
// their 500 at once; once the lock is gone writes go through again.
TEST_F(StorageFaultsEndToEndTest, ALastingLockHoldsNoClientBeyondTheFirstWait)
{
    constexpr qint64 kPrompt = 1500;
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    std::unique_ptr<BinaryProtocolClient> pinger = newClient();
    // A ping answered in a pass that a failing write shares (here the
    // cleanup of the posters' closed sessions) goes with that pass's
    // messages: its client reconnects, as any client of a failed pass does.
    const auto ping = [this, &pinger] {
        if (pinger->isClosedByServer()) {
            pinger = std::make_unique<BinaryProtocolClient>(m_port);
            if (!pinger->connectToServer(5000))
                return QSharedPointer<csp::PingResponse>();
        }
        return pinger->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 0), 20000);
    };
    const QByteArray body = "{\"userName\":\"bob\",\"password\":\"bob-password\"}";
    const QByteArray webLogIn = "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    {
        ForeignDatabaseLock lock(databasePath());
        ASSERT_TRUE(lock.isHeld());
        // The first write that meets the lock waits the full wait.
        const csp::CreateTextMessageRequest first = post(QStringLiteral("while locked"));
        alice->send(first);
        EXPECT_TRUE(responsesOrClose(*alice, {first.requestId()}, 20000).size() == 1 || alice->isClosedByServer());
        EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("The database is locked by another process")));

        // From then on the lock is known to last.
        QElapsedTimer clock;
        clock.start();
        const csp::CreateTextMessageRequest second = post(QStringLiteral("while locked"));
        bob->send(second);
        EXPECT_FALSE(ping().isNull());
        EXPECT_LT(clock.elapsed(), kPrompt) << "a ping waited for the lock";
        const QList<BinaryProtocolClient::MessagePtr> answers = responsesOrClose(*bob, {second.requestId()}, 20000);
        EXPECT_TRUE(answers.size() == 1 || bob->isClosedByServer());
        for (const BinaryProtocolClient::MessagePtr& answer : answers)
            EXPECT_NE(answer.staticCast<csp::Response>()->error(), csp::ResponseError());
        EXPECT_LT(clock.elapsed(), kPrompt) << "a write waited for the lock";
        clock.restart();
        const WebAnswer refused = webAnswer(m_port, webLogIn);
        EXPECT_EQ(refused.m_status, 500);
        EXPECT_EQ(refused.errorText(), QStringLiteral("The server could not store the request's changes."));
        EXPECT_LT(clock.elapsed(), kPrompt) << "a web call waited for the lock";
        for (int i = 0; i < 3; ++i) {
            clock.restart();
            bool isAnswered = !ping().isNull();
            if (!isAnswered && pinger->isClosedByServer())
                isAnswered = !ping().isNull();
            EXPECT_TRUE(isAnswered);
            EXPECT_LT(clock.elapsed(), kPrompt);
        }
    }
    const std::unique_ptr<BinaryProtocolClient> aliceAgain = loggedInClient(QStringLiteral("alice"));
    const qint64 after = postAcknowledged(*aliceAgain, QStringLiteral("after"));
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("The database is no longer locked by another process")));
    EXPECT_EQ(webAnswer(m_port, webLogIn).m_status, 200);

    ASSERT_EQ(stopServer(), 0);
    const std::map<qint64, QString> stored = storedTexts();
    EXPECT_EQ(stored.at(after), QStringLiteral("after"));
    for (const auto& [id, text] : stored)
        EXPECT_NE(text, QStringLiteral("while locked"));
}

// Sessions that end while another process locks the database fail their
// passes on the lock without ever writing: a client that only pings meanwhile
// is answered each time and keeps its connection.
TEST_F(StorageFaultsEndToEndTest, PassesFailedOnlyOnAForeignLockTakeNoOtherClientsAnswers)
{
    constexpr int kSessions = 12;
    std::vector<std::unique_ptr<BinaryProtocolClient>> aliceSessions;
    for (int i = 0; i < kSessions; ++i)
        aliceSessions.push_back(loggedInClient(QStringLiteral("alice")));
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    {
        ForeignDatabaseLock lock(databasePath());
        ASSERT_TRUE(lock.isHeld());
        for (int i = 0; i < kSessions; ++i) {
            aliceSessions[i].reset();
            const csp::PingRequest ping(csp::Request::nextRequestId(), 1, 0);
            carol->send(ping);
            const QList<BinaryProtocolClient::MessagePtr> answers = responsesOrClose(*carol, {ping.requestId()}, 20000);
            ASSERT_FALSE(carol->isClosedByServer()) << "carol's connection was closed at session end " << i;
            ASSERT_EQ(answers.size(), 1) << "carol's ping was not answered at session end " << i;
        }
    }
    ASSERT_EQ(stopServer(), 0);
}

namespace {

// Alice moderates the room, so she may clear its history.
class HistoryClearingEndToEndTest : public StorageFaultsEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        StorageFaultsEndToEndTest::prepareStorage(engine);
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        engine->userToRoomRelationEngine()->updateUserToRoomRelation(
            UserToRoomRelation(kAlice, kFaultRoomId, moderator));
    }
};

} // namespace

// A history clearing answered as done is done: the server is stopped (in
// order or by a kill) the moment the answer arrives, while another process
// locks the database, and its file holds none of the cleared messages then
// nor after the next start. A clearing that the lock refuses is answered
// with the storage failure and clears nothing.
TEST_F(HistoryClearingEndToEndTest, AClearingAnsweredAsDoneStaysDoneAcrossAStopOrAKill)
{
    struct Case {
        const char* label;
        // Gone by itself within the server's first wait for a lock (3 s);
        // 0: held until the server has stopped.
        int lockSeconds;
        bool isKill;
        bool isAnsweredAsDone;
    };
    const Case cases[] = {
        {"lock gone within the wait, stopped", 1, false, true},
        {"lock gone within the wait, killed", 1, true, true},
        {"lock outlasting the wait, stopped", 0, false, false},
        {"lock outlasting the wait, killed", 0, true, false},
    };
    const QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                QStringLiteral("--storage-dir"), storageDir()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<qint64> posted;
        {
            const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
            for (int i = 0; i < 5; ++i)
                posted.append(postAcknowledged(*alice, QStringLiteral("to be cleared %1").arg(i)));
            ForeignDatabaseLock lock(databasePath());
            ASSERT_TRUE(lock.isHeld());
            if (c.lockSeconds > 0)
                lock.releaseAfter(c.lockSeconds);
            const csp::ClearChatHistoryRequest clearing(csp::Request::nextRequestId(), kFaultRoomId,
                                                        TimeRange(0, QDateTime::currentMSecsSinceEpoch() + 1));
            alice->send(clearing);
            const QList<BinaryProtocolClient::MessagePtr> answers = responsesOrClose(*alice, {clearing.requestId()}, 30000);
            if (c.isKill)
                m_server.killHard();
            else
                EXPECT_EQ(m_server.terminate(), 0);
            ASSERT_TRUE(alice->isClosedByServer() || answers.size() == 1) << "the clearing got no answer";
            const bool isDone = answers.size() == 1 && answers.first().staticCast<csp::Response>()->error() == csp::ResponseError();
            EXPECT_EQ(isDone, c.isAnsweredAsDone);
            lock.release();

            const std::map<qint64, QString> stored = storedTexts();
            for (const qint64 id : posted)
                EXPECT_EQ(stored.count(id), isDone ? 0u : 1u) << "message " << id << " after the stop";
        }
        m_server.startUnder(serverCommandPrefix(), arguments + extraArguments());
        const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
        const auto listed = bob->exchange<csp::TextMessagesResponse>(
            csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>(posted)));
        ASSERT_FALSE(listed.isNull());
        EXPECT_EQ(listed->textMessages().textMessages().size(), c.isAnsweredAsDone ? 0 : posted.size())
            << "after the next start";
    }
}

namespace {

// A web post whose text is "fails at commit" passes its INSERT; the commit of
// its pass then fails on a deferred foreign key, as a full disk fails it.
class WebAcknowledgementEndToEndTest : public StorageFaultsEndToEndTest {
protected:
    void prepareDatabaseFile(const QString& path) override
    {
        StorageFaultsEndToEndTest::prepareDatabaseFile(path);
        sqlRowsOfFile(path, QStringLiteral(
                                "CREATE TABLE COMMIT_BREAKER (TEXT_MESSAGE_ID INTEGER REFERENCES "
                                "TEXT_MESSAGE(TEXT_MESSAGE_ID) DEFERRABLE INITIALLY DEFERRED);"
                                "CREATE TRIGGER FAILS_AT_COMMIT AFTER INSERT ON TEXT_MESSAGE WHEN "
                                "CAST(NEW.TEXT_MESSAGE_TEXT AS TEXT) = 'fails at commit' BEGIN "
                                "INSERT INTO COMMIT_BREAKER VALUES (-1); END;"));
    }

    // A web log-in's session id (hex); empty when refused.
    QByteArray webSessionId(const QString& userName)
    {
        const QByteArray body = "{\"userName\":\"" + userName.toUtf8() + "\",\"password\":\"" + userName.toUtf8()
            + "-password\"}";
        const WebAnswer answer =
            webAnswer(m_port, "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(answer.m_status, 200) << userName.toStdString();
        return answer.m_json.value(QStringLiteral("userSessionId")).toString().toLatin1();
    }

    static QByteArray webPost(const QByteArray& sessionIdHex, const QString& text)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("content"), text}}).toJson(QJsonDocument::Compact);
        return "POST /api/v1/rooms/" + QByteArray::number(kFaultRoomId)
            + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer "
            + sessionIdHex + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    bool isStored(const QString& text)
    {
        const std::map<qint64, QString> stored = storedTexts();
        return std::any_of(stored.begin(), stored.end(), [&](const auto& entry) { return entry.second == text; });
    }
};

// Messages 1 to 5 are stored, and the file's message counter lags them at 2,
// as in a file an older version converted.
class LaggingCounterEndToEndTest : public WebAcknowledgementEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        WebAcknowledgementEndToEndTest::prepareStorage(engine);
        for (qint64 id = 1; id <= 5; ++id) {
            engine->textMessageEngine()->createTextMessage(TextMessage(id, kAlice, kFaultRoomId, 0, TextMessageType::Regular,
                                                                       TextMarkupType::TextPlain,
                                                                       QStringLiteral("old %1").arg(id),
                                                                       TextMessageProperties(), 1, 1));
        }
    }

    void prepareDatabaseFile(const QString& path) override
    {
        WebAcknowledgementEndToEndTest::prepareDatabaseFile(path);
        sqlRowsOfFile(path, QStringLiteral("INSERT OR REPLACE INTO ID_COUNTER (ENTITY_TYPE, NEXT_ENTITY_ID) VALUES (3, 2)"));
    }
};

// The text frames of one event stream.
struct CommittedEventStream {
    CommittedEventStream(quint16 port, const QByteArray& sessionIdHex)
    {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_webSocket.setSslConfiguration(ssl);
        QObject::connect(&m_webSocket, &QWebSocket::textMessageReceived, [this](const QString& text) { m_texts.append(text); });
        QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/api/v1/events").arg(port)));
        request.setRawHeader("Cookie", "TalmexUserSessionId=" + sessionIdHex);
        m_webSocket.open(request);
    }
    bool hasText(const QString& part) const
    {
        return std::any_of(m_texts.begin(), m_texts.end(), [&](const QString& text) { return text.contains(part); });
    }

    QWebSocket m_webSocket;
    QStringList m_texts;
};

} // namespace

// A web write is answered only after its pass is committed: when the commit
// fails, the call is answered 500 with the binary road's text, and the event
// stream never tells of the rolled-back message; what was answered 200 is in
// the database file, read by another connection, as soon as the answer
// comes.
TEST_F(WebAcknowledgementEndToEndTest, AWebWriteIsAnsweredAfterItsCommitAnd500WhenTheCommitFails)
{
    const QByteArray alice = webSessionId(QStringLiteral("alice"));
    CommittedEventStream bobStream(m_port, webSessionId(QStringLiteral("bob")));
    ASSERT_TRUE(test_support::waitUntil([&] { return bobStream.m_webSocket.state() == QAbstractSocket::ConnectedState; }));

    const struct {
        const char* text;
        int status;
    } posts[] = {{"kept before", 200}, {"fails at commit", 500}, {"kept after", 200}};
    for (const auto& post : posts) {
        const QString text = QString::fromLatin1(post.text);
        const WebAnswer answer = webAnswer(m_port, webPost(alice, text));
        EXPECT_EQ(answer.m_status, post.status) << post.text;
        if (post.status == 200) {
            EXPECT_TRUE(isStored(text)) << post.text << " was answered before it was stored";
        } else {
            EXPECT_EQ(answer.errorText(), QStringLiteral("The server could not store the request's changes."));
        }
    }
    // The stream goes on in order: the later message comes, the rolled-back
    // one never came.
    EXPECT_TRUE(test_support::waitUntil([&] { return bobStream.hasText(QStringLiteral("kept after")); }));
    EXPECT_TRUE(bobStream.hasText(QStringLiteral("kept before")));
    EXPECT_FALSE(bobStream.hasText(QStringLiteral("fails at commit")));

    ASSERT_EQ(stopServer(), 0);
    EXPECT_TRUE(isStored(QStringLiteral("kept before")));
    EXPECT_TRUE(isStored(QStringLiteral("kept after")));
    EXPECT_FALSE(isStored(QStringLiteral("fails at commit")));
}

// While another process reads, the server's commit waits for it: the web
// post is not answered meanwhile; once the reader goes, the commit and then
// the answer follow, and the message is in the file.
TEST_F(WebAcknowledgementEndToEndTest, AWebWriteWaitingForItsCommitIsNotAnsweredYet)
{
    const QByteArray alice = webSessionId(QStringLiteral("alice"));
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(socket.waitForEncrypted(10000));
    QByteArray bytes;
    {
        ForeignDatabaseLock reader(databasePath(), "BEGIN; SELECT COUNT(*) FROM TEXT_MESSAGE;");
        ASSERT_TRUE(reader.isHeld());
        socket.write(webPost(alice, QStringLiteral("durable")));
        // Well within the server's wait for the lock.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 500) {
            socket.waitForReadyRead(50);
            bytes += socket.readAll();
        }
        EXPECT_TRUE(bytes.isEmpty()) << "answered while the commit could not happen: " << bytes.toStdString();
    }
    ASSERT_TRUE(test_support::waitUntil([&] {
        socket.waitForReadyRead(50);
        bytes += socket.readAll();
        return bytes.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200")) << bytes.toStdString();
    EXPECT_TRUE(isStored(QStringLiteral("durable")));
}

namespace {

// Ends of sessions under storage faults. Dave is an administrator; a
// deletion of a session snapshot fails at its commit, as a full disk fails
// it, while BREAK_SNAPSHOT_DELETIONS holds a row.
class SessionEndEndToEndTest : public WebAcknowledgementEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->userEngine()->createUser(User(kDave, QStringLiteral("dave"), User::hashPassword(QStringLiteral("dave-password")),
                                              UserStatus::Active, true, UserProperties(), 1, 1));
        StorageFaultsEndToEndTest::prepareStorage(engine);
    }

    void prepareDatabaseFile(const QString& path) override
    {
        WebAcknowledgementEndToEndTest::prepareDatabaseFile(path);
        sqlRowsOfFile(path, QStringLiteral(
                                "CREATE TABLE BREAK_SNAPSHOT_DELETIONS (X INTEGER);"
                                "CREATE TRIGGER SNAPSHOT_DELETION_FAILS_AT_COMMIT AFTER DELETE ON USER_SESSION_SNAPSHOT "
                                "WHEN EXISTS (SELECT 1 FROM BREAK_SNAPSHOT_DELETIONS) BEGIN "
                                "INSERT INTO COMMIT_BREAKER VALUES (-1); END;"));
    }

    void breakSnapshotDeletions(bool isBroken)
    {
        sqlRowsOfFile(databasePath(), isBroken ? QStringLiteral("INSERT INTO BREAK_SNAPSHOT_DELETIONS VALUES (1)")
                                               : QStringLiteral("DELETE FROM BREAK_SNAPSHOT_DELETIONS"));
    }

    // The status of a web call made with the session cookie.
    int statusWithCookie(const QByteArray& method, const QByteArray& path, const QByteArray& sessionIdHex)
    {
        return webAnswer(m_port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: TalmexUserSessionId="
                                     + sessionIdHex + "\r\nContent-Length: 0\r\n\r\n")
            .m_status;
    }
};

// An administrator's change of a user that ends the user's sessions, and
// the change that undoes it (none where it cannot be undone).
struct SessionEndingChange {
    const char* m_name;
    std::function<csp::Request*()> m_end;
    std::function<csp::Request*()> m_undo;
};

// The suspension and the rename of the user named name.
std::vector<SessionEndingChange> suspensionAndRename(qint64 userId, const QString& name)
{
    return {
        {"suspension",
         [userId] { return new csp::SetUserStatusRequest(csp::Request::nextRequestId(), userId, UserStatus::Suspended); },
         [userId] { return new csp::SetUserStatusRequest(csp::Request::nextRequestId(), userId, UserStatus::Active); }},
        {"rename",
         [userId, name] {
             return new csp::SetUserNameRequest(csp::Request::nextRequestId(), userId, name + QStringLiteral("renamed"));
         },
         [userId, name] { return new csp::SetUserNameRequest(csp::Request::nextRequestId(), userId, name); }},
    };
}

// An administrator's changes that end carol's sessions: her suspension, her
// rename and a reset of her password.
std::vector<SessionEndingChange> changesOfCarol()
{
    std::vector<SessionEndingChange> changes = suspensionAndRename(kCarol, QStringLiteral("carol"));
    // Last: her old password is too weak to be set again.
    changes.push_back({"password reset",
                       [] {
                           return new csp::SetUserPasswordRequest(csp::Request::nextRequestId(), kCarol, QString(),
                                                                  QStringLiteral("Another-Carol-Pass-42"));
                       },
                       nullptr});
    return changes;
}

// A session that can be ended and asked whether it is still live.
struct EndedSession {
    // Whether the end was answered as done.
    std::function<bool()> m_end;
    std::function<bool()> m_isLive;
};

} // namespace

// A session end answered as done stays done after a restart; one that
// cannot be stored (the database locked by another process, or the commit
// failing as on a full disk) is answered with an error and the session goes
// on, also after the restart. Each road that ends a session on request:
// a web log-out, a revocation of the web session from a binary client, and
// the log-out of an Android session that its device would resume.
TEST_F(SessionEndEndToEndTest, ASessionEndAnsweredAsDoneStaysDoneAcrossARestart)
{
    const auto webSession = [this]() -> EndedSession {
        const QByteArray cookie = webSessionId(QStringLiteral("carol"));
        return {[this, cookie] {
                    return statusWithCookie("POST", "/api/v1/logout", cookie) == 200;
                },
                [this, cookie] { return statusWithCookie("GET", "/api/v1/rooms", cookie) == 200; }};
    };
    const auto isResumed = [this](const QByteArray& userSessionId) {
        const std::unique_ptr<BinaryProtocolClient> device = newClient();
        const auto resumed = device->exchange<csp::InitConnectionResponse>(
            csp::InitConnectionRequest(csp::Request::nextRequestId(), userSessionId));
        return !resumed.isNull() && resumed->status() == csp::InitConnectionResponse::Success;
    };
    const struct {
        const char* m_name;
        std::function<EndedSession()> m_open;
    } roads[] = {
        {"web log-out", webSession},
        {"revocation of a web session",
         [&]() -> EndedSession {
             // Carol's laptop revokes her web session.
             const QByteArray cookie = webSessionId(QStringLiteral("carol"));
             std::shared_ptr<BinaryProtocolClient> laptop = loggedInClient(QStringLiteral("carol"));
             return {[laptop, cookie] {
                         const auto answer = laptop->exchange<csp::DeleteUserSessionResponse>(
                             csp::DeleteUserSessionRequest(csp::Request::nextRequestId(),
                                                           csp::userSessionIdHash(QByteArray::fromHex(cookie))));
                         return !answer.isNull() && answer->error() == csp::ResponseError();
                     },
                     [this, cookie] { return statusWithCookie("GET", "/api/v1/rooms", cookie) == 200; }};
         }},
        {"log-out of an Android session",
         [&]() -> EndedSession {
             std::shared_ptr<BinaryProtocolClient> phone = newClient();
             const auto session = phone->exchange<csp::LoginResponse>(
                 csp::LoginRequest(csp::Request::nextRequestId(), QStringLiteral("carol"), QStringLiteral("carol-password"),
                                   ClientType::Android, QStringLiteral("device-token"), false));
             EXPECT_FALSE(session.isNull());
             const QByteArray userSessionId = session ? session->userSessionId() : QByteArray();
             return {[phone] {
                         const auto answer = phone->exchange<csp::LogoutResponse>(
                             csp::LogoutRequest(csp::Request::nextRequestId()));
                         return !answer.isNull() && answer->error() == csp::ResponseError();
                     },
                     [isResumed, userSessionId] { return isResumed(userSessionId); }};
         }},
    };
    // Each case ends a session of its own and leaves the others be: one
    // restart after them all checks every one.
    std::vector<std::tuple<std::string, EndedSession, bool>> ended;
    for (const bool isLocked : {true, false}) {
        for (const auto& road : roads) {
            const std::string name =
                std::string(road.m_name) + (isLocked ? " with the database locked" : " failing at commit");
            SCOPED_TRACE(name);
            const EndedSession session = road.m_open();
            ASSERT_TRUE(session.m_isLive());
            bool isDone = false;
            if (isLocked) {
                ForeignDatabaseLock lock(databasePath());
                ASSERT_TRUE(lock.isHeld());
                isDone = session.m_end();
            } else {
                breakSnapshotDeletions(true);
                isDone = session.m_end();
                breakSnapshotDeletions(false);
            }
            EXPECT_EQ(session.m_isLive(), !isDone);
            ended.emplace_back(name, session, isDone);
        }
    }
    restartServer();
    newClient();
    for (const auto& [name, session, isDone] : ended) {
        SCOPED_TRACE(name);
        EXPECT_EQ(session.m_isLive(), !isDone) << (isDone ? "answered as done" : "answered with an error");
    }
}

// An administrator's change that ends carol's sessions (suspension, rename,
// password reset) stays done across a restart when it was answered as done;
// one that cannot be stored (the database locked, or the commit failing) is
// not answered as done and her web session goes on, also after the restart.
TEST_F(SessionEndEndToEndTest, AnAdministratorsEndOfASessionAnsweredAsDoneStaysDoneAcrossARestart)
{
    const std::vector<SessionEndingChange> changes = changesOfCarol();
    // Whether the administrator's request was answered without an error; a
    // connection closed without an answer is no answer as done, nor is a
    // request the server logs as failed.
    const auto isAnsweredAsDone = [this](BinaryProtocolClient* dave, const csp::Request& request) {
        const QString failure = QStringLiteral("Request %1 failed:").arg(request.type().name());
        const qsizetype failuresBefore = m_server.output().count(failure);
        dave->send(request);
        QList<BinaryProtocolClient::MessagePtr> taken;
        bool isFailed = false;
        test_support::waitUntil([&] {
            taken = dave->takeUntil(
                [&](const csp::NetworkMessage& message) {
                    return message.isResponse()
                        && static_cast<const csp::Response&>(message).requestId() == request.requestId();
                },
                50);
            isFailed = m_server.output().count(failure) > failuresBefore;
            return !taken.isEmpty() || isFailed || dave->isClosedByServer();
        });
        return !isFailed && !taken.isEmpty()
            && static_cast<const csp::Response&>(*taken.last()).error() == csp::ResponseError();
    };
    enum class Fault { None, Lock, FailingCommit };
    // A change answered as done ends every session of carol's, those of the
    // cases before it too: the cases that must leave her sessions live are
    // checked across a restart before those that end them.
    for (const std::vector<Fault>& faults :
         {std::vector<Fault>{Fault::Lock, Fault::FailingCommit}, std::vector<Fault>{Fault::None}}) {
        std::vector<std::tuple<std::string, QByteArray, bool>> ended;
        for (const Fault fault : faults) {
            for (const auto& change : changes) {
                const std::string name = std::string(change.m_name) + " with fault " + std::to_string(int(fault));
                SCOPED_TRACE(name);
                const QByteArray cookie = webSessionId(QStringLiteral("carol"));
                ASSERT_EQ(statusWithCookie("GET", "/api/v1/rooms", cookie), 200);
                const std::unique_ptr<csp::Request> end(change.m_end());
                const std::unique_ptr<BinaryProtocolClient> dave = loggedInClient(QStringLiteral("dave"));
                bool isDone = false;
                if (fault == Fault::Lock) {
                    ForeignDatabaseLock lock(databasePath());
                    ASSERT_TRUE(lock.isHeld());
                    isDone = isAnsweredAsDone(dave.get(), *end);
                } else {
                    breakSnapshotDeletions(fault == Fault::FailingCommit);
                    isDone = isAnsweredAsDone(dave.get(), *end);
                    breakSnapshotDeletions(false);
                }
                EXPECT_EQ(isDone, fault == Fault::None);
                EXPECT_EQ(statusWithCookie("GET", "/api/v1/rooms", cookie) == 200, !isDone);
                ended.emplace_back(name, cookie, isDone);
                // Undone before the restart, so that carol is Active at the
                // start: a snapshot left behind would bring the session back.
                if (isDone && change.m_undo) {
                    const std::unique_ptr<csp::Request> undo(change.m_undo());
                    ASSERT_TRUE(isAnsweredAsDone(loggedInClient(QStringLiteral("dave")).get(), *undo));
                }
            }
        }
        restartServer();
        newClient();
        for (const auto& [name, cookie, isDone] : ended) {
            SCOPED_TRACE(name);
            EXPECT_EQ(statusWithCookie("GET", "/api/v1/rooms", cookie) == 200, !isDone)
                << (isDone ? "answered as done" : "not answered as done");
        }
    }
}

// An administrator's change that another process's lock refuses is answered
// with its error (or its connection closed) while the lock still lasts: an
// answer that tells of a failure reports no write, so it waits for no later
// commit, which the lock would keep off.
TEST_F(SessionEndEndToEndTest, AChangeRefusedByALockIsAnsweredWhileTheLockLasts)
{
    for (const auto& change : changesOfCarol()) {
        SCOPED_TRACE(change.m_name);
        const std::unique_ptr<BinaryProtocolClient> dave = loggedInClient(QStringLiteral("dave"));
        const std::unique_ptr<csp::Request> end(change.m_end());
        ForeignDatabaseLock lock(databasePath());
        ASSERT_TRUE(lock.isHeld());
        dave->send(*end);
        const QList<BinaryProtocolClient::MessagePtr> answers = responsesOrClose(*dave, {end->requestId()}, 30000);
        ASSERT_TRUE(!answers.isEmpty() || dave->isClosedByServer()) << "neither an answer nor a close while locked";
        if (!answers.isEmpty())
            EXPECT_EQ(answers.last().staticCast<csp::Response>()->error().errorText(),
                      QStringLiteral("The server could not store the request's changes."));
    }
}

// From the answer to an administrator's change that ends a user's sessions,
// none of them hears of anything more: the event stream gets none of the
// messages posted after the answer and closes normally, the binary
// connection gets none of them either before it closes, and a call started
// after the answer rings none of them.
TEST_F(SessionEndEndToEndTest, AnEndedSessionHearsOfNothingAfterTheAnswer)
{
    const std::unique_ptr<BinaryProtocolClient> dave = loggedInClient(QStringLiteral("dave"));
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const auto errorOf = [&](const csp::Request& request) {
        dave->send(request);
        const auto taken = dave->takeUntil([&](const csp::NetworkMessage& message) {
            return message.isResponse() && static_cast<const csp::Response&>(message).requestId() == request.requestId();
        });
        return taken.isEmpty() ? QStringLiteral("no answer")
                               : static_cast<const csp::Response&>(*taken.last()).error().errorText();
    };
    const std::vector<SessionEndingChange> changes = suspensionAndRename(kBob, QStringLiteral("bob"));
    for (const auto& change : changes) {
        SCOPED_TRACE(change.m_name);
        const QString name = QString::fromLatin1(change.m_name);
        CommittedEventStream stream(m_port, webSessionId(QStringLiteral("bob")));
        ASSERT_TRUE(test_support::waitUntil([&] { return stream.m_webSocket.state() == QAbstractSocket::ConnectedState; }));
        const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
        postAcknowledged(*alice, QStringLiteral("before the ") + name);
        ASSERT_TRUE(test_support::waitUntil([&] { return stream.hasText(QStringLiteral("before the ") + name); }));
        ASSERT_FALSE(bob->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::TextMessageCreatedEvent)).isEmpty());

        const std::unique_ptr<csp::Request> end(change.m_end());
        ASSERT_EQ(errorOf(*end), QString());
        // A call started right after the answer rings none of them.
        const auto call = alice->exchange<csp::StartCallResponse>(csp::StartCallRequest(
            csp::Request::nextRequestId(), QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5), kFaultRoomId,
            kBob));
        ASSERT_FALSE(call.isNull());
        EXPECT_EQ(call->error().errorText(), QStringLiteral("No network connection to the callee"));
        // Posted for a good second after the answer, while the sessions'
        // connections may still be open.
        for (int i = 0; i < 12; ++i) {
            postAcknowledged(*alice, QStringLiteral("after the %1 %2").arg(name).arg(i));
            QThread::msleep(100);
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return stream.m_webSocket.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(stream.m_webSocket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        EXPECT_FALSE(stream.hasText(QStringLiteral("after the ")));
        EXPECT_TRUE(bob->waitForDisconnected());
        const auto isEvent = [](const csp::NetworkMessage& message) {
            return message.type() == csp::NetworkMessageType::TextMessageCreatedEvent
                || message.type() == csp::NetworkMessageType::IncomingCallEvent;
        };
        EXPECT_TRUE(bob->takeUntil(isEvent, 1).isEmpty());

        const std::unique_ptr<csp::Request> undo(change.m_undo());
        ASSERT_EQ(errorOf(*undo), QString());
    }
}

namespace {

// Uploads that a kill cut short, as the database and the attachments folder
// hold them at the next start.
class CutUploadsEndToEndTest : public StorageFaultsEndToEndTest {
protected:
    struct CutUpload {
        const char* what;
        AttachmentState state;
        int bytesOnDisk;
        AttachmentState expected;
    };

    static const QList<CutUpload>& cutUploads()
    {
        static const QList<CutUpload> uploads = {
            {"killed during its checksum check", AttachmentState::ChecksumVerificationOnServerSideInProgress, 3000,
             AttachmentState::ReadyForDownloadFromServerToClient},
            {"killed after its last chunk, before the commit", AttachmentState::UploadFromClientToServerInProgress,
             3000, AttachmentState::ReadyForDownloadFromServerToClient},
            {"killed half-way", AttachmentState::UploadFromClientToServerInProgress, 1000,
             AttachmentState::UploadFromClientToServerInProgress},
        };
        return uploads;
    }

    static QByteArray fileBytes() { return QByteArray(3000, 'f'); }

    void prepareStorage(Engine* engine) override
    {
        StorageFaultsEndToEndTest::prepareStorage(engine);
        const qint64 textMessageId = createMessage(engine, kAlice, QString());
        for (const CutUpload& upload : cutUploads()) {
            m_attachmentIds.append(addAttachment(engine, textMessageId, upload.state, fileBytes(),
                                                 fileBytes().left(upload.bytesOnDisk)));
        }
    }

    QList<qint64> m_attachmentIds;
};

} // namespace

// At start-up an upload left in its checksum check is checked again, and one
// whose file already holds the whole declared size is checked; a half-way
// upload waits for its client.
TEST_F(CutUploadsEndToEndTest, UploadsCutShortByAKillAreVerifiedAtStartUp)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    QList<AttachmentState> states;
    const bool settled = test_support::waitUntil(
        [&] {
            const auto listed = alice->exchange<csp::AttachmentsResponse>(
                csp::AttachmentsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_attachmentIds)));
            if (listed.isNull())
                return false;
            states.clear();
            for (qint64 id : m_attachmentIds) {
                AttachmentState state = AttachmentState::Initial;
                for (const Attachment& attachment : listed->attachments().attachments()) {
                    if (attachment.attachmentId() == id)
                        state = attachment.attachmentState();
                }
                states.append(state);
            }
            for (int i = 0; i < cutUploads().size(); ++i) {
                if (!(states.at(i) == cutUploads().at(i).expected))
                    return false;
            }
            return true;
        },
        20000);
    EXPECT_TRUE(settled);
    for (int i = 0; i < cutUploads().size() && i < states.size(); ++i)
        EXPECT_EQ(states.at(i).name(), cutUploads().at(i).expected.name()) << cutUploads().at(i).what;
}

namespace {

// Uploads in progress, their last chunk sent while another process holds
// the database: one with nothing stored yet (the whole file is one chunk),
// one with its first half stored.
class LockedUploadEndToEndTest : public StorageFaultsEndToEndTest {
protected:
    struct Upload {
        const char* what;
        int bytesStored;
    };

    static const QList<Upload>& uploads()
    {
        static const QList<Upload> list = {{"the whole file in one chunk", 0}, {"the last half", 100000}};
        return list;
    }

    static QByteArray fileBytes() { return QByteArray(200000, 'u'); }

    void prepareStorage(Engine* engine) override
    {
        StorageFaultsEndToEndTest::prepareStorage(engine);
        const qint64 textMessageId = createMessage(engine, kAlice, QString());
        for (const Upload& upload : uploads()) {
            m_attachmentIds.append(addAttachment(engine, textMessageId, AttachmentState::UploadFromClientToServerInProgress,
                                                 fileBytes(), fileBytes().left(upload.bytesStored)));
        }
    }

    // The attachment's last chunk: the rest of the file after what was stored.
    static csp::AppendAttachmentChunkRequest lastChunk(qint64 attachmentId, const Upload& upload)
    {
        return csp::AppendAttachmentChunkRequest(csp::Request::nextRequestId(), attachmentId, upload.bytesStored,
                                                 fileBytes().mid(upload.bytesStored));
    }

    qint64 storedFileSize(qint64 attachmentId) const
    {
        return QFileInfo(attachment_file_storage_impl::attachmentFilePathIn(storageDir() + QStringLiteral("/attachments"),
                                                                            attachmentId))
            .size();
    }

    QList<qint64> m_attachmentIds;
};

} // namespace

// A chunk the server could not store while the lock lasted is never answered
// Ok (its connection is closed, and the client sends it again once back);
// a chunk answered Ok is on disk, and a file made whole goes on to its
// verification once the lock is gone, without a restart.
TEST_F(LockedUploadEndToEndTest, AChunkTheLockKeptFromBeingStoredIsNeverAnsweredOk)
{
    for (int i = 0; i < uploads().size(); ++i) {
        const Upload& upload = uploads().at(i);
        const qint64 attachmentId = m_attachmentIds.at(i);
        SCOPED_TRACE(upload.what);
        std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
        bool isAnsweredOk = false;
        {
            ForeignDatabaseLock lock(databasePath());
            ASSERT_TRUE(lock.isHeld());
            const csp::AppendAttachmentChunkRequest chunk = lastChunk(attachmentId, upload);
            alice->send(chunk);
            const QList<BinaryProtocolClient::MessagePtr> answers = responsesOrClose(*alice, {chunk.requestId()}, 20000);
            EXPECT_TRUE(answers.size() == 1 || alice->isClosedByServer()) << "neither answered nor closed";
            for (const BinaryProtocolClient::MessagePtr& answer : answers) {
                isAnsweredOk = answer.staticCast<csp::AppendAttachmentChunkResponse>()->chunkError()
                    == AppendAttachmentChunkError::Ok;
            }
            if (isAnsweredOk) {
                EXPECT_EQ(storedFileSize(attachmentId), fileBytes().size()) << "answered Ok, not stored";
            }
        }
        if (!isAnsweredOk) {
            // The client resumes with the chunk it was not told is stored.
            alice = loggedInClient(QStringLiteral("alice"));
            const auto again = alice->exchange<csp::AppendAttachmentChunkResponse>(lastChunk(attachmentId, upload));
            ASSERT_FALSE(again.isNull());
            EXPECT_EQ(again->chunkError().name(), AppendAttachmentChunkError(AppendAttachmentChunkError::Ok).name());
        }
        const QString stateQuery =
            QStringLiteral("SELECT ATTACHMENT_STATE FROM ATTACHMENT WHERE ATTACHMENT_ID = %1").arg(attachmentId);
        const QString ready = QString::number(int(AttachmentState::ReadyForDownloadFromServerToClient));
        EXPECT_TRUE(test_support::waitUntil(
            [&] { return sqlRowsOfFile(databasePath(), stateQuery) == QStringList{ready}; }, 30000))
            << "in state " << sqlRowsOfFile(databasePath(), stateQuery).join(QLatin1Char(',')).toStdString();
    }
}

namespace {

// Work the server does on its own at start, with nobody to repeat it: an
// upload left in its checksum check is checked again, and a user left in
// deletion is deleted. Another process keeps the database from being
// written while the server starts.
class LockedAtStartEndToEndTest : public StorageFaultsEndToEndTest {
protected:
    static QByteArray fileBytes() { return QByteArray(3000, 'v'); }

    void prepareStorage(Engine* engine) override
    {
        StorageFaultsEndToEndTest::prepareStorage(engine);
        const qint64 textMessageId = createMessage(engine, kAlice, QString());
        // One left in its check, one whose last chunk was stored before the
        // check began.
        for (const AttachmentState state : {AttachmentState::ChecksumVerificationOnServerSideInProgress,
                                            AttachmentState::UploadFromClientToServerInProgress})
            m_attachmentIds.append(addAttachment(engine, textMessageId, state, fileBytes(), fileBytes()));

        // Bob, with a message in the room, was put into deletion by a run
        // that stopped before deleting him.
        createMessage(engine, kBob, QStringLiteral("from bob"));
        const User bob = engine->userEngine()->getUserByUserId(kBob);
        engine->userEngine()->updateUser(User(bob.userId(), bob.userName(), bob.passwordHash(),
                                              UserStatus::DeletionInProgress, bob.isAdmin(), bob.properties(), 1, 2));
    }

    void prepareDatabaseFile(const QString& path) override
    {
        StorageFaultsEndToEndTest::prepareDatabaseFile(path);
        // Reads go on, writes are refused.
        m_lock = std::make_unique<ForeignDatabaseLock>(path, "BEGIN IMMEDIATE;");
    }

    QList<qint64> m_attachmentIds;
    std::unique_ptr<ForeignDatabaseLock> m_lock;
};

} // namespace

// Both writes fail while the lock lasts and go through once it is gone,
// without a restart.
TEST_F(LockedAtStartEndToEndTest, WritesOfTheStartThatALockRefusedGoThroughOnceItIsGone)
{
    ASSERT_TRUE(m_lock->isHeld());
    ASSERT_TRUE(m_server.waitForOutput(QStringLiteral("A database statement failed"), 60000));
    // The checksum check of a small file ends at once: its verdict has met
    // the lock by now.
    QThread::msleep(1500);
    m_lock->release();

    for (const qint64 attachmentId : m_attachmentIds) {
        const QString stateQuery =
            QStringLiteral("SELECT ATTACHMENT_STATE FROM ATTACHMENT WHERE ATTACHMENT_ID = %1").arg(attachmentId);
        const QString ready = QString::number(int(AttachmentState::ReadyForDownloadFromServerToClient));
        EXPECT_TRUE(test_support::waitUntil(
            [&] { return sqlRowsOfFile(databasePath(), stateQuery) == QStringList{ready}; }, 60000))
            << "attachment " << attachmentId << " in state "
            << sqlRowsOfFile(databasePath(), stateQuery).join(QLatin1Char(',')).toStdString();
    }
    const QString bobQuery = QStringLiteral("SELECT (SELECT COUNT(*) FROM USER WHERE USER_ID = %1) + "
                                            "(SELECT COUNT(*) FROM TEXT_MESSAGE WHERE USER_ID = %1) + "
                                            "(SELECT COUNT(*) FROM USER_TO_ROOM_RELATION WHERE USER_ID = %1)")
                                 .arg(kBob);
    EXPECT_TRUE(test_support::waitUntil([&] { return sqlRowsOfFile(databasePath(), bobQuery) == QStringList{"0"}; },
                                        60000))
        << "Bob's rows left: " << sqlRowsOfFile(databasePath(), bobQuery).join(QLatin1Char(',')).toStdString();
}

namespace {

// The storage folder on a tmpfs of a few megabytes, which the load fills.
class DiskFullEndToEndTest : public StorageFaultsEndToEndTest {
protected:
    void SetUp() override
    {
        m_mountPoint = m_dir.filePath(QStringLiteral("small-disk"));
        QDir().mkpath(m_mountPoint);
        m_isMounted = QProcess::execute(QStringLiteral("mount"),
                                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                         QStringLiteral("size=3m"), QStringLiteral("tmpfs"), m_mountPoint})
            == 0;
        if (!m_isMounted)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here";
        m_server.setOutputFile(m_dir.filePath(QStringLiteral("server.log")));
        StorageFaultsEndToEndTest::SetUp();
    }

    void TearDown() override
    {
        if (!m_isMounted)
            return;
        StorageFaultsEndToEndTest::TearDown();
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }

    QString storageDir() const override { return m_mountPoint + QStringLiteral("/storage"); }

    QString m_mountPoint;
    bool m_isMounted = false;
};

// One client of the load: its connection (made anew when the server closes
// it), what was acknowledged to it, and its upload in progress.
struct LoadClient {
    QString userName;
    std::unique_ptr<BinaryProtocolClient> connection;
    QList<qint64> liveMessageIds; // acknowledged, not deleted, oldest first
    enum class UploadStep { None, Created, ChecksumSet } uploadStep = UploadStep::None;
    qint64 uploadAttachmentId = -1;
    qint64 uploadTextMessageId = -1;
    QByteArray uploadBytes;
};

struct LoadFigures {
    int requests = 0;
    int acknowledgedPosts = 0;
    int answeredWithError = 0;
    int closedConnections = 0;
    int acknowledgedDeletes = 0;
};

} // namespace

// Eight clients post, upload and delete while the disk fills. Whatever was
// acknowledged is stored as acknowledged (no message missing or holding
// another's text), and no file of an attachment that became ready is gone.
TEST_F(DiskFullEndToEndTest, AFillingDiskLosesNothingAcknowledged)
{
    constexpr int kRounds = 160;
    std::vector<LoadClient> clients(8);
    for (size_t i = 0; i < clients.size(); ++i) {
        clients[i].userName = i % 2 == 0 ? QStringLiteral("alice") : QStringLiteral("bob");
        clients[i].connection = loggedInClient(clients[i].userName);
    }
    std::map<qint64, QString> acknowledgedTexts; // live acknowledged messages
    std::map<qint64, QString> maybeDeletedTexts; // deletions sent but not acknowledged
    std::map<qint64, QByteArray> readyFiles;      // attachment id -> bytes
    std::map<qint64, qint64> readyFileMessage;    // attachment id -> its message
    // Every acknowledged attachment: its bytes and its message. A client may
    // already be on its next upload when another client hears that the last
    // one became ready.
    std::map<qint64, std::pair<QByteArray, qint64>> createdUploads;
    LoadFigures figures;
    QRandomGenerator random(29);
    // A new connection for a client whose connection the server closed. Its
    // handshake or log-in may share a pass that fails on the full disk, which
    // closes it in turn: the client then connects again, as real clients do.
    const auto reconnected = [this](const QString& userName) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto client = std::make_unique<BinaryProtocolClient>(m_port);
            if (!client->connectToServer(10000))
                continue;
            const auto handshake = client->exchange<csp::HandshakeResponse>(
                csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                                      HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()));
            if (handshake.isNull() || !(handshake->error() == csp::ResponseError()))
                continue;
            const auto session = logIn(*client, userName, userName + QStringLiteral("-password"));
            if (!session.isNull() && session->status() == LoginResponseStatus::Success)
                return client;
        }
        ADD_FAILURE() << userName.toStdString() << " could not connect and log in again in 20 attempts";
        return std::make_unique<BinaryProtocolClient>(m_port);
    };

    struct Pending {
        qint32 requestId = 0;
        enum class Kind { Post, Delete, Create, Checksum, Chunk } kind = Kind::Post;
        QString text;
        qint64 id = -1;
    };
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Pending> pending(clients.size());
        for (size_t i = 0; i < clients.size(); ++i) {
            LoadClient& client = clients[i];
            Pending& p = pending[i];
            const int op = (round + int(i)) % 4;
            if (op == 2 && client.liveMessageIds.size() > 2) {
                p.kind = Pending::Kind::Delete;
                p.id = client.liveMessageIds.first();
                const csp::DeleteTextMessageRequest request(csp::Request::nextRequestId(), p.id);
                p.requestId = request.requestId();
                client.connection->send(request);
            } else if (op == 3 && !client.liveMessageIds.isEmpty()) {
                using Step = LoadClient::UploadStep;
                if (client.uploadStep == Step::None) {
                    p.kind = Pending::Kind::Create;
                    client.uploadTextMessageId = client.liveMessageIds.last();
                    client.uploadBytes = QByteArray(48 * 1024, Qt::Uninitialized);
                    for (char& byte : client.uploadBytes)
                        byte = char(random.bounded(256));
                    const csp::CreateAttachmentRequest request(csp::Request::nextRequestId(), kFaultRoomId,
                                                               client.uploadTextMessageId, QStringLiteral("load.bin"),
                                                               client.uploadBytes.size());
                    p.requestId = request.requestId();
                    client.connection->send(request);
                } else if (client.uploadStep == Step::Created) {
                    p.kind = Pending::Kind::Checksum;
                    const csp::SetAttachmentFileChecksumRequest request(
                        csp::Request::nextRequestId(), client.uploadAttachmentId,
                        QCryptographicHash::hash(client.uploadBytes, QCryptographicHash::Sha1));
                    p.requestId = request.requestId();
                    client.connection->send(request);
                } else {
                    p.kind = Pending::Kind::Chunk;
                    const csp::AppendAttachmentChunkRequest request(csp::Request::nextRequestId(),
                                                                    client.uploadAttachmentId, 0, client.uploadBytes);
                    p.requestId = request.requestId();
                    client.connection->send(request);
                }
            } else {
                p.kind = Pending::Kind::Post;
                p.text = QStringLiteral("%1 round %2 client %3 ").arg(client.userName).arg(round).arg(i)
                    + QString(2000 + random.bounded(3000), QLatin1Char('a' + char(i)));
                const csp::CreateTextMessageRequest request = post(p.text);
                p.requestId = request.requestId();
                client.connection->send(request);
            }
            ++figures.requests;
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            LoadClient& client = clients[i];
            const Pending& p = pending[i];
            const QList<BinaryProtocolClient::MessagePtr> taken = client.connection->takeUntil(
                [&](const csp::NetworkMessage& message) {
                    // Requests refused before their handler (permissions) are
                    // answered with an error event.
                    return (message.isResponse()
                            && static_cast<const csp::Response&>(message).requestId() == p.requestId)
                        || message.type() == csp::NetworkMessageType::ServerErrorEvent;
                },
                20000);
            for (const BinaryProtocolClient::MessagePtr& message : taken) {
                if (message->type() != csp::NetworkMessageType::AttachmentUpdatedEvent)
                    continue;
                const Attachment& attachment = message.staticCast<csp::AttachmentUpdatedEvent>()->attachment();
                if (attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient) {
                    const auto upload = createdUploads.find(attachment.attachmentId());
                    EXPECT_NE(upload, createdUploads.end()) << "attachment " << attachment.attachmentId()
                                                            << " became ready without an acknowledged creation";
                    if (upload != createdUploads.end()) {
                        readyFiles[attachment.attachmentId()] = upload->second.first;
                        readyFileMessage[attachment.attachmentId()] = upload->second.second;
                    }
                }
            }
            const bool isAcknowledged = !taken.isEmpty()
                && taken.last()->type() != csp::NetworkMessageType::ServerErrorEvent
                && static_cast<const csp::Response&>(*taken.last()).error() == csp::ResponseError();
            if (p.kind == Pending::Kind::Delete && !isAcknowledged) {
                // Its pass may have been committed while the answer was lost
                // with the connection: the message may be gone or not.
                maybeDeletedTexts[p.id] = acknowledgedTexts[p.id];
                acknowledgedTexts.erase(p.id);
                client.liveMessageIds.removeOne(p.id);
            }
            if (taken.isEmpty()) {
                // Closed (its pass failed) or never answered: a new connection.
                EXPECT_TRUE(client.connection->isClosedByServer())
                    << "an open connection got no answer to request " << p.requestId << " of kind " << int(p.kind);
                ++figures.closedConnections;
                client.connection = reconnected(client.userName);
                client.uploadStep = LoadClient::UploadStep::None;
                continue;
            }
            if (taken.last()->type() == csp::NetworkMessageType::ServerErrorEvent) {
                ++figures.answeredWithError;
                std::cout << "server error event: "
                          << taken.last().staticCast<csp::ServerErrorEvent>()->explanation().left(200).toStdString()
                          << std::endl;
                client.uploadStep = LoadClient::UploadStep::None;
                continue;
            }
            const auto& response = static_cast<const csp::Response&>(*taken.last());
            if (!(response.error() == csp::ResponseError())) {
                ++figures.answeredWithError;
                client.uploadStep = LoadClient::UploadStep::None;
                continue;
            }
            switch (p.kind) {
            case Pending::Kind::Post: {
                const qint64 id = static_cast<const csp::CreateTextMessageResponse&>(response).createdTextMessageId();
                EXPECT_EQ(acknowledgedTexts.count(id), 0u) << "id " << id << " acknowledged twice";
                acknowledgedTexts[id] = p.text;
                client.liveMessageIds.append(id);
                ++figures.acknowledgedPosts;
                break;
            }
            case Pending::Kind::Delete:
                acknowledgedTexts.erase(p.id);
                client.liveMessageIds.removeOne(p.id);
                ++figures.acknowledgedDeletes;
                break;
            case Pending::Kind::Create: {
                const Attachment& created = static_cast<const csp::CreateAttachmentResponse&>(response).attachment();
                client.uploadAttachmentId = created.isNull() ? -1 : created.attachmentId();
                client.uploadStep = created.isNull() ? LoadClient::UploadStep::None : LoadClient::UploadStep::Created;
                if (!created.isNull())
                    createdUploads[created.attachmentId()] = {client.uploadBytes, client.uploadTextMessageId};
                break;
            }
            case Pending::Kind::Checksum:
                client.uploadStep = LoadClient::UploadStep::ChecksumSet;
                break;
            case Pending::Kind::Chunk:
                client.uploadStep = LoadClient::UploadStep::None;
                break;
            }
        }
    }
    // Checksum checks still running are stopped with the server: only files
    // heard of as ready are checked.
    ASSERT_EQ(stopServer(), 0);
    const std::map<qint64, QString> stored = storedTexts();
    int storedAsAcknowledged = 0;
    int missing = 0;
    int wrongText = 0;
    for (const auto& [id, text] : acknowledgedTexts) {
        const auto it = stored.find(id);
        if (it == stored.end()) {
            ++missing;
            std::cout << "missing acknowledged message " << id << ": " << text.left(40).toStdString() << std::endl;
        }
        else if (it->second != text)
            ++wrongText;
        else
            ++storedAsAcknowledged;
    }
    int maybeDeletedGone = 0;
    for (const auto& [id, text] : maybeDeletedTexts) {
        const auto it = stored.find(id);
        if (it == stored.end())
            ++maybeDeletedGone;
        else if (it->second != text)
            ++wrongText;
    }
    int readyFilesIntact = 0;
    int readyFilesChecked = 0;
    for (const auto& [attachmentId, bytes] : readyFiles) {
        if (!stored.count(readyFileMessage[attachmentId]))
            continue; // its message was deleted, and the file with it
        ++readyFilesChecked;
        QByteArray onDisk;
        const QString path = attachment_file_storage_impl::attachmentFilePathIn(
            storageDir() + QStringLiteral("/attachments"), attachmentId);
        if (FileUtil::readAll(path, &onDisk) && onDisk == bytes)
            ++readyFilesIntact;
    }
    const bool diskFilled = m_server.output().contains(QStringLiteral("the writes of this pass are rolled back"));
    std::cout << "disk-full run: requests " << figures.requests << ", posts acknowledged "
              << figures.acknowledgedPosts << ", deletes acknowledged " << figures.acknowledgedDeletes
              << ", answered with an error " << figures.answeredWithError << ", connections closed "
              << figures.closedConnections << "; live acknowledged messages " << acknowledgedTexts.size()
              << ", stored as acknowledged " << storedAsAcknowledged << ", lost " << missing
              << ", holding another text " << wrongText << "; deletions unacknowledged " << maybeDeletedTexts.size()
              << " (done " << maybeDeletedGone << ")" << "; ready files " << readyFilesChecked << ", intact "
              << readyFilesIntact << "; disk filled: " << (diskFilled ? "yes" : "no") << std::endl;
    EXPECT_TRUE(diskFilled) << "the load never filled the disk";
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(wrongText, 0);
    EXPECT_EQ(readyFilesIntact, readyFilesChecked);
}

// A counter that lags the rows its table holds is set past them at the
// start: every post, binary or web, gets an id of its own and is stored, and
// the older messages stay as they were.
TEST_F(LaggingCounterEndToEndTest, PostsAfterACounterThatLaggedItsRowsAreStoredUnderIdsOfTheirOwn)
{
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral(
        "The id counter of the table TEXT_MESSAGE stood at 2, not past its largest id 5: it now stands at 6")))
        << m_server.output().toStdString();
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    QList<qint64> ids;
    for (const QString& text : {QStringLiteral("binary 1"), QStringLiteral("binary 2")}) {
        const auto created = alice->exchange<csp::CreateTextMessageResponse>(post(text));
        ASSERT_TRUE(created);
        EXPECT_EQ(created->error(), csp::ResponseError());
        ids.append(created->createdTextMessageId());
    }
    const QByteArray session = webSessionId(QStringLiteral("alice"));
    for (const QString& text : {QStringLiteral("web 1"), QStringLiteral("web 2")})
        EXPECT_EQ(webAnswer(m_port, webPost(session, text)).m_status, 200) << text.toStdString();

    const std::map<qint64, QString> stored = storedTexts();
    EXPECT_EQ(ids, (QList<qint64>{6, 7}));
    for (qint64 id = 1; id <= 5; ++id)
        EXPECT_EQ(stored.at(id), QStringLiteral("old %1").arg(id));
    for (const QString& text : {QStringLiteral("binary 1"), QStringLiteral("binary 2"), QStringLiteral("web 1"),
                                QStringLiteral("web 2")})
        EXPECT_TRUE(isStored(text)) << text.toStdString();
    EXPECT_EQ(stored.size(), 9u);
}

namespace {

// Message 5 of the lagging file sits at the very top of the id range, and
// the message counter stands where the test case puts it.
class TopIdEndToEndTest : public LaggingCounterEndToEndTest, public ::testing::WithParamInterface<const char*> {
protected:
    void prepareDatabaseFile(const QString& path) override
    {
        LaggingCounterEndToEndTest::prepareDatabaseFile(path);
        sqlRowsOfFile(path, QStringLiteral("UPDATE TEXT_MESSAGE SET TEXT_MESSAGE_ID = 9223372036854775807 "
                                           "WHERE TEXT_MESSAGE_ID = 5;"
                                           "UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3")
                                .arg(QLatin1String(GetParam())));
    }
};

} // namespace

// A row at the top id cannot be passed: the start goes on, each post is
// stored under an id of its own or answered with an error, and no row is
// touched.
TEST_P(TopIdEndToEndTest, ARowAtTheTopIdLeavesTheStartAndThePostsSound)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const QByteArray session = webSessionId(QStringLiteral("alice"));
    const bool isCounterAtTheTop = QByteArray(GetParam()) == "9223372036854775807";
    for (int i = 0; i < 2; ++i) {
        const QString binaryText = QStringLiteral("binary %1").arg(i);
        const auto created = alice->exchange<csp::CreateTextMessageResponse>(post(binaryText));
        ASSERT_TRUE(created) << m_server.output().toStdString();
        EXPECT_EQ(created->error() == csp::ResponseError(), !isCounterAtTheTop) << created->error().toString().toStdString();
        EXPECT_EQ(isStored(binaryText), !isCounterAtTheTop);
        const QString webText = QStringLiteral("web %1").arg(i);
        EXPECT_EQ(webAnswer(m_port, webPost(session, webText)).m_status == 200, !isCounterAtTheTop);
        EXPECT_EQ(isStored(webText), !isCounterAtTheTop);
    }
    const std::map<qint64, QString> stored = storedTexts();
    for (qint64 id = 1; id <= 4; ++id)
        EXPECT_EQ(stored.at(id), QStringLiteral("old %1").arg(id));
    EXPECT_EQ(stored.at(std::numeric_limits<qint64>::max()), QStringLiteral("old 5"));
    EXPECT_EQ(stored.size(), isCounterAtTheTop ? 5u : 9u);
}

INSTANTIATE_TEST_SUITE_P(Counters, TopIdEndToEndTest, ::testing::Values("2", "9223372036854775807"));

} // namespace talmex_server_app_test
