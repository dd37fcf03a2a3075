// Static pages: the compiled-in welcome page, a web root directory, and
// traversal attempts sent raw over TLS (nothing normalises them on the way).
#include "WebInterfaceFixture.h"

#include <QDir>
#include <QFile>

namespace {

// QFile::open with WriteOnly creates or truncates the file. ASSERT_TRUE inside a void helper only
// returns from the helper, so a failed open stops this write but not the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every get opens a fresh web client connection through connectWebClient and sends a bare GET with
// no extra header lines.
class StaticWebResourcesTest : public WebInterfaceFixture {
protected:
    WebTestAnswer get(const QByteArray& target) { return connectWebClient()->request("GET", target); }
};

} // namespace

// No web root is served here, so every answer comes from the pages built into the server.
TEST_F(StaticWebResourcesTest, CompiledInWelcomePage)
{
    const WebTestAnswer index = get("/");
    EXPECT_EQ(index.m_status, 200);
    EXPECT_TRUE(index.m_body.contains("Welcome to Talmex Server"));
    EXPECT_EQ(index.m_headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    EXPECT_EQ(index.m_headers.value("x-content-type-options"), QByteArray("nosniff"));
    EXPECT_EQ(index.m_headers.value("cache-control"), QByteArray("private, max-age=0, s-maxage=0, no-cache, no-store"));
    // The query string does not stop the path from matching the built-in stylesheet.
    const WebTestAnswer styles = get("/styles.css?v=2");
    EXPECT_EQ(styles.m_status, 200);
    EXPECT_TRUE(styles.m_body.contains("Verdana, sans-serif"));
    EXPECT_EQ(styles.m_headers.value("content-type"), QByteArray("text/css; charset=utf-8"));
    const WebTestAnswer favicon = get("/favicon.ico");
    EXPECT_EQ(favicon.m_status, 404);
    EXPECT_EQ(favicon.m_body, QByteArray("Resource not found: /favicon.ico"));
    // The pattern refuses it: an empty 404.
    EXPECT_EQ(get("/a.png").m_status, 404);
    // Climbing out of the built-in pages with ".." is refused as well.
    EXPECT_EQ(get("/../http_request_processor_impl/index.html").m_status, 404);
}

TEST_F(StaticWebResourcesTest, WebRootStaysInsideItsDirectory)
{
    // The temporary directory and its contents are removed when the test ends. Files written
    // straight into it sit next to the web root but outside it.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    writeFile(root + QStringLiteral("/index.html"), "<p>own index</p>");
    writeFile(root + QStringLiteral("/app.js"), "let a = 1;");
    writeFile(root + QStringLiteral("/sub/page.html"), "<p>sub page</p>");
    writeFile(dir.filePath(QStringLiteral("secret.css")), "outside the root");
    // The text of this file's path starts with the text of the root's path ("…/root" and
    // "…/rootx.css"). The "/../rootx.css" attempt below therefore covers a neighbour that a plain
    // string-prefix comparison could not tell from the root.
    writeFile(dir.filePath(QStringLiteral("rootx.css")), "outside the root");
    // These are symbolic links. link.css points at a file outside the root, and "up" points at the
    // directory that holds the root, so "/up/secret.css" reaches outside through a directory link.
    // A failed link ends the test.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.css")), root + QStringLiteral("/link.css")));
    ASSERT_TRUE(QFile::link(dir.path(), root + QStringLiteral("/up")));
    // From here on "/" answers with this directory's index.html rather than the built-in page.
    serveWebRoot(root);

    const WebTestAnswer index = get("/");
    EXPECT_EQ(index.m_status, 200);
    EXPECT_EQ(index.m_body, QByteArray("<p>own index</p>"));
    const WebTestAnswer script = get("/app.js");
    EXPECT_EQ(script.m_status, 200);
    EXPECT_EQ(script.m_headers.value("content-type"), QByteArray("text/javascript; charset=utf-8"));
    EXPECT_EQ(script.m_headers.value("x-content-type-options"), QByteArray("nosniff"));
    EXPECT_EQ(get("/sub/page.html").m_body, QByteArray("<p>sub page</p>"));

    // The requests cover several kinds of path. Dot segments appear plainly, percent-encoded in
    // either case, or with encoded slashes, and backslashes act as separators. Links lead out of
    // the root, and some names are missing. "/sub/../index.html" and "/./index.html" would stay
    // inside the root, yet they also get 404, because dot segments are refused rather than
    // resolved. "/sub.html" names nothing, although "/sub" is a directory.
    const QList<QByteArray> attempts = {
        "/../secret.css",
        "/sub/../../secret.css",
        "/sub/../index.html",
        "/./index.html",
        "/%2e%2e/secret.css",
        "/%2E%2E/secret.css",
        "/..%2fsecret.css",
        "/..%2Fsecret.css",
        "/sub%2f..%2f..%2fsecret.css",
        "/..\\secret.css",
        "/sub\\..\\..\\secret.css",
        "/link.css",
        "/up/secret.css",
        "/../rootx.css",
        "/missing.html",
        "/sub.html",
    };
    for (const QByteArray& target : attempts) {
        const WebTestAnswer answer = get(target);
        EXPECT_EQ(answer.m_status, 404) << target.toStdString();
        // Even a refusal must not carry any byte of the files that lie outside the root.
        EXPECT_FALSE(answer.m_body.contains("outside the root")) << target.toStdString();
    }
}
