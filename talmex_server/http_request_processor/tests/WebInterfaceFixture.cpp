#include "WebInterfaceFixture.h"

#include "HttpRequestProcessor.h"
#include "TalmexServer.h"

void WebInterfaceFixture::SetUp()
{
    ProcessorServerFixture::SetUp();
    serveWebRoot(QString());
}

void WebInterfaceFixture::TearDown()
{
    m_webClients.clear();
    ProcessorServerFixture::TearDown();
}

void WebInterfaceFixture::serveWebRoot(const QString& webRootDir)
{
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
