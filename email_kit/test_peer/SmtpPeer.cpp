/*
 * Runs the Python SMTP peer for the tests and collects what it records. start launches the peer
 * script with its JSON configuration and blocks until a PORT line arrives. readOutput splits the
 * peer's standard output into PORT lines, SYNC answers and JSON events. Each event accessor calls
 * sync first, so it sees every event the peer queued before the call. The destructor closes the
 * peer's input and kills the peer if it does not end.
 */
#include "SmtpPeer.h"

#include "TestCertificates.h"
#include "TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

bool SmtpPeer::makeTrustedCertificates(const QString& dir, test_support::TestCertificates* certificates)
{
    if (!test_support::makeTestCertificates(dir, certificates))
        return false;
    // The CA goes into the process-wide default configuration, so TLS sockets created later in the
    // process trust it, the client's included.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates->caCertificatePath);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

const test_support::TestCertificates* SmtpPeer::trustedTestCertificates()
{
    static QTemporaryDir dir;
    static test_support::TestCertificates certificates;
    // The static local makes the certificates once per process; a failed first attempt is not
    // repeated, and every later call returns null.
    static const bool isMade = makeTrustedCertificates(dir.path(), &certificates);
    return isMade ? &certificates : nullptr;
}

SmtpPeer::~SmtpPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing its standard input comes first and gives the peer a chance to end by itself; it
        // is killed only when it has not finished within five seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool SmtpPeer::start(const QJsonObject& config)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    // The whole configuration goes as one compact JSON argument after the script path.
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(TALMEX_SMTP_PEER_SCRIPT),
                     QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))});
    if (!m_process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start the SMTP peer: " << m_process.errorString().toStdString();
        return false;
    }
    // Output can arrive in pieces, so reading goes on until a PORT line has set m_port; events
    // read meanwhile are kept in m_events.
    while (m_port == 0) {
        if (!m_process.waitForReadyRead(20000)) {
            ADD_FAILURE() << "SMTP peer did not start: " << m_process.readAllStandardError().toStdString();
            return false;
        }
        readOutput();
    }
    return true;
}

void SmtpPeer::readOutput()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    // A line without its newline yet stays in m_buffer until the rest arrives. Any line that is
    // neither PORT nor SYNC is parsed as JSON, and one that does not parse adds an empty object.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.startsWith("PORT "))
            m_port = quint16(line.mid(5).toUInt());
        else if (line.startsWith("SYNC "))
            m_lastSync = line.mid(5).toInt();
        else
            m_events.append(QJsonDocument::fromJson(line).object());
    }
}

void SmtpPeer::sync()
{
    // An answer the client got was sent after its events were queued in the
    // peer; a round trip through that queue brings them all here.
    if (m_process.state() != QProcess::Running)
        return readOutput();
    // Each request carries a new number, so an answer to an older one cannot end this wait; after
    // two syncs, the third waits for "SYNC 3".
    const int request = ++m_syncRequests;
    m_process.write("SYNC " + QByteArray::number(request) + '\n');
    readOutput();
    while (m_lastSync < request) {
        if (!m_process.waitForReadyRead(10000)) {
            ADD_FAILURE() << "SMTP peer did not answer a sync";
            return;
        }
        readOutput();
    }
}

QList<QJsonObject> SmtpPeer::events()
{
    sync();
    return m_events;
}

QStringList SmtpPeer::eventArgs(const QString& event)
{
    QStringList args;
    for (const QJsonObject& object : events()) {
        if (object.value(QStringLiteral("event")).toString() == event)
            args.append(object.value(QStringLiteral("arg")).toString());
    }
    return args;
}

QList<QByteArray> SmtpPeer::messages()
{
    QList<QByteArray> result;
    for (const QJsonObject& object : events()) {
        // The mail data comes Base64-encoded in data_b64, so arbitrary bytes survive the JSON
        // line.
        if (object.value(QStringLiteral("event")).toString() == QLatin1String("message"))
            result.append(QByteArray::fromBase64(object.value(QStringLiteral("data_b64")).toString().toLatin1()));
    }
    return result;
}

QList<QJsonObject> SmtpPeer::parsedMessages()
{
    QList<QJsonObject> result;
    for (const QJsonObject& object : events()) {
        if (object.value(QStringLiteral("event")).toString() == QLatin1String("message"))
            result.append(object.value(QStringLiteral("parsed")).toObject());
    }
    return result;
}

QString SmtpPeer::lastMessageText()
{
    const QList<QJsonObject> parsed = parsedMessages();
    if (parsed.isEmpty())
        return QString();
    // Only the first part of the last parsed message is used, its payload decoded from Base64 and
    // read as UTF-8.
    const QJsonArray parts = parsed.last().value(QStringLiteral("parts")).toArray();
    if (parts.isEmpty())
        return QString();
    return QString::fromUtf8(QByteArray::fromBase64(
        parts.first().toObject().value(QStringLiteral("payload_b64")).toString().toLatin1()));
}

bool SmtpPeer::waitForEvents(const QString& event, int count, int timeoutMs)
{
    // Each poll calls events(), which syncs with the peer, so new events show up between polls.
    // Repeats count: a count of 2 needs two events of that name.
    return test_support::waitUntil(
        [&] {
            int found = 0;
            for (const QJsonObject& object : events())
                found += object.value(QStringLiteral("event")).toString() == event ? 1 : 0;
            return found >= count;
        },
        timeoutMs);
}
