#pragma once

#include "ProcessorServerFixture.h"
#include "WebTestClient.h"

#include <QJsonArray>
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
    // The session id, in hex, of a JSON log-in of the user.
    QByteArray webLogInSessionId(qint64 userId);
    // The room's messages as its member sees them, and how many have the text.
    QJsonArray roomMessages(qint64 roomId);
    int countMessagesWithText(qint64 roomId, const QString& text);

    HttpRequestProcessor* m_httpRequestProcessor = nullptr;
    std::vector<std::unique_ptr<WebTestClient>> m_webClients;
};
