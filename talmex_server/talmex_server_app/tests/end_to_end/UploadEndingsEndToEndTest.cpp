// How the web side ends requests whose bodies it cannot take, on the real
// server binary: a body or an upload its client stops sending midway, and an
// upload of more parts than the server takes.
#include "EndToEndFixture.h"

#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include "TlsCloseClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace talmex_server_app_test {

namespace {

constexpr qint64 kUploadsRoomId = 1;
// Bob's bodies held in memory: one of the length below fills the bound.
constexpr int kBobsBodyBoundMiB = 1;
constexpr int kCutBodyDeclaredBytes = kBobsBodyBoundMiB * 1024 * 1024;
// Parts of one upload the server takes.
constexpr int kMaxUploadParts = 64;

class UploadEndingsEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        EXPECT_EQ(engine->roomEngine()->nextRoomId(), kUploadsRoomId);
        engine->roomEngine()->createRoom(
            Room(kUploadsRoomId, RoomType::Public, QStringLiteral("Uploads"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kBob, kUploadsRoomId, UserToRoomRelationProperties())}));
    }

    QStringList extraArguments() const override
    {
        return {QStringLiteral("--max-request-bodies-per-user"), QString::number(kBobsBodyBoundMiB)};
    }

    QString uploadFolder() const { return storageDir() + QStringLiteral("/upload_parts"); }

    int uploadPartFileCount() const
    {
        return int(QDir(uploadFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
    }

    // The head of Bob's request to the path, with the headers given.
    static QByteArray bobsHead(const QByteArray& path, const QByteArray& headers)
    {
        return "POST /api/v1/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nAuthorization: Basic "
            + QByteArray("bob:bob-password").toBase64() + "\r\n" + headers + "\r\n";
    }

    // curl as Bob, with the arguments given before the URL of the path; its
    // status (0 when the connection ended unanswered) and the answer's body.
    std::pair<int, QJsonObject> curlAsBob(const QStringList& args, const QString& path)
    {
        const QString answerPath = m_dir.filePath(QStringLiteral("answer.json"));
        QFile::remove(answerPath);
        QProcess curl;
        curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sk"), QStringLiteral("-o"), answerPath,
                                                       QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                                       QStringLiteral("-u"), QStringLiteral("bob:bob-password")}
                                               + args
                                               + QStringList{QStringLiteral("https://127.0.0.1:%1/api/v1/%2")
                                                                 .arg(m_port)
                                                                 .arg(path)});
        EXPECT_TRUE(curl.waitForFinished(60000));
        QFile answer(answerPath);
        answer.open(QIODevice::ReadOnly);
        return {curl.readAllStandardOutput().toInt(), QJsonDocument::fromJson(answer.readAll()).object()};
    }

    int postOfBob(const QString& text)
    {
        return curlAsBob({QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                          QStringLiteral("--data-binary"), QStringLiteral(R"({"content":"%1"})").arg(text)},
                         QStringLiteral("rooms/%1/messages").arg(kUploadsRoomId))
            .first;
    }
};

} // namespace

// A client that stops sending midway through a request's head or body, with
// a FIN (no close_notify) or a close_notify, in the same send as the request
// (so that its close comes before its connection reaches the web side): the
// request can never be whole. It goes at once, with what it holds (the body's
// count for its user, an upload's part files), and the connection ends
// unanswered, long before the time a closed client has for taking answers.
// Whole requests sent ahead of it in the same send are still answered first.
TEST_F(UploadEndingsEndToEndTest, ARequestItsClientStopsSendingMidwayGoesAtOnce)
{
    const QByteArray postHead =
        bobsHead("rooms/" + QByteArray::number(kUploadsRoomId) + "/messages",
                 "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(kCutBodyDeclaredBytes) + "\r\n");
    const QByteArray uploadHead =
        bobsHead("share-files?roomId=" + QByteArray::number(kUploadsRoomId), "Content-Type: multipart/form-data; boundary=b\r\n");
    const QByteArray cutUpload =
        uploadHead + "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n\r\n" + QByteArray(100000, 'z');
    const QByteArray page = "GET /api/v1/rooms/" + QByteArray::number(kUploadsRoomId)
        + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nAuthorization: Basic "
        + QByteArray("bob:bob-password").toBase64() + "\r\n\r\n";
    const QByteArray wholePost =
        bobsHead("rooms/" + QByteArray::number(kUploadsRoomId) + "/messages",
                 "Content-Type: application/json\r\nContent-Length: 19\r\n")
        + R"({"content":"whole"})";
    struct Case {
        const char* name;
        QByteArray request;
        const char* closeMode;
        // Whole requests ahead of the cut one, each answered 200.
        int answered = 0;
    };
    const Case cases[] = {
        {"a post's body cut by a FIN", postHead + R"({"content":")" + QByteArray(1000, 'x'), "fin"},
        {"a post's body cut by a close_notify", postHead + R"({"content":")" + QByteArray(1000, 'y'), "close_notify"},
        {"an upload cut by a FIN", cutUpload, "fin"},
        {"a head cut by a FIN", postHead.left(postHead.size() / 2), "fin"},
        {"two pages, then a post's body cut by a FIN", page + page + postHead + R"({"content":")" + QByteArray(1000, 'v'),
         "fin", 2},
        {"two pages, then a post's body cut by a close_notify",
         page + page + postHead + R"({"content":")" + QByteArray(1000, 'w'), "close_notify", 2},
        {"a post, then an upload cut by a FIN", wholePost + cutUpload, "fin", 1},
        {"a page, then a head cut by a FIN", page + postHead.left(40), "fin", 1},
    };
    int posted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TlsCloseClient client;
        client.start(m_port, c.request, QString::fromLatin1(c.closeMode));
        // The close-answer time (30 s) would end it otherwise.
        ASSERT_TRUE(client.waitForEnd(15000));
        EXPECT_EQ(client.ending(), "CLOSE_NOTIFY") << client.errorOutput().constData();
        if (c.answered == 0) {
            EXPECT_TRUE(client.received().isEmpty()) << client.received().left(300).constData();
        } else {
            EXPECT_EQ(client.received().count("HTTP/1.1 200"), c.answered) << client.received().left(600).constData();
        }
        EXPECT_EQ(uploadPartFileCount(), 0);
        // Bob's bound holds no body of his now: his next post goes through.
        EXPECT_EQ(postOfBob(QStringLiteral("after %1").arg(QLatin1String(c.name))), 200);
        ++posted;
    }
    EXPECT_EQ(posted, int(std::size(cases)));
}

// An upload of more parts than the server takes is answered 400 with its
// text in the API's error form once the part beyond them begins, and nothing
// of it is posted; one of as many parts as it takes goes through.
TEST_F(UploadEndingsEndToEndTest, AnUploadOfMorePartsThanTheBoundIsAnsweredWithItsText)
{
    const QString filePath = m_dir.filePath(QStringLiteral("small.txt"));
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content = "a small file\n";
    file.write(content);
    file.close();
    const QString sha1Hex = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    struct Case {
        int fileParts;
        int status;
    };
    // Beside the message part.
    const Case cases[] = {{kMaxUploadParts - 1, 200}, {kMaxUploadParts, 400}, {kMaxUploadParts + 40, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileParts);
        QStringList args{QStringLiteral("-F"),
                         QStringLiteral(R"(message={"content":"%1 files"};type=application/json)").arg(c.fileParts)};
        for (int i = 0; i < c.fileParts; ++i) {
            args << QStringLiteral("-F")
                 << QStringLiteral(R"(file%1=@%2;filename=f%1.txt;headers="Content-SHA1: %3")").arg(i).arg(filePath, sha1Hex);
        }
        const auto [status, answer] = curlAsBob(args, QStringLiteral("share-files?roomId=%1").arg(kUploadsRoomId));
        EXPECT_EQ(status, c.status);
        if (c.status != 200) {
            EXPECT_EQ(answer.value(QStringLiteral("httpStatusCode")).toInt(), c.status);
            EXPECT_EQ(answer.value(QStringLiteral("errorText")).toString(),
                      QStringLiteral("The upload holds more than %1 parts; at most %1 are allowed.").arg(kMaxUploadParts));
        }
        EXPECT_TRUE(test_support::waitUntil([&] { return uploadPartFileCount() == 0; }, 10000)) << uploadPartFileCount();
    }
    // Only the upload within the bound was posted.
    const auto [pageStatus, page] = curlAsBob({}, QStringLiteral("rooms/%1/messages").arg(kUploadsRoomId));
    ASSERT_EQ(pageStatus, 200);
    const QByteArray pageText = QJsonDocument(page).toJson(QJsonDocument::Compact);
    for (const Case& c : cases) {
        EXPECT_EQ(pageText.contains(QByteArray(QByteArray::number(c.fileParts) + " files")), c.status == 200)
            << c.fileParts << " in " << pageText.left(2000).constData();
    }
    EXPECT_TRUE(test_support::waitUntil([&] {
        return m_server.output().contains(
            QStringLiteral("Refusing an upload of 127.0.0.1 midway: it holds more than %1 parts.").arg(kMaxUploadParts));
    }));
}

} // namespace talmex_server_app_test
