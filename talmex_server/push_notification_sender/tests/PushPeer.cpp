/*
 * Provides the HTTPS peers the push tests talk to: a temporary certificate authority and server
 * certificate made with the openssl command, and PushPeer, which runs a node script as a child
 * process. The test and the script exchange newline-ended JSON over the child's standard streams.
 * The test writes control objects to the script's input. The script reports listening, configured
 * and request events on its output, which readEvents turns into the port, an acknowledgement count
 * and the list of requests.
 */
#include "PushPeer.h"

#include "TestUtil.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Runs openssl in dir with output and errors merged, allowing up to a minute. A timeout, crash or
// nonzero exit marks the current test failed with the command line and output, and returns false.
bool runOpenSsl(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "openssl " << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAll().toStdString();
    return ok;
}

} // namespace

PushTestCertificates::PushTestCertificates()
{
    const QString dir = m_dir.path();
    QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
    if (!m_dir.isValid() || !extensions.open(QIODevice::WriteOnly))
        return;
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // -nodes leaves the keys unencrypted, so the peer can load them without a passphrase.
    m_isValid = runOpenSsl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                                  QStringLiteral("-out"), QStringLiteral("ca.crt"),
                                                  QStringLiteral("-days"), QStringLiteral("2"),
                                                  QStringLiteral("-subj"), QStringLiteral("/CN=Push Test CA")})
        && runOpenSsl(dir, QStringList{QStringLiteral("req")} + ecKey
                               + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                             QStringLiteral("-out"), QStringLiteral("server.csr"),
                                             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
        && runOpenSsl(dir, QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                       QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                                       QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                                       QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                                       QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                       QStringLiteral("-extfile"), QStringLiteral("server.ext")});
    if (m_isValid)
        m_caCertificates = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("ca.crt")));
    m_isValid = m_isValid && m_caCertificates.size() == 1;
}

const PushTestCertificates& PushTestCertificates::instance()
{
    // A function-local static: built on first use and shared by every peer; its temporary
    // directory with the key files stays until the process ends.
    static const PushTestCertificates certificates;
    return certificates;
}

QJsonObject PushPeerRequest::bodyJson() const
{
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(m_body).object();
}

// If the certificates or node are missing, the test is marked failed and the port stays 0, so
// isRunning() reports false.
PushPeer::PushPeer(Mode mode)
{
    const PushTestCertificates& certificates = PushTestCertificates::instance();
    if (!certificates.isValid()) {
        ADD_FAILURE() << "no test certificates";
        return;
    }
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        ADD_FAILURE() << "node not found (scripts/install-deps.sh installs nodejs)";
        return;
    }
    const char* modeName = mode == Mode::Apns ? "apns" : mode == Mode::Fcm ? "fcm" : "token";
    // Connected before start, so no event line is missed.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readEvents(); });
    // The script's error output goes straight to the test's own, leaving standard output for
    // events only.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(node, {QStringLiteral(TALMEX_TEST_DATA_DIR "/push_peer.js"), QLatin1String(modeName),
                           certificates.serverCertificateFile(), certificates.serverKeyFile()});
    // Waits up to 30 s for the listening event and stops early if the process dies; port 0
    // afterwards means startup failed.
    if (!test_support::waitUntil([this] { return m_port != 0 || m_process.state() == QProcess::NotRunning; },
                                 30000)
        || m_port == 0)
        ADD_FAILURE() << "the " << modeName << " peer did not start";
}

PushPeer::~PushPeer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel(); // the peer ends when its input closes
    // Gives the script 5 s to exit after its input closes, then kills it and waits again, so the
    // child does not outlive the peer.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl PushPeer::baseUrl() const
{
    // Always the loopback address, matching the certificate's IP name; the port is 0 if the peer
    // never started.
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
}

void PushPeer::answer(int status, const QByteArray& body)
{
    configure(QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("body"), QString::fromUtf8(body)}});
}

void PushPeer::dropConnections()
{
    configure(QJsonObject{{QStringLiteral("action"), QStringLiteral("destroy")}});
}

void PushPeer::redirectTo(const QUrl& target)
{
    // The location header names the target the 307 sends the client on to.
    configure(QJsonObject{{QStringLiteral("status"), 307},
                          {QStringLiteral("body"), QString()},
                          {QStringLiteral("headers"), QJsonObject{{QStringLiteral("location"), target.toString()}}}});
}

void PushPeer::hangRequests()
{
    configure(QJsonObject{{QStringLiteral("action"), QStringLiteral("hang")}});
}

void PushPeer::dripAnswers()
{
    configure(QJsonObject{{QStringLiteral("action"), QStringLiteral("drip")}});
}

void PushPeer::configure(const QJsonObject& control)
{
    // Computed before writing, so the wait below ends only on the acknowledgement for this
    // control, not an earlier one.
    const int expected = m_configuredCount + 1;
    // Compact JSON has no line breaks, so the control is exactly one line for the script.
    m_process.write(QJsonDocument(control).toJson(QJsonDocument::Compact) + '\n');
    if (!test_support::waitUntil([&] { return m_configuredCount >= expected; }, 10000))
        ADD_FAILURE() << "the peer did not take its new answer";
}

bool PushPeer::waitForRequests(int count, int timeoutMs)
{
    // Counts every request since the peer started, not since the last call.
    return test_support::waitUntil([&] { return m_requests.size() >= count; }, timeoutMs);
}

void PushPeer::readEvents()
{
    // Output may arrive in pieces; a partial line stays in m_buffer until its newline comes.
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        // An unreadable line gives an empty object with no event type and is skipped.
        const QJsonObject event = QJsonDocument::fromJson(m_buffer.left(end)).object();
        m_buffer.remove(0, end + 1);
        const QString type = event.value(QLatin1String("event")).toString();
        if (type == QLatin1String("listening")) {
            m_port = quint16(event.value(QLatin1String("port")).toInt());
        } else if (type == QLatin1String("configured")) {
            ++m_configuredCount;
        } else if (type == QLatin1String("request")) {
            PushPeerRequest request;
            request.m_method = event.value(QLatin1String("method")).toString();
            request.m_path = event.value(QLatin1String("path")).toString();
            request.m_httpVersion = event.value(QLatin1String("httpVersion")).toString();
            const QJsonObject headers = event.value(QLatin1String("headers")).toObject();
            for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
                request.m_headers.insert(it.key(), it.value().toString());
            // The body arrives as a JSON string and is kept as its UTF-8 bytes.
            request.m_body = event.value(QLatin1String("body")).toString().toUtf8();
            m_requests.append(request);
        }
    }
}
