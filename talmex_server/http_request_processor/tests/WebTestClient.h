#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSslSocket>
#include <QString>

// One answer as read from the wire.
struct WebTestAnswer {
    int m_status = 0;
    // Header names in lower case; repeated headers joined by "\n".
    QMap<QByteArray, QByteArray> m_headers;
    QByteArray m_body;
    bool isNull() const { return m_status == 0; }
    QJsonObject json() const;
    QString errorText() const { return json().value(QStringLiteral("errorText")).toString(); }
};

// An HTTPS client for the tests, on the test's own event loop: raw request
// bytes out, one answer (by its Content-Length) back.
class WebTestClient {
public:
    explicit WebTestClient(quint16 port);

    bool waitForEncrypted();
    // Sends the bytes as they are and reads one answer; a null answer when the
    // server closed the connection or did not answer in time.
    WebTestAnswer exchange(const QByteArray& rawRequest, int timeoutMs = 60000);
    // Sends the bytes as they are; exchange reads the answer later.
    void send(const QByteArray& rawRequest) { m_socket.write(rawRequest); }
    // A keep-alive request with the extra header lines (and Host, unless a
    // line gives one) and a body with its length (of type application/json,
    // unless a line gives a type).
    WebTestAnswer request(const QByteArray& method, const QByteArray& target, const QList<QByteArray>& headerLines = {},
                          const QByteArray& body = QByteArray());
    bool isDisconnected() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QSslSocket m_socket;
    QByteArray m_buffer;
};
