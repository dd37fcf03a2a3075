// POST share-files driven by curl (a real multipart client) against the real
// server core over TLS: the message and its verified files, downloads of
// what was shared, and the refusals, none of which leaves a file behind.
#include "TalmexServer.h"
#include "TestUtil.h"
#include "WebInterfaceFixture.h"
#include "WebSocketTestClient.h"
#include "attachment/AttachmentSet.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "impl/HttpRequestProcessorImpl.h"
#include "impl/websockets/WebSocketConnection.h"
#include "impl/websockets/WebSocketServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

struct CurlAnswer {
    int m_status = 0;
    QJsonObject m_json;
};

class WebShareFilesTest : public WebInterfaceFixture {
protected:
    void SetUp() override
    {
        // The multipart reader's part files land here, where the test can
        // see that none stays.
        m_oldTmpDir = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_partDir.path().toLocal8Bit());
        WebInterfaceFixture::SetUp();
        m_file = m_work.filePath(QStringLiteral("report.txt"));
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kFileData);
    }

    void TearDown() override
    {
        WebInterfaceFixture::TearDown();
        qputenv("TMPDIR", m_oldTmpDir);
    }

    // curl's multipart POST with the arguments given after the defaults.
    CurlAnswer share(const QByteArray& query, const QStringList& formArgs, const QString& credentials = QString())
    {
        QStringList args{QStringLiteral("-sk"), QStringLiteral("-o"), m_work.filePath(QStringLiteral("answer.json")),
                         QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-u"),
                         credentials.isEmpty() ? QStringLiteral("user3:") + QString::fromLatin1(test_db::kPassword)
                                               : credentials};
        args += formArgs;
        args += QStringLiteral("https://127.0.0.1:%1/api/v1/share-files%2").arg(m_port).arg(QString::fromLatin1(query));
        QProcess curl;
        curl.start(QStringLiteral("curl"), args);
        EXPECT_TRUE(test_support::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 30000));
        CurlAnswer answer;
        answer.m_status = curl.readAllStandardOutput().toInt();
        QFile body(m_work.filePath(QStringLiteral("answer.json")));
        if (body.open(QIODevice::ReadOnly))
            answer.m_json = QJsonDocument::fromJson(body.readAll()).object();
        passEventLoop();
        return answer;
    }

    QString messagePart(const QString& text = QStringLiteral("shared")) const
    {
        return QStringLiteral("message={\"content\":\"%1\"};type=application/json").arg(text);
    }

    QString filePart(const QByteArray& sha1Hex) const
    {
        return QStringLiteral("file=@%1;filename=report.txt;headers=\"Content-SHA1: %2\"")
            .arg(m_file, QString::fromLatin1(sha1Hex));
    }

    // An empty file of the work folder; its path.
    QString makeEmptyFile() const
    {
        const QString path = m_work.filePath(QStringLiteral("empty.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // A message part's JSON of one byte more than a JSON call's body may
    // hold, in a file of the work folder; its path.
    QString largeMessageFile() const
    {
        const QString path = m_work.filePath(QStringLiteral("large.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        constexpr qsizetype kLength = 4 * 1024 * 1024 + 1;
        file.write(R"({"content":")" + QByteArray(kLength - 14, 'a') + R"("})");
        return path;
    }

    QStringList form(const QStringList& parts) const
    {
        QStringList args;
        for (const QString& part : parts)
            args << QStringLiteral("-F") << part;
        return args;
    }

    // Part files named in the folder or open without a name (Linux makes
    // temporary files unnamed until someone asks for the name), seen through
    // this process's descriptors. The fixture's own folders live there too.
    int partFileCount() const
    {
        int count = int(QDir(m_partDir.path()).entryList(QDir::Files | QDir::Hidden).size());
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
            const QString target = fd.symLinkTarget();
            // Only the folder's own files: the fixture's database lies deeper.
            if (QFileInfo(target).path() == m_partDir.path())
                ++count;
        }
        return count;
    }

    // The part files go with the exchange, once the server has seen curl
    // close the connection.
    bool noPartFileLeft() const
    {
        return test_support::waitUntil([this] { return partFileCount() == 0; }, 10000);
    }

    // The room's message of the text; empty when there is none.
    QJsonObject messageWithText(qint64 roomId, const QString& text)
    {
        for (const QJsonValue& message : roomMessages(roomId)) {
            if (message.toObject().value(QStringLiteral("text")).toString() == text)
                return message.toObject();
        }
        return QJsonObject();
    }

    static constexpr char kFileData[] = "shared file content, sixty bytes or so, for ranges";

    QByteArray m_oldTmpDir;
    QTemporaryDir m_partDir;
    QTemporaryDir m_work;
    QString m_file;
};

QByteArray sha1Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

} // namespace

TEST_F(WebShareFilesTest, SharedFileIsVerifiedStoredAndDownloadedIntoEveryRoom)
{
    const QByteArray data(kFileData);
    const CurlAnswer answer = share("?roomId=10&roomId=11", form({messagePart(), filePart(sha1Hex(data))}));
    EXPECT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();
    EXPECT_EQ(answer.m_json.keys(), QStringList{QStringLiteral("httpStatusCode")});
    EXPECT_TRUE(noPartFileLeft());

    for (const qint64 roomId : {test_db::kPublicRoom, test_db::kPrivateRoom}) {
        const QJsonObject message = messageWithText(roomId, QStringLiteral("shared"));
        const QJsonArray attachments = message.value(QStringLiteral("attachments")).toArray();
        ASSERT_EQ(attachments.size(), 1) << roomId;
        const QByteArray attachmentId = QByteArray::number(attachments.at(0).toObject().value(QStringLiteral("attachmentId")).toInteger());
        WebTestClient* client = connectWebClient();
        const QByteArray member = basicHeaderOf(test_db::kMember);
        const WebTestAnswer whole = client->request("GET", "/api/v1/attachments/" + attachmentId + "/report.txt", {member});
        EXPECT_EQ(whole.m_status, 200);
        EXPECT_EQ(whole.m_body, data);
        const WebTestAnswer range =
            client->request("GET", "/api/v1/attachments/" + attachmentId + "/report.txt", {member, "Range: bytes=7-10"});
        EXPECT_EQ(range.m_status, 206);
        EXPECT_EQ(range.m_body, data.mid(7, 4));
    }
}

TEST_F(WebShareFilesTest, EmptyFileIsSharedAsAnEmptyAttachment)
{
    const QString emptyFile = makeEmptyFile();
    const QString emptyPart = QStringLiteral("file=@%1;filename=empty.txt;headers=\"Content-SHA1: %2\"")
                                  .arg(emptyFile, QString::fromLatin1(sha1Hex(QByteArray())));
    const CurlAnswer answer =
        share("?roomId=10&roomId=11", form({messagePart(QStringLiteral("with empty")), emptyPart, filePart(sha1Hex(kFileData))}));
    EXPECT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();
    EXPECT_TRUE(noPartFileLeft());

    for (const qint64 roomId : {test_db::kPublicRoom, test_db::kPrivateRoom}) {
        const QJsonArray attachments =
            messageWithText(roomId, QStringLiteral("with empty")).value(QStringLiteral("attachments")).toArray();
        ASSERT_EQ(attachments.size(), 2) << roomId;
        QMap<QString, QJsonObject> byName;
        for (const QJsonValue& attachment : attachments)
            byName.insert(attachment.toObject().value(QStringLiteral("fileName")).toString(), attachment.toObject());
        ASSERT_EQ(byName.keys(), (QStringList{QStringLiteral("empty.txt"), QStringLiteral("report.txt")})) << roomId;
        EXPECT_EQ(byName.value(QStringLiteral("empty.txt")).value(QStringLiteral("fileSize")).toInteger(), 0) << roomId;
        const QByteArray attachmentId =
            QByteArray::number(byName.value(QStringLiteral("empty.txt")).value(QStringLiteral("attachmentId")).toInteger());
        const WebTestAnswer download = connectWebClient()->request(
            "GET", "/api/v1/attachments/" + attachmentId + "/empty.txt", {basicHeaderOf(test_db::kMember)});
        EXPECT_EQ(download.m_status, 200) << roomId;
        EXPECT_EQ(download.m_body, QByteArray()) << roomId;
    }
}

TEST_F(WebShareFilesTest, RefusalFoundBeforePostingPostsNothingInAnyRoom)
{
    const QByteArray goodFile = sha1Hex(kFileData);
    QByteArray manyRooms = "?roomId=10";
    for (int roomId = 1000; roomId < 2000; ++roomId)
        manyRooms += "&roomId=" + QByteArray::number(roomId);
    const QString longName(1104, QLatin1Char('n'));
    struct RefusalCase {
        QByteArray m_query;
        QStringList m_parts;
        QString m_errorText;
    };
    const QList<RefusalCase> cases = {
        // The second file is not what its client declared.
        {"?roomId=10&roomId=11", {messagePart(QStringLiteral("refused")), filePart(goodFile), filePart(QByteArray(40, 'a'))},
         QStringLiteral("Attachment checksum mismatch")},
        {manyRooms, {messagePart(QStringLiteral("refused")), filePart(goodFile)},
         QStringLiteral("share-files refused: roomId holds 1001 entries; at most 1000 are allowed.")},
        {"?roomId=10&roomId=11",
         {messagePart(QStringLiteral("refused")),
          QStringLiteral("file=@%1;filename=%2;headers=\"Content-SHA1: %3\"").arg(m_file, longName, QString::fromLatin1(goodFile))},
         QStringLiteral("CreateAttachmentRequest refused: fileName holds 1104 characters; at most 1024 are allowed.")},
    };
    for (const RefusalCase& refusal : cases) {
        const CurlAnswer answer = share(refusal.m_query, form(refusal.m_parts));
        const std::string name = refusal.m_errorText.toStdString();
        EXPECT_EQ(answer.m_status, 400) << name;
        EXPECT_EQ(answer.m_json.value(QStringLiteral("errorText")).toString(), refusal.m_errorText) << name;
        EXPECT_TRUE(noPartFileLeft()) << name;
        for (const qint64 roomId : {test_db::kPublicRoom, test_db::kPrivateRoom})
            EXPECT_TRUE(messageWithText(roomId, QStringLiteral("refused")).isEmpty()) << name << " " << roomId;
    }
    EXPECT_TRUE(m_server->engine()->attachmentEngine()->getAttachmentIdsByAttachmentState(
                    AttachmentState::ChecksumVerificationOnServerSideMismatch).isEmpty());
}

TEST_F(WebShareFilesTest, RoomNamedThousandsOfTimesGetsTheMessageOnce)
{
    // A query of 27 KB, one room repeated: each room once, from the event
    // loop.
    QByteArray query = "?roomId=10";
    for (int i = 1; i < 3000; ++i)
        query += "&roomId=10";
    const CurlAnswer answer = share(query, form({messagePart(QStringLiteral("once")), filePart(sha1Hex(kFileData))}));
    EXPECT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();
    EXPECT_EQ(countMessagesWithText(test_db::kPublicRoom, QStringLiteral("once")), 1);
}

TEST_F(WebShareFilesTest, FileSharedIntoSeveralRoomsIsStoredOnce)
{
    const CurlAnswer answer =
        share("?roomId=10&roomId=11", form({messagePart(QStringLiteral("stored once")), filePart(sha1Hex(kFileData))}));
    ASSERT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();
    // The upload's part file may be one more name of it until the exchange
    // goes.
    EXPECT_TRUE(noPartFileLeft());
    QList<struct stat> stored;
    for (const qint64 roomId : {test_db::kPublicRoom, test_db::kPrivateRoom}) {
        const QJsonArray attachments =
            messageWithText(roomId, QStringLiteral("stored once")).value(QStringLiteral("attachments")).toArray();
        ASSERT_EQ(attachments.size(), 1) << roomId;
        const QString path = AttachmentFileStorage::instance(m_server)->filePath(
            attachments.at(0).toObject().value(QStringLiteral("attachmentId")).toInteger());
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << roomId;
        stored.append(status);
    }
    EXPECT_EQ(stored.at(0).st_ino, stored.at(1).st_ino);
    EXPECT_EQ(stored.at(0).st_dev, stored.at(1).st_dev);
    EXPECT_EQ(stored.at(0).st_nlink, 2u);
}

TEST_F(WebShareFilesTest, RefusalsOfTheRequestLeaveNoPartFile)
{
    const QString good = filePart(sha1Hex(kFileData));
    struct RefusalCase {
        QByteArray m_query;
        QStringList m_parts;
        int m_status;
        QString m_errorText;
        QString m_credentials;
    };
    const QList<RefusalCase> cases = {
        {"", {messagePart(), good}, 400, QStringLiteral("Room ID required"), {}},
        {"?roomId=x&rid=10", {messagePart(), good}, 400, QStringLiteral("Room ID required"), {}},
        {"?roomId=10", {good}, 400, QStringLiteral("Message part not found"), {}},
        {"?roomId=10", {QStringLiteral("message={\"content\":1};type=text/plain"), good}, 400,
         QStringLiteral("Message part not found"), {}},
        {"?roomId=10", {QStringLiteral("message={oops;type=application/json; charset=utf-8"), good}, 400,
         QStringLiteral("JSON Parse Error: "), {}},
        {"?roomId=10", {messagePart(), QStringLiteral("file=@%1;filename=report.txt").arg(m_file)}, 400,
         QStringLiteral("Attachment hash required"), {}},
        // An empty file is a file: it too must say what it holds.
        {"?roomId=10", {messagePart(), good, QStringLiteral("file=@%1;filename=empty.txt").arg(makeEmptyFile())}, 400,
         QStringLiteral("Attachment hash required"), {}},
        // The outsider may not post into the room; nobody into one that does not exist.
        {"?roomId=10", {messagePart(), good}, 404, QStringLiteral("No such room, or you may not do this with it"),
         QStringLiteral("user5:") + QString::fromLatin1(test_db::kPassword)},
        {"?roomId=999", {messagePart(), good}, 404, QStringLiteral("No such room, or you may not do this with it"), {}},
        // Refused before the body is read.
        {"?roomId=10", {messagePart(), good}, 401, QString(), QStringLiteral("user3:wrong")},
        // The message part is read into memory: no more of it than of a JSON call's body.
        {"?roomId=10", {QStringLiteral("message=<%1;type=application/json").arg(largeMessageFile()), good}, 413,
         QStringLiteral("The message part holds more than 4194304 bytes"), {}},
    };

    for (const RefusalCase& refusal : cases) {
        const CurlAnswer answer = share(refusal.m_query, form(refusal.m_parts), refusal.m_credentials);
        const std::string name = refusal.m_query.toStdString() + " " + refusal.m_parts.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(answer.m_status, refusal.m_status) << name;
        if (!refusal.m_errorText.isEmpty()) {
            EXPECT_TRUE(answer.m_json.value(QStringLiteral("errorText")).toString().startsWith(refusal.m_errorText)) << name;
        }
        EXPECT_TRUE(noPartFileLeft()) << name;
    }
    EXPECT_TRUE(messageWithText(test_db::kPublicRoom, QStringLiteral("shared")).isEmpty());
}

TEST_F(WebShareFilesTest, UploadCutOffInAPartLeavesNoPartFile)
{
    {
        WebTestClient* client = connectWebClient();
        const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
                                "Content-SHA1: 00\r\n\r\n"
            + QByteArray(20000, 'b');
        const WebTestAnswer answer = client->exchange(
            "POST /api/v1/share-files?roomId=10 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicHeaderOf(test_db::kMember)
                + "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 1000000\r\n\r\n" + body,
            1000);
        EXPECT_TRUE(answer.isNull());
        // The part file exists while the upload runs.
        EXPECT_TRUE(test_support::waitUntil([this] { return partFileCount() > 0; }, 5000));
        m_webClients.clear();
    }
    EXPECT_TRUE(noPartFileLeft());
    EXPECT_EQ(connectWebClient()->request("GET", "/api/v1/status", {basicHeaderOf(test_db::kMember)}).m_status, 200);
}

// The first room's copy deleted as soon as it shows (by its sender or a
// moderator of that room) takes nothing from the other rooms: the call posts
// into every room in one go and answers 200, and the later rooms' files stay.
TEST_F(WebShareFilesTest, FirstRoomsCopyDeletedAsSoonAsItShowsLeavesTheOtherRoomsWhole)
{
    Engine* engine = m_server->engine();
    AttachmentFileStorage* storage = AttachmentFileStorage::instance(m_server);
    bool isDeleted = false;
    QObject deleter;
    QObject::connect(engine, &Engine::engineEvent, &deleter, [&](const EngineEvent& event) {
        if (event.type() != EngineEvent::Type::AttachmentUpdated || isDeleted)
            return;
        const Attachment attachment = static_cast<const AttachmentUpdatedEngineEvent&>(event).attachment();
        if (attachment.roomId() != test_db::kPublicRoom
            || !(attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient))
            return;
        isDeleted = true;
        // Another client's request, on a later pass; its file goes at once, as
        // it does once that deletion is committed.
        QMetaObject::invokeMethod(
            &deleter,
            [=] {
                engine->textMessageEngine()->deleteTextMessage(attachment.textMessageId());
                storage->deleteFile(attachment.attachmentId());
            },
            Qt::QueuedConnection);
    });
    const QByteArray data(kFileData);
    const CurlAnswer answer =
        share("?roomId=10&roomId=11", form({messagePart(QStringLiteral("deleted in the first room")), filePart(sha1Hex(data))}));
    EXPECT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();
    EXPECT_TRUE(isDeleted);
    EXPECT_TRUE(noPartFileLeft());

    const QJsonArray attachments = messageWithText(test_db::kPrivateRoom, QStringLiteral("deleted in the first room"))
                                       .value(QStringLiteral("attachments"))
                                       .toArray();
    ASSERT_EQ(attachments.size(), 1);
    const QJsonObject attachment = attachments.at(0).toObject();
    EXPECT_EQ(attachment.value(QStringLiteral("attachmentState")).toString(),
              AttachmentState(AttachmentState::ReadyForDownloadFromServerToClient).name());
    const WebTestAnswer download = connectWebClient()->request(
        "GET", "/api/v1/attachments/" + QByteArray::number(attachment.value(QStringLiteral("attachmentId")).toInteger()) + "/report.txt",
        {basicHeaderOf(test_db::kMember)});
    EXPECT_EQ(download.m_status, 200);
    EXPECT_EQ(download.m_body, data);
}

// A crash or a failed commit can leave a file (and a thumbnail) for an
// attachment id that the database took back and hands out again: the share
// that gets the id stores its own file.
TEST_F(WebShareFilesTest, StaleFileOfARolledBackAttachmentIdMakesNoShareFail)
{
    Engine* engine = m_server->engine();
    AttachmentFileStorage* storage = AttachmentFileStorage::instance(m_server);
    // Ids grow by one: the next two attachments (one per room) get these.
    const qint64 messageId = engine->textMessageEngine()->createTextMessage(
        test_db::kMember, test_db::kPublicRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("before"), TextMessageProperties());
    const qint64 lastId =
        engine->attachmentEngine()->createAttachmentForTextMessage(messageId, QStringLiteral("x"), 1).attachmentId();
    for (const qint64 staleId : {lastId + 1, lastId + 2}) {
        ASSERT_TRUE(storage->writeWholeFile(staleId, "stale bytes"));
        ASSERT_TRUE(storage->writeThumbnail(staleId, "stale thumbnail"));
    }
    passEventLoop();

    const QByteArray data(kFileData);
    const CurlAnswer answer =
        share("?roomId=10&roomId=11", form({messagePart(QStringLiteral("after a crash")), filePart(sha1Hex(data))}));
    EXPECT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();
    for (const qint64 roomId : {test_db::kPublicRoom, test_db::kPrivateRoom}) {
        const QJsonArray attachments =
            messageWithText(roomId, QStringLiteral("after a crash")).value(QStringLiteral("attachments")).toArray();
        ASSERT_EQ(attachments.size(), 1) << roomId;
        const qint64 attachmentId = attachments.at(0).toObject().value(QStringLiteral("attachmentId")).toInteger();
        EXPECT_GT(attachmentId, lastId) << roomId;
        const WebTestAnswer download = connectWebClient()->request(
            "GET", "/api/v1/attachments/" + QByteArray::number(attachmentId) + "/report.txt", {basicHeaderOf(test_db::kMember)});
        EXPECT_EQ(download.m_body, data) << roomId;
        QByteArray thumbnail;
        EXPECT_FALSE(storage->readThumbnail(attachmentId, &thumbnail)) << roomId;
    }
}

// A member's event stream hears of each room's message with all its files
// once they are stored, not once more per file with the files so far.
TEST_F(WebShareFilesTest, StreamGetsEachSharedMessageOnceWithAllItsFiles)
{
    WebSocketTestClient stream(m_port, "TalmexUserSessionId=" + webLogInSessionId(test_db::kMember2));
    ASSERT_TRUE(stream.waitForConnected());
    passEventLoop();
    constexpr int kFiles = 3;
    QStringList parts{messagePart(QStringLiteral("three files"))};
    for (int i = 0; i < kFiles; ++i)
        parts << filePart(sha1Hex(kFileData));
    const CurlAnswer answer = share("?roomId=10&roomId=11", form(parts));
    ASSERT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();

    // Every update of the shared messages until each room's one with all
    // the files, then whatever else came behind them.
    QList<QJsonObject> updates;
    QSet<qint64> wholeRooms;
    while (wholeRooms.size() < 2) {
        const QJsonObject event = stream.takeEvent(QStringLiteral("TextMessagesUpdated"));
        ASSERT_FALSE(event.isEmpty()) << "rooms with all files: " << wholeRooms.size();
        updates.append(event);
        for (const QJsonValue& message : event.value(QStringLiteral("data")).toObject().value(QStringLiteral("messages")).toArray()) {
            if (message.toObject().value(QStringLiteral("attachments")).toArray().size() == kFiles)
                wholeRooms.insert(message.toObject().value(QStringLiteral("roomId")).toInteger());
        }
    }
    passEventLoop();
    for (const QJsonObject& event : stream.pendingEvents()) {
        if (event.value(QStringLiteral("type")).toString() == QStringLiteral("TextMessagesUpdated"))
            updates.append(event);
    }

    EXPECT_EQ(updates.size(), 2);
}

namespace {

// One web session of the sharer and its event streams, with the socket
// threads the server gave them.
struct StreamSession {
    std::vector<std::unique_ptr<WebSocketTestClient>> m_streams;
    QSet<QObject*> m_socketContexts;
};

QJsonObject notificationOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonArray messagesOf(const QJsonObject& notification)
{
    return notification.value(QStringLiteral("data")).toObject().value(QStringLiteral("messages")).toArray();
}

// True when the notifications tell of the text's message in both rooms with
// its file.
bool toldOfWholeShare(const QList<QString>& texts, const QString& text)
{
    QSet<qint64> wholeRooms;
    for (const QString& notificationText : texts) {
        const QJsonObject notification = notificationOf(notificationText);
        if (notification.value(QStringLiteral("type")).toString() != QStringLiteral("TextMessagesUpdated"))
            continue;
        for (const QJsonValue& value : messagesOf(notification)) {
            const QJsonObject message = value.toObject();
            if (message.value(QStringLiteral("text")).toString() == text
                && message.value(QStringLiteral("attachments")).toArray().size() == 1)
                wholeRooms.insert(message.value(QStringLiteral("roomId")).toInteger());
        }
    }
    return wholeRooms.size() == 2;
}

// The stream's notifications up to those of the message of the text, which
// are the message and its room; empty when the message does not come.
QList<QString> takeUpToMessage(WebSocketTestClient& stream, const QString& text)
{
    qsizetype end = -1;
    test_support::waitUntil([&] {
        const QList<QJsonObject> pending = stream.pendingEvents();
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (pending.at(i).value(QStringLiteral("type")).toString() == QStringLiteral("TextMessagesCreated")
                && messagesOf(pending.at(i)).at(0).toObject().value(QStringLiteral("text")).toString() == text) {
                end = i;
                return true;
            }
        }
        return false;
    });
    return end < 0 ? QList<QString>() : stream.takeTexts(int(end + 2));
}

} // namespace

// The sharer has many event streams open over several sessions: each stream
// hears of a share as a stream alone does, the same notifications in the
// same order and every stream the very same texts, while the server builds
// the notifications of each change once for the user and hands them to each
// session's socket threads once, not once per stream.
TEST_F(WebShareFilesTest, ManyStreamsOfTheSharerCostABuildPerChangeAndADeliveryPerSessionAndSocketThread)
{
    using http_request_processor_impl::WebSocketConnection;
    using FanOutCounts = http_request_processor_impl::WebSocketServer::FanOutCounts;
    const auto* webSocketServer =
        static_cast<http_request_processor_impl::HttpRequestProcessorImpl*>(m_httpRequestProcessor)->webSocketServer();
    QSet<WebSocketConnection*> seen;
    std::vector<StreamSession> sessions;
    const auto openSession = [&](int streamCount) {
        StreamSession& session = sessions.emplace_back();
        const QByteArray cookie = "TalmexUserSessionId=" + webLogInSessionId(test_db::kMember);
        for (int i = 0; i < streamCount; ++i)
            session.m_streams.push_back(std::make_unique<WebSocketTestClient>(m_port, cookie));
        for (const auto& stream : session.m_streams)
            EXPECT_TRUE(stream->waitForConnected());
        EXPECT_TRUE(test_support::waitUntil(
            [&] { return webSocketServer->webSocketConnections().size() == seen.size() + streamCount; }));
        for (WebSocketConnection* connection : webSocketServer->webSocketConnections()) {
            if (!seen.contains(connection))
                session.m_socketContexts.insert(connection->socketContext());
        }
        seen = webSocketServer->webSocketConnections();
        passEventLoop();
    };
    // A share into both rooms, then another member's post: the streams keep
    // the order of the changes, so what comes before the post is all there
    // is of the share.
    const auto shareThenPost = [&](const QString& text) {
        const CurlAnswer answer = share("?roomId=10&roomId=11", form({messagePart(text), filePart(sha1Hex(kFileData))}));
        EXPECT_EQ(answer.m_status, 200) << answer.m_json.value(QStringLiteral("errorText")).toString().toStdString();
        m_server->engine()->textMessageEngine()->createTextMessage(test_db::kMember2, test_db::kPublicRoom, 0,
                                                                   TextMessageType::Regular, TextMarkupType::TextPlain,
                                                                   QStringLiteral("after ") + text,
                                                                   TextMessageProperties());
    };
    const auto countsSince = [&](const FanOutCounts& before) {
        const FanOutCounts& now = webSocketServer->fanOutCounts();
        return FanOutCounts{now.m_events - before.m_events, now.m_deliveredEvents - before.m_deliveredEvents,
                            now.m_builds - before.m_builds, now.m_deliveries - before.m_deliveries};
    };
    const auto typesOf = [](const QList<QString>& texts) {
        QStringList types;
        for (const QString& text : texts)
            types.append(notificationOf(text).value(QStringLiteral("type")).toString());
        return types;
    };

    // One stream alone.
    openSession(1);
    WebSocketTestClient& alone = *sessions.front().m_streams.front();
    FanOutCounts before = webSocketServer->fanOutCounts();
    shareThenPost(QStringLiteral("alone"));
    const QList<QString> aloneTexts = takeUpToMessage(alone, QStringLiteral("after alone"));
    EXPECT_TRUE(toldOfWholeShare(aloneTexts, QStringLiteral("alone")));
    FanOutCounts counts = countsSince(before);
    EXPECT_GT(counts.m_deliveredEvents, 1);
    EXPECT_EQ(counts.m_builds, counts.m_events);
    EXPECT_EQ(counts.m_deliveries, counts.m_deliveredEvents);

    // Three more sessions of more streams each than there are socket
    // threads.
    constexpr int kSessions = 3;
    constexpr int kStreamsPerSession = 8;
    static_assert(kStreamsPerSession > http_request_processor_impl::kMaxWebSocketThreads);
    for (int i = 0; i < kSessions; ++i)
        openSession(kStreamsPerSession);
    qsizetype sessionThreads = 0;
    for (const StreamSession& session : sessions)
        sessionThreads += session.m_socketContexts.size();
    EXPECT_LT(sessionThreads, seen.size());
    before = webSocketServer->fanOutCounts();
    shareThenPost(QStringLiteral("many"));
    const QList<QString> texts = takeUpToMessage(alone, QStringLiteral("after many"));
    EXPECT_TRUE(toldOfWholeShare(texts, QStringLiteral("many")));
    EXPECT_EQ(typesOf(texts), typesOf(aloneTexts));
    for (const StreamSession& session : sessions) {
        for (const auto& stream : session.m_streams) {
            if (stream.get() != &alone)
                EXPECT_EQ(takeUpToMessage(*stream, QStringLiteral("after many")), texts);
        }
    }
    // A build per change for the one user with streams, a delivery per
    // session and socket thread for each change the user hears of.
    counts = countsSince(before);
    EXPECT_GT(counts.m_deliveredEvents, 1);
    EXPECT_EQ(counts.m_builds, counts.m_events);
    EXPECT_EQ(counts.m_deliveries, counts.m_deliveredEvents * sessionThreads);
    // Nothing more behind.
    passEventLoop();
    for (const StreamSession& session : sessions) {
        for (const auto& stream : session.m_streams)
            EXPECT_TRUE(stream->pendingEvents().isEmpty());
    }
}
