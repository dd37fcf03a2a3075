// Connections of a server that is deleted while they are open.
#include "HttpRequestContext.h"
#include "HttpServer.h"

#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Files open in the folder, named or not (a temporary file may have no name
// on disk until asked for one).
int openFilesIn(const QString& path)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(path + QLatin1Char('/')))
            ++count;
    }
    return count;
}

TEST(HttpServerLifetimeTest, DeletingTheServerEndsItsConnectionsAndTheirUploads)
{
    QTemporaryDir tmp;
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    auto server = std::make_unique<HttpServer>();
    int requests = 0;
    QObject::connect(server.get(), &HttpServer::httpRequest, [&](HttpRequestContext*) { ++requests; });
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            socket->setParent(nullptr);
            server->handleIncomingConnection(socket);
        }
    });

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(test_support::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("GET /first HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
    client.flush();
    // An exchange the application has not answered yet, and an upload.
    ASSERT_TRUE(test_support::waitUntil([&] { return requests == 1; }));
    client.write("POST /upload HTTP/1.1\r\nConnection: keep-alive\r\n"
                 "Content-Type: multipart/form-data; boundary=b\r\n\r\n"
                 "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\npartial data");
    client.flush();
    ASSERT_TRUE(test_support::waitUntil([&] { return openFilesIn(tmp.path()) == 1; }));

    server.reset();
    EXPECT_EQ(openFilesIn(tmp.path()), 0) << "the upload's file goes with its server";
    EXPECT_TRUE(test_support::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    // What a client still sends reaches no server.
    client.write(" more\r\n--b--\r\nGET /next HTTP/1.1\r\n\r\n");
    client.flush();
    test_support::waitUntil([] { return false; }, 200);
    EXPECT_EQ(requests, 1);
    qputenv("TMPDIR", previousTmp);
}

} // namespace
