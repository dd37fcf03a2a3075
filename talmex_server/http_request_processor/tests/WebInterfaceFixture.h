#pragma once

#include "ProcessorServerFixture.h"
#include "WebTestClient.h"

#include <QTemporaryDir>

class HttpRequestProcessor;

// The request processing test server with the web interface wired in as the
// application wires it, and HTTPS clients for it.
class WebInterfaceFixture : public ProcessorServerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the web interface by one serving this web root directory.
    void serveWebRoot(const QString& webRootDir);
    WebTestClient* connectWebClient();
    // "Authorization: Basic ..." of the user with the test password.
    static QByteArray basicHeader(const QString& userName, const QString& password);
    static QByteArray basicHeaderOf(qint64 userId);

    HttpRequestProcessor* m_httpRequestProcessor = nullptr;
    std::vector<std::unique_ptr<WebTestClient>> m_webClients;
};
