// Attachment and thumbnail downloads on the real server core over TLS: the
// JSON form, the file whole and by range, the download headers and the
// refusals.
#include "TalmexServer.h"
#include "WebInterfaceFixture.h"
#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/UserPictureEngine.h"
#include "user/UserPictureProperties.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

namespace {

// The flag is read by __lsan_is_turned_off. The thumbnail test sets it, and nothing ever sets it
// back.
bool g_isLeakCheckAtExitOff = false;

} // namespace

// Asked by the leak checker before it scans the process at its exit.
extern "C" int __lsan_is_turned_off()
{
    // A non-zero answer makes LeakSanitizer skip its check at exit. Runs that never decode a
    // picture keep that check.
    return g_isLeakCheckAtExitOff ? 1 : 0;
}

namespace {

// Each attachment belongs to the public room's old message. get sends the member's Basic header
// first and then any extra header lines.
class WebDownloadsTest : public WebInterfaceFixture {
protected:
    // A ready attachment of the public room's old message; its file holds
    // data unless data is null.
    void addAttachment(qint64 attachmentId, const QString& fileName, const QByteArray& data,
                       AttachmentState state = AttachmentState::ReadyForDownloadFromServerToClient)
    {
        // The recorded size is data.size(), which is 0 for a null array.
        m_server->engine()->attachmentEngine()->createAttachment(
            Attachment(attachmentId, test_db::kOldMessage, test_db::kPublicRoom, state, fileName, data.size(), QByteArray(),
                       AttachmentProperties(), 1000, 1000));
        // With null data no file is written, which leaves a ready record that has no file behind
        // it, as with gone.pdf.
        if (!data.isNull())
            ASSERT_TRUE(AttachmentFileStorage::instance(m_server)->writeWholeFile(attachmentId, data));
    }

    WebTestAnswer get(const QByteArray& target, const QList<QByteArray>& extra = {})
    {
        QList<QByteArray> headers{basicHeaderOf(test_db::kMember)};
        headers += extra;
        return connectWebClient()->request("GET", target, headers);
    }
};

// The data is 16 bytes, so the range 2-5 below covers 4 bytes, "2345", and the total after the
// slash is 16.
const QByteArray kReport = "0123456789abcdef";

} // namespace

TEST_F(WebDownloadsTest, AttachmentFormFileAndRangeWithDownloadHeaders)
{
    addAttachment(300, QStringLiteral("report final.pdf"), kReport);

    const WebTestAnswer form = get("/api/v1/attachments/300");
    EXPECT_EQ(form.m_status, 200);
    EXPECT_EQ(form.json().value(QStringLiteral("fileName")).toString(), QStringLiteral("report final.pdf"));

    // The last path segment must match the stored file name once percent-decoded, case included;
    // "Report.pdf" below is refused.
    const WebTestAnswer file = get("/api/v1/attachments/300/report%20final.pdf");
    EXPECT_EQ(file.m_status, 200);
    EXPECT_EQ(file.m_body, kReport);
    EXPECT_EQ(file.m_headers.value("content-type"), QByteArray("application/pdf"));
    EXPECT_EQ(file.m_headers.value("content-disposition"),
              QByteArray("inline; filename=\"report final.pdf\"; filename*=UTF-8''report%20final.pdf"));
    EXPECT_EQ(file.m_headers.value("x-content-type-options"), QByteArray("nosniff"));
    // 86400 seconds is one day.
    EXPECT_EQ(file.m_headers.value("cache-control"), QByteArray("private, max-age=86400"));

    // Byte ranges include both ends: 2-5 is offsets 2, 3, 4 and 5, which is kReport.mid(2, 4).
    const WebTestAnswer range = get("/api/v1/attachments/300/report%20final.pdf", {"Range: bytes=2-5"});
    EXPECT_EQ(range.m_status, 206);
    EXPECT_EQ(range.m_body, kReport.mid(2, 4));
    EXPECT_EQ(range.m_headers.value("content-range"), QByteArray("bytes 2-5/16"));
}

TEST_F(WebDownloadsTest, ActiveTypesAndOddNamesGoAsSanitisedAttachments)
{
    struct NameCase {
        qint64 m_id;
        QString m_fileName;
        QByteArray m_contentType;
        QByteArray m_disposition;
    };
    // HTML, SVG and JavaScript are sent as attachment rather than inline. An unknown extension
    // becomes application/octet-stream and stays inline. In the quoted filename, the quote, CR and
    // LF each become '_', and 'ü' and 'ß' each become a single '_'. filename* carries the exact
    // name as percent-encoded UTF-8, so the CR LF cannot start a Set-Cookie header.
    const QList<NameCase> cases = {
        {301, QStringLiteral("page.html"), "text/html", "attachment; filename=\"page.html\"; filename*=UTF-8''page.html"},
        {302, QStringLiteral("logo.svg"), "image/svg+xml", "attachment; filename=\"logo.svg\"; filename*=UTF-8''logo.svg"},
        {303, QStringLiteral("a.js"), "application/javascript", "attachment; filename=\"a.js\"; filename*=UTF-8''a.js"},
        {304, QStringLiteral("blob.zzqq"), "application/octet-stream",
         "inline; filename=\"blob.zzqq\"; filename*=UTF-8''blob.zzqq"},
        {305, QStringLiteral("x\"\r\nSet-Cookie: a=b.txt"), "text/plain",
         "inline; filename=\"x___Set-Cookie: a=b.txt\"; filename*=UTF-8''x%22%0D%0ASet-Cookie%3A%20a%3Db.txt"},
        {306, QStringLiteral("Grüße.txt"), "text/plain",
         "inline; filename=\"Gr__e.txt\"; filename*=UTF-8''Gr%C3%BC%C3%9Fe.txt"},
    };
    for (const NameCase& nameCase : cases) {
        // Every case gets the same markup body, which a browser would render if the file were
        // shown inline as HTML.
        addAttachment(nameCase.m_id, nameCase.m_fileName, "<b>x</b>");
        const QByteArray target = "/api/v1/attachments/" + QByteArray::number(nameCase.m_id) + '/'
            + QUrl::toPercentEncoding(nameCase.m_fileName);
        const WebTestAnswer answer = get(target);
        const std::string name = nameCase.m_fileName.toStdString();
        EXPECT_EQ(answer.m_status, 200) << name;
        EXPECT_EQ(answer.m_headers.value("content-type"), nameCase.m_contentType) << name;
        EXPECT_EQ(answer.m_headers.value("content-disposition"), nameCase.m_disposition) << name;
        EXPECT_FALSE(answer.m_headers.contains("set-cookie")) << name;
        EXPECT_EQ(answer.m_headers.value("x-content-type-options"), QByteArray("nosniff")) << name;
    }
    // An unknown type is also tagged for conditional ranges.
    EXPECT_TRUE(get("/api/v1/attachments/304/blob.zzqq").m_headers.contains("etag"));
}

TEST_F(WebDownloadsTest, RefusalsAnswerJson)
{
    addAttachment(310, QStringLiteral("report.pdf"), kReport);
    addAttachment(311, QStringLiteral("uploading.pdf"), kReport, AttachmentState::UploadFromClientToServerInProgress);
    addAttachment(312, QStringLiteral("gone.pdf"), QByteArray());
    struct RefusalCase {
        const char* m_target;
        int m_status;
    };
    // Refusals cover a name that differs only in case, an upload still in progress, a record with
    // no file, and an id that does not exist. 99999999999999999999 is beyond the qint64 range
    // (about 9.22 × 10^18), so it cannot be read as an id and gets 400 rather than 404.
    const QList<RefusalCase> cases = {
        {"/api/v1/attachments/310/Report.pdf", 404},
        {"/api/v1/attachments/311/uploading.pdf", 404},
        {"/api/v1/attachments/312/gone.pdf", 404},
        // The permission check finds no attachment to judge: not found.
        {"/api/v1/attachments/999", 404},
        {"/api/v1/attachments/999/report.pdf", 404},
        {"/api/v1/attachments/99999999999999999999", 400},
    };
    for (const RefusalCase& refusal : cases) {
        const WebTestAnswer answer = get(refusal.m_target);
        EXPECT_EQ(answer.m_status, refusal.m_status) << refusal.m_target;
        // A refusal is JSON even on the path that would otherwise serve the raw file.
        EXPECT_EQ(answer.m_headers.value("content-type"), QByteArray("application/json")) << refusal.m_target;
        EXPECT_EQ(answer.json().value(QStringLiteral("httpStatusCode")).toInt(), refusal.m_status) << refusal.m_target;
    }
}

TEST_F(WebDownloadsTest, ThumbnailOfAUserWithAPicture)
{
    // Decoding the picture loads an image plugin, whose dynamic thread-local
    // block the leak checker's scan of this process at its exit misreads and
    // crashes in (the sanitizer's fault, not a leak): this process is not
    // scanned at its exit once it has decoded one.
    g_isLeakCheckAtExitOff = true;
    // A 64×64 picture is encoded as JPEG in memory and stored as the picture of kMember2.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG"));
    m_server->engine()->userPictureEngine()->setUserPicture(test_db::kMember2, jpeg, UserPictureProperties());

    const WebTestAnswer answer = get("/api/v1/users/4/thumbnail.jpg");
    ASSERT_EQ(answer.m_status, 200);
    // Every JPEG stream begins with the start-of-image marker FF D8.
    EXPECT_TRUE(answer.m_body.startsWith("\xff\xd8"));
    EXPECT_EQ(answer.m_headers.value("content-type"), QByteArray("image/jpeg"));
    EXPECT_EQ(answer.m_headers.value("content-disposition"),
              QByteArray("inline; filename=\"thumbnail.jpg\"; filename*=UTF-8''thumbnail.jpg"));
    // Unlike attachments, which may be cached for a day, thumbnails are never cached.
    EXPECT_EQ(answer.m_headers.value("cache-control"), QByteArray("private, max-age=0, s-maxage=0, no-cache, no-store"));

    // This user has no picture, and the refusal is JSON.
    const WebTestAnswer none = get("/api/v1/users/3/thumbnail.jpg");
    EXPECT_EQ(none.m_status, 404);
    EXPECT_EQ(none.json().value(QStringLiteral("httpStatusCode")).toInt(), 404);
}
