#pragma once

#include <QJsonObject>
#include <QList>
#include <QWebSocket>

// A WebSocket client of the event stream over TLS (any certificate), on the
// test's own event loop: collects every text message and the close code.
class WebSocketTestClient {
public:
    // cookieHeader: the whole "Cookie" value, or empty for none.
    WebSocketTestClient(quint16 port, const QByteArray& cookieHeader, const QString& path = QStringLiteral("/api/v1/events"));

    bool waitForConnected();
    // Waits until the server closed the stream; false after the time-out.
    bool waitForClosed(int timeoutMs = 15000);
    // The next event of the type, dropping the ones before it; empty after
    // the time-out.
    QJsonObject takeEvent(const QString& type, int timeoutMs = 15000);
    // The next count messages as the server wrote them; fewer after the
    // time-out.
    QList<QString> takeTexts(int count, int timeoutMs = 15000);
    // The events received so far and not taken yet.
    QList<QJsonObject> pendingEvents() const;

    QWebSocket& webSocket() { return m_webSocket; }
    QWebSocketProtocol::CloseCode closeCode() const { return m_webSocket.closeCode(); }
    QString closeReason() const { return m_webSocket.closeReason(); }

private:
    QWebSocket m_webSocket;
    QList<QString> m_messages;
    bool m_isClosed = false;
};
