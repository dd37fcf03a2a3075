/*
 * Speaks HTTP/1.1 over one QSslSocket kept open across requests. request assembles the raw bytes
 * and hands them to exchange. exchange writes the bytes and accumulates whatever arrives in
 * m_buffer until one whole answer is present. It finds the end of the head and reads the body by
 * its Content-Length. Bytes beyond that answer stay buffered for the next exchange, which is how a
 * request written with send is answered later. A closed socket or time-out yields a null answer
 * with status 0.
 */
#include "WebTestClient.h"

#include "TestUtil.h"

#include <QJsonDocument>

QJsonObject WebTestAnswer::json() const
{
    return QJsonDocument::fromJson(m_body).object();
}

WebTestClient::WebTestClient(quint16 port)
{
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

bool WebTestClient::waitForEncrypted()
{
    return test_support::waitUntil([this] { return m_socket.isEncrypted(); });
}

WebTestAnswer WebTestClient::exchange(const QByteArray& rawRequest, int timeoutMs)
{
    m_socket.write(rawRequest);
    WebTestAnswer answer;
    test_support::waitUntil(
        [&] {
            // The buffer may already hold the start of this answer, left over from an earlier
            // exchange.
            m_buffer += m_socket.readAll();
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            // Returning true on disconnect ends the wait without filling the answer, so the caller
            // sees status 0.
            if (headEnd < 0)
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
            QMap<QByteArray, QByteArray> headers;
            // Index 0 is the status line. Lines were split on '\n' alone, so trimmed() below also
            // strips the trailing '\r'.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                headers[name] = headers.contains(name) ? headers[name] + '\n' + value : value;
            }
            // Without a Content-Length the body is taken as empty and the answer ends right after
            // the blank line.
            const qsizetype length = headers.value("content-length", "0").toLongLong();
            // Needs the head, the 4 bytes of "\r\n\r\n" and the body. For example, headEnd 100 and
            // length 20 wait for 124 bytes.
            if (m_buffer.size() < headEnd + 4 + length)
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            // The second space-separated token of "HTTP/1.1 200 OK" gives 200. A malformed status
            // line gives 0, which reads as a null answer.
            answer.m_status = lines.first().split(' ').value(1).toInt();
            answer.m_headers = headers;
            answer.m_body = m_buffer.mid(headEnd + 4, length);
            // Only this answer's bytes are dropped, so a pipelined second answer survives for the
            // next call.
            m_buffer.remove(0, headEnd + 4 + length);
            return true;
        },
        timeoutMs);
    return answer;
}

WebTestAnswer WebTestClient::request(const QByteArray& method, const QByteArray& target,
                                     const QList<QByteArray>& headerLines, const QByteArray& body)
{
    QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nConnection: keep-alive\r\n";
    bool hasContentType = false;
    bool hasHost = false;
    for (const QByteArray& line : headerLines) {
        raw += line + "\r\n";
        // The prefix test runs on the lower-cased line, so "Content-Type:" and "content-type:"
        // both count.
        hasContentType = hasContentType || line.toLower().startsWith("content-type:");
        hasHost = hasHost || line.toLower().startsWith("host:");
    }
    if (!hasHost)
        raw += "Host: 127.0.0.1\r\n";
    if (!body.isEmpty() && !hasContentType)
        raw += "Content-Type: application/json\r\n";
    // A bodiless POST still gets "Content-Length: 0". Other bodiless methods send no length at
    // all.
    if (!body.isEmpty() || method == "POST")
        raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "\r\n" + body;
    return exchange(raw);
}
