/*
 * Puts the web interface on the processor server fixture and gives its tests HTTPS clients and
 * helpers for authorization headers, JSON log-in and a room's messages. SetUp builds the processor
 * with an empty web root and wires it to the server's httpRequest signal, and serveWebRoot may
 * later swap it. Every helper that talks to the server opens a fresh client through
 * connectWebClient, and the fixture owns all of them until TearDown.
 */
#include "WebInterfaceFixture.h"

#include "HttpRequestProcessor.h"
#include "TalmexServer.h"

#include <QJsonArray>

void WebInterfaceFixture::SetUp()
{
    ProcessorServerFixture::SetUp();
    serveWebRoot(QString());
}

void WebInterfaceFixture::TearDown()
{
    // Clients are dropped before the base teardown, so none of them outlives the server they are
    // connected to.
    m_webClients.clear();
    ProcessorServerFixture::TearDown();
}

void WebInterfaceFixture::serveWebRoot(const QString& webRootDir)
{
    // The old processor goes first. Deleting a QObject drops its signal connections, so only the
    // new one gets the server's sockets. On the first call, from SetUp, the pointer is still null
    // and the delete does nothing.
    delete m_httpRequestProcessor;
    m_httpRequestProcessor = HttpRequestProcessor::create(m_server, m_processor, webRootDir, m_server);
    QObject::connect(m_server, &TalmexServer::httpRequest, m_httpRequestProcessor,
                     &HttpRequestProcessor::handleTcpSocket);
}

WebTestClient* WebInterfaceFixture::connectWebClient()
{
    m_webClients.push_back(std::make_unique<WebTestClient>(m_port));
    EXPECT_TRUE(m_webClients.back()->waitForEncrypted());
    return m_webClients.back().get();
}

QByteArray WebInterfaceFixture::basicHeader(const QString& userName, const QString& password)
{
    return "Authorization: Basic " + (userName + QLatin1Char(':') + password).toUtf8().toBase64();
}

QByteArray WebInterfaceFixture::basicHeaderOf(qint64 userId)
{
    return basicHeader(userName(userId), QString::fromLatin1(test_db::kPassword));
}

QByteArray WebInterfaceFixture::webLogInSessionId(qint64 userId)
{
    const QByteArray body = "{\"userName\":\"" + userName(userId).toUtf8() + "\",\"password\":\""
        + QByteArray(test_db::kPassword) + "\"}";
    const WebTestAnswer answer = connectWebClient()->request("POST", "/api/v1/login", {}, body);
    EXPECT_EQ(answer.m_status, 200) << answer.m_body.toStdString();
    return answer.json().value(QStringLiteral("userSessionId")).toString().toLatin1();
}

QJsonArray WebInterfaceFixture::roomMessages(qint64 roomId)
{
    return connectWebClient()
        ->request("GET", "/api/v1/rooms/" + QByteArray::number(roomId) + "/messages", {basicHeaderOf(test_db::kMember)})
        .json()
        .value(QStringLiteral("messages"))
        .toArray();
}

int WebInterfaceFixture::countMessagesWithText(qint64 roomId, const QString& text)
{
    int count = 0;
    for (const QJsonValue& message : roomMessages(roomId))
        count += message.toObject().value(QStringLiteral("text")).toString() == text ? 1 : 0;
    return count;
}
