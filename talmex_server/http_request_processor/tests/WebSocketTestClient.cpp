/*
 * Wraps a QWebSocket so a test can open the event stream and then wait for it synchronously. The
 * constructor wires two handlers. One queues each text frame in m_messages and the other sets
 * m_isClosed on disconnect. The waiting methods then poll that state through
 * test_support::waitUntil. takeEvent and takeTexts remove what they return from the queue, while
 * pendingEvents only reads it. A test therefore constructs the client and calls waitForConnected
 * before it takes anything.
 */
#include "WebSocketTestClient.h"

#include "TestUtil.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSslConfiguration>

WebSocketTestClient::WebSocketTestClient(quint16 port, const QByteArray& cookieHeader, const QString& path)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Peer verification is off, so the handshake goes through with whatever certificate the local
    // server presents.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_webSocket.setSslConfiguration(ssl);
    QObject::connect(&m_webSocket, &QWebSocket::textMessageReceived, [this](const QString& text) { m_messages.append(text); });
    // m_isClosed is what waitForConnected and waitForClosed watch, so a refused handshake ends
    // their waits early.
    QObject::connect(&m_webSocket, &QWebSocket::disconnected, [this] { m_isClosed = true; });
    QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1%2").arg(port).arg(path)));
    if (!cookieHeader.isEmpty())
        request.setRawHeader("Cookie", cookieHeader);
    m_webSocket.open(request);
}

bool WebSocketTestClient::waitForConnected()
{
    // Stopping on either state keeps a rejected upgrade from waiting out the whole time-out. The
    // trailing !m_isClosed turns that case into false.
    return test_support::waitUntil([this] { return m_webSocket.state() == QAbstractSocket::ConnectedState || m_isClosed; })
        && !m_isClosed;
}

bool WebSocketTestClient::waitForClosed(int timeoutMs)
{
    return test_support::waitUntil([this] { return m_isClosed; }, timeoutMs);
}

QJsonObject WebSocketTestClient::takeEvent(const QString& type, int timeoutMs)
{
    QJsonObject found;
    test_support::waitUntil(
        [&] {
            // Each message is taken off the queue as it is inspected, so non-matching messages are
            // lost even when the wait later times out.
            while (!m_messages.isEmpty()) {
                // A text that is not a JSON object parses to an empty object, whose type matches
                // no ordinary event name.
                const QJsonObject event = QJsonDocument::fromJson(m_messages.takeFirst().toUtf8()).object();
                if (event.value(QStringLiteral("type")).toString() == type) {
                    found = event;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

QList<QString> WebSocketTestClient::takeTexts(int count, int timeoutMs)
{
    test_support::waitUntil([&] { return m_messages.size() >= count; }, timeoutMs);
    // mid returns fewer items when fewer arrived. For example, 2 queued with count 3 returns both
    // and leaves the queue empty.
    const QList<QString> texts = m_messages.mid(0, count);
    m_messages.remove(0, texts.size());
    return texts;
}

QList<QJsonObject> WebSocketTestClient::pendingEvents() const
{
    QList<QJsonObject> events;
    for (const QString& text : m_messages)
        events.append(QJsonDocument::fromJson(text.toUtf8()).object());
    return events;
}
