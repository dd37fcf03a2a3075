#pragma once

#include <QObject>
#include <QString>

class HttpRequest;
class HttpResponse;
class HttpServer;

// One request/response exchange: owns the request and the response.
class HttpRequestContext : public QObject {
    Q_OBJECT
public:
    HttpRequestContext(HttpServer* server, HttpRequest* request);

    HttpServer* httpServer() const { return m_httpServer; }
    HttpRequest* httpRequest() const { return m_httpRequest; }
    HttpResponse* httpResponse() const { return m_httpResponse; }

    // Only while HttpServer::httpRequestHeaders is delivered: the body of the
    // request is not read; the connection closes after the response, if the
    // receiver made one ready, has been written.
    void refuseBody() { m_isBodyRefused = true; }
    bool isBodyRefused() const { return m_isBodyRefused; }
    // Only while HttpServer::httpRequestHeaders is delivered: a body longer
    // than this is refused with 413, one without a declared length with 411,
    // and the connection closes after the answer.
    void limitBodyLength(qint64 maxLength) { m_maxBodyLength = maxLength; }
    // -1 without a limit of the receiver's.
    qint64 maxBodyLength() const { return m_maxBodyLength; }
    // Only while HttpServer::httpRequestHeaders is delivered: the receiver
    // decides on the body later (once another server has answered, say),
    // with what it would have done during the delivery (refuseBody(),
    // limitBodyLength(), a ready response), and then calls decideBody().
    // Nothing more of the connection is read meanwhile, and the context
    // lives on until then, or until its connection goes.
    void deferBodyDecision() { m_isBodyDecisionDeferred = true; }
    bool isBodyDecisionPending() const { return m_isBodyDecisionDeferred && !m_isBodyDecided; }
    // Ends a deferred decision; once.
    void decideBody();
    // The user the answer is charged to in the server's output budget
    // (see HttpServer::setOutputBudget); empty for none but the address.
    // Set while HttpServer::httpRequestHeaders is delivered, also the user
    // the request's body counts for while it is held in memory (see
    // HttpServerLimits::m_maxBodyBytesPerUser).
    void setChargedUser(const QString& user) { m_chargedUser = user; }
    const QString& chargedUser() const { return m_chargedUser; }

Q_SIGNALS:
    void responseReady();
    void bodyDecided();

private:
    HttpServer* m_httpServer;
    HttpRequest* m_httpRequest;
    HttpResponse* m_httpResponse;
    bool m_isBodyRefused = false;
    qint64 m_maxBodyLength = -1;
    bool m_isBodyDecisionDeferred = false;
    bool m_isBodyDecided = false;
    QString m_chargedUser;
};
