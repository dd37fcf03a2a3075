// Connections of a server that is deleted while they are open, and exchanges
// whose connection goes before they are answered.
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpServer.h"

#include "TestUtil.h"
#include "UploadFolderScope.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(HttpServerLifetimeTest, DeletingTheServerEndsItsConnectionsAndTheirUploads)
{
    http_test::UploadFolderScope tmp;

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

    // An exchange the application has not answered yet on one connection,
    // an upload on another (nothing is read behind an unanswered request).
    QTcpSocket waiting;
    QTcpSocket client;
    for (QTcpSocket* socket : {&waiting, &client})
        socket->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(test_support::waitUntil([&] {
        return waiting.state() == QAbstractSocket::ConnectedState && client.state() == QAbstractSocket::ConnectedState;
    }));
    waiting.write("GET /first HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
    waiting.flush();
    ASSERT_TRUE(test_support::waitUntil([&] { return requests == 1; }));
    client.write("POST /upload HTTP/1.1\r\nConnection: keep-alive\r\n"
                 "Content-Type: multipart/form-data; boundary=b\r\n\r\n"
                 "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\npartial data");
    client.flush();
    ASSERT_TRUE(test_support::waitUntil([&] { return tmp.fileCount() == 1; }));

    server.reset();
    EXPECT_EQ(tmp.fileCount(), 0) << "the upload's file goes with its server";
    EXPECT_TRUE(test_support::waitUntil([&] {
        return client.state() == QAbstractSocket::UnconnectedState
            && waiting.state() == QAbstractSocket::UnconnectedState;
    }));
    // What a client still sends reaches no server.
    client.write(" more\r\n--b--\r\nGET /next HTTP/1.1\r\n\r\n");
    client.flush();
    test_support::waitUntil([] { return false; }, 200);
    EXPECT_EQ(requests, 1);
}

TEST(HttpServerLifetimeTest, AClientLeavingMidUploadLeavesNoFile)
{
    http_test::UploadFolderScope tmp;
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    HttpServer server;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            socket->setParent(nullptr);
            server.handleIncomingConnection(socket);
        }
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(test_support::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n"
                 "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nfirst\r\n"
                 "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n"
                 + QByteArray(200000, 'x'));
    ASSERT_TRUE(test_support::waitUntil([&] { return tmp.fileCount() == 2; }));
    client.abort();
    EXPECT_TRUE(test_support::waitUntil([&] { return tmp.fileCount() == 0; }));
}

// An exchange the application still holds (its answer waits, say, for its
// turn) goes with its connection's socket, not a pass later: nothing that
// waits meets an exchange whose socket is gone. Its request knows the
// client's address without the socket.
TEST(HttpServerLifetimeTest, AnExchangeGoesWithItsSocket)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    HttpServer server;
    QPointer<QTcpSocket> serverSide;
    QPointer<HttpRequestContext> held;
    QHostAddress peerAddress;
    QObject::connect(&server, &HttpServer::httpRequest, [&](HttpRequestContext* context) {
        held = context;
        peerAddress = context->httpRequest()->peerAddress();
    });
    bool wasHeldAtSocketEnd = false;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            socket->setParent(nullptr);
            serverSide = socket;
            server.handleIncomingConnection(socket);
            // After the server's own handling of the socket's end.
            QObject::connect(socket, &QObject::destroyed, [&] { wasHeldAtSocketEnd = !held.isNull(); });
        }
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(test_support::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("GET /waits HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
    client.flush();
    ASSERT_TRUE(test_support::waitUntil([&] { return !held.isNull(); }));
    EXPECT_EQ(peerAddress, QHostAddress(QHostAddress::LocalHost));
    client.abort();
    ASSERT_TRUE(test_support::waitUntil([&] { return serverSide.isNull(); }));
    EXPECT_FALSE(wasHeldAtSocketEnd);
    EXPECT_TRUE(held.isNull());
}

} // namespace
