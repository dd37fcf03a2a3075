// share-files on the real server binary, stopped or killed while a share into
// many rooms is under way: the share is in every room or in none, and it is
// in every room whenever it was answered 200. The folder of the web uploads'
// part files lies below the storage folder and starts empty.
#include "EndToEndFixture.h"

#include "engine/RoomEngine.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace talmex_server_app_test {

namespace {

constexpr int kShareRooms = 200;
// Event streams of the sharer, in one session.
constexpr int kManyStreams = 30;

// The number of messages of the text in the database file, read by a
// connection of this process while the server may be writing.
int storedMessageCount(const QString& databasePath, const QString& text)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM TEXT_MESSAGE WHERE CAST(TEXT_MESSAGE_TEXT AS TEXT) = ?", -1,
                               &statement, nullptr)
            == SQLITE_OK) {
            const QByteArray utf8 = text.toUtf8();
            sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

class ShareFilesEndToEndTest : public MessengerEndToEndTest {
protected:
    void SetUp() override
    {
        // Left by an upload that a crash cut short.
        QDir().mkpath(uploadFolder());
        QFile stale(uploadFolder() + QStringLiteral("/part.left"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(4096, 'p'));
        stale.close();
        MessengerEndToEndTest::SetUp();
        m_file = m_dir.filePath(QStringLiteral("shared.bin"));
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(256 * 1024, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        file.write(bytes);
        m_sha1Hex = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    }

    void prepareStorage(Engine* engine) override
    {
        for (qint64 roomId = 1; roomId <= kShareRooms; ++roomId) {
            engine->roomEngine()->createRoom(
                Room(roomId, RoomType::Public, QStringLiteral("Room %1").arg(roomId), RoomProperties(), 1, 1),
                UserToRoomRelationSet({UserToRoomRelation(kAlice, roomId, UserToRoomRelationProperties())}));
        }
    }

    QString uploadFolder() const { return storageDir() + QStringLiteral("/upload_parts"); }

    // Alice's web session cookie from a JSON log-in.
    QByteArray webSessionCookie()
    {
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForEncrypted(10000))
            return QByteArray();
        const QByteArray body = "{\"userName\":\"alice\",\"password\":\"alice-password\"}";
        socket.write("POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        while (!isWholeHttpAnswer(answer) && socket.waitForReadyRead(30000))
            answer += socket.readAll();
        const QJsonObject session = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        return "TalmexUserSessionId=" + session.value(QStringLiteral("userSessionId")).toString().toLatin1();
    }

    // Alice's share of the file into every room, under way.
    void startShare(QProcess& curl, const QString& text)
    {
        QString query;
        for (int roomId = 1; roomId <= kShareRooms; ++roomId)
            query += (roomId == 1 ? QStringLiteral("?roomId=") : QStringLiteral("&roomId=")) + QString::number(roomId);
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), QStringLiteral("-u"), QStringLiteral("alice:alice-password"),
                    QStringLiteral("-F"), QStringLiteral("message={\"content\":\"%1\"};type=application/json").arg(text),
                    QStringLiteral("-F"),
                    QStringLiteral("file=@%1;filename=shared.bin;headers=\"Content-SHA1: %2\"")
                        .arg(m_file, QString::fromLatin1(m_sha1Hex)),
                    QStringLiteral("https://127.0.0.1:%1/api/v1/share-files%2").arg(m_port).arg(query)});
        ASSERT_TRUE(curl.waitForStarted());
    }

    void startServerAgain()
    {
        // The output holds every run's lines.
        const QString listening = QStringLiteral("Successfully bound to 127.0.0.1:");
        const qsizetype runs = m_server.output().count(listening);
        m_server.start(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                   QStringLiteral("--storage-dir"), storageDir()});
        ASSERT_TRUE(test_support::waitUntil([&] { return m_server.output().count(listening) > runs; }, 120000));
    }

    QString m_file;
    QByteArray m_sha1Hex;
};

// The same server with at most four attachments per share.
class ShareFilesBoundEndToEndTest : public ShareFilesEndToEndTest {
protected:
    static constexpr int kMaxAttachments = 4;

    QStringList extraArguments() const override
    {
        return {QStringLiteral("--max-shared-attachments-per-call"), QString::number(kMaxAttachments)};
    }

    // Alice's share of the file, fileCount times, into rooms 1 to roomCount;
    // the status and the body.
    std::pair<int, QJsonObject> share(int roomCount, int fileCount, const QString& text)
    {
        QStringList args{QStringLiteral("-sk"), QStringLiteral("-o"), m_dir.filePath(QStringLiteral("answer.json")),
                         QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-u"),
                         QStringLiteral("alice:alice-password"), QStringLiteral("-F"),
                         QStringLiteral("message={\"content\":\"%1\"};type=application/json").arg(text)};
        for (int i = 0; i < fileCount; ++i) {
            args << QStringLiteral("-F")
                 << QStringLiteral("file=@%1;filename=shared.bin;headers=\"Content-SHA1: %2\"")
                        .arg(m_file, QString::fromLatin1(m_sha1Hex));
        }
        QString query;
        for (int roomId = 1; roomId <= roomCount; ++roomId)
            query += (roomId == 1 ? QStringLiteral("?roomId=") : QStringLiteral("&roomId=")) + QString::number(roomId);
        args << QStringLiteral("https://127.0.0.1:%1/api/v1/share-files%2").arg(m_port).arg(query);
        QProcess curl;
        curl.start(QStringLiteral("curl"), args);
        EXPECT_TRUE(curl.waitForFinished(60000));
        QFile body(m_dir.filePath(QStringLiteral("answer.json")));
        EXPECT_TRUE(body.open(QIODevice::ReadOnly));
        return {curl.readAllStandardOutput().toInt(), QJsonDocument::fromJson(body.readAll()).object()};
    }
};

} // namespace

// A share whose rooms times files exceed the bound is refused before
// anything is posted; one at the bound is posted whole.
TEST_F(ShareFilesBoundEndToEndTest, ShareOfMoreAttachmentsThanTheBoundPostsNothing)
{
    struct Case {
        int rooms;
        int files;
        int status;
    };
    const QList<Case> cases = {{2, 2, 200}, {1, 5, 400}, {5, 1, 400}, {3, 2, 400}};
    for (const Case& c : cases) {
        const QString text = QStringLiteral("%1 rooms, %2 files").arg(c.rooms).arg(c.files);
        const auto [status, body] = share(c.rooms, c.files, text);
        EXPECT_EQ(status, c.status) << text.toStdString();
        if (c.status == 200) {
            EXPECT_EQ(storedMessageCount(databasePath(), text), c.rooms) << text.toStdString();
            continue;
        }
        EXPECT_EQ(body.value(QStringLiteral("errorText")).toString(),
                  QStringLiteral("share-files refused: the call makes %1 attachments (rooms times files); at most "
                                 "%2 are allowed.")
                      .arg(c.rooms * c.files)
                      .arg(kMaxAttachments))
            << text.toStdString();
        EXPECT_EQ(storedMessageCount(databasePath(), text), 0) << text.toStdString();
    }
}

// The server is stopped (SIGTERM) or killed (SIGKILL) as soon as the share
// shows in the database: it is then in all rooms, and answered 200 when the
// stop was orderly; never in some rooms only. A stale part file is gone at
// start.
TEST_F(ShareFilesEndToEndTest, AShareEndedByAStopOrACrashIsInEveryRoomOrInNone)
{
    EXPECT_FALSE(QFileInfo::exists(uploadFolder() + QStringLiteral("/part.left")));
    EXPECT_TRUE(QFileInfo(uploadFolder()).isDir());

    struct Ending {
        const char* what;
        bool isOrderly;
    };
    const QList<Ending> endings = {{"stopped (SIGTERM)", true}, {"killed (SIGKILL)", false}};
    for (const Ending& ending : endings) {
        const QString text = QStringLiteral("share ended by %1").arg(QString::fromLatin1(ending.what));
        QProcess curl;
        startShare(curl, text);
        int seen = 0;
        const bool shows = test_support::waitUntil(
            [&] {
                seen = storedMessageCount(databasePath(), text);
                return seen > 0 || curl.state() == QProcess::NotRunning;
            },
            60000);
        EXPECT_TRUE(shows) << ending.what;
        if (ending.isOrderly) {
            EXPECT_EQ(m_server.terminate(), 0) << ending.what;
        } else {
            m_server.killHard();
        }
        ASSERT_TRUE(curl.state() == QProcess::NotRunning || curl.waitForFinished(30000)) << ending.what;
        const int status = curl.readAllStandardOutput().toInt();
        const int stored = storedMessageCount(databasePath(), text);
        EXPECT_TRUE(stored == 0 || stored == kShareRooms)
            << ending.what << ": in " << stored << " of " << kShareRooms << " rooms (seen " << seen << ")";
        if (status == 200) {
            EXPECT_EQ(stored, kShareRooms) << ending.what;
        }
        if (ending.isOrderly) {
            EXPECT_TRUE(stored == 0 || status == 200) << ending.what << ": stored but answered " << status;
        }
        startServerAgain();
        // What the stop left is what the next start serves.
        EXPECT_EQ(storedMessageCount(databasePath(), text), stored) << ending.what;
        EXPECT_TRUE(QDir(uploadFolder()).isEmpty()) << ending.what;
    }
}

namespace {

// One event stream that reads and keeps no more than the count of a kind of
// notification in what comes (a browser tab that drops what it has shown).
class CountingEventStream {
public:
    CountingEventStream(quint16 port, const QByteArray& cookie, const QByteArray& counted)
        : m_counted(counted)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(&m_socket, &QSslSocket::encrypted, [this, port, cookie] {
            m_socket.write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                           + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                             "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nCookie: "
                           + cookie + "\r\n\r\n");
        });
        QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { take(m_socket.readAll()); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }

    bool isOpen() const { return m_isUpgraded && m_socket.state() == QAbstractSocket::ConnectedState; }
    int count() const { return m_count; }

private:
    void take(const QByteArray& bytes)
    {
        // The tail of the last read may hold the start of a counted text.
        QByteArray seen = m_tail + bytes;
        if (!m_isUpgraded && seen.startsWith("HTTP/1.1 101"))
            m_isUpgraded = true;
        m_count += int(seen.count(m_counted));
        const qsizetype keep = std::min<qsizetype>(seen.size(), m_counted.size() - 1);
        m_tail = seen.right(keep);
        // A text that ended in the tail was counted already.
        if (m_tail.contains(m_counted))
            m_tail.clear();
    }

    QSslSocket m_socket;
    const QByteArray m_counted;
    QByteArray m_tail;
    bool m_isUpgraded = false;
    int m_count = 0;
};

} // namespace

// Alice shares a file into her 200 rooms while many of her own event streams
// are open: every stream hears of every shared message once it is ready, and
// once only. The notifications of one change are built once for the user and
// the same frames go to each of the user's streams; what that spares the
// server's main thread is measured by bench/one_call.
TEST_F(ShareFilesEndToEndTest, EachOfTheSharersStreamsHearsOfEveryShareOnce)
{
    const QByteArray cookie = webSessionCookie();
    ASSERT_FALSE(cookie.endsWith('=')) << m_server.output().right(5000).toStdString();
    std::vector<std::unique_ptr<CountingEventStream>> streams;
    for (int i = 0; i < kManyStreams; ++i)
        streams.push_back(std::make_unique<CountingEventStream>(m_port, cookie, "\"TextMessagesUpdated\""));
    ASSERT_TRUE(test_support::waitUntil([&] {
        return std::all_of(streams.begin(), streams.end(), [](const auto& stream) { return stream->isOpen(); });
    }, 120000));
    QProcess curl;
    startShare(curl, QStringLiteral("shared beside many streams"));
    ASSERT_TRUE(curl.waitForFinished(120000));
    ASSERT_EQ(curl.readAllStandardOutput().toInt(), 200);
    // The ready attachment of each room's message, once per stream.
    EXPECT_TRUE(test_support::waitUntil([&] {
        return std::all_of(streams.begin(), streams.end(),
                           [](const auto& stream) { return stream->count() >= kShareRooms; });
    }, 120000));
    // Nothing more comes behind them.
    test_support::waitUntil([] { return false; }, 1000);
    for (const auto& stream : streams) {
        EXPECT_TRUE(stream->isOpen());
        EXPECT_EQ(stream->count(), kShareRooms);
    }
}

} // namespace talmex_server_app_test
