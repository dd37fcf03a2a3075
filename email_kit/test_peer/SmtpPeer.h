#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace test_support {
struct TestCertificates;
}

// Debian's aiosmtpd on a free 127.0.0.1 port, run by smtp_peer.py beside it
// with a per-test configuration; records what the client sent.
class SmtpPeer {
public:
    // Makes the test CA and the server certificate in dir (for the peer's
    // "cert" and "key") and trusts the CA in the process's default TLS
    // configuration, against which the SMTP client checks its server.
    static bool makeTrustedCertificates(const QString& dir, test_support::TestCertificates* certificates);
    // Such certificates made once for the whole test run; null (and the test
    // failed) when they cannot be made.
    static const test_support::TestCertificates* trustedTestCertificates();

    SmtpPeer() = default;
    ~SmtpPeer();

    // Starts the server and waits until it listens; false (test failed) otherwise.
    bool start(const QJsonObject& config);
    quint16 port() const { return m_port; }

    // Every event so far ("ehlo", "mail", "rcpt", "auth", "message", "dropped", "quit").
    QList<QJsonObject> events();
    QStringList eventArgs(const QString& event);
    // The mail data of every received message, as the server got it
    // (period doubling undone).
    QList<QByteArray> messages();
    // What a MIME parser made of each received message ("subject", "from",
    // "to", and "parts" with "type", "filename" and "payload_b64").
    QList<QJsonObject> parsedMessages();
    // The decoded text of the first part of the last received message;
    // empty when none came.
    QString lastMessageText();

    // Pumps the event loop until count events of that name have come.
    bool waitForEvents(const QString& event, int count, int timeoutMs = 10000);

private:
    void readOutput();
    // Reads every event the peer recorded before this call.
    void sync();

    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    int m_syncRequests = 0;
    int m_lastSync = 0;
};
