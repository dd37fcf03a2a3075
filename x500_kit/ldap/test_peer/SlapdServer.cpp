/*
 * Runs a real slapd for tests. start writes the configuration, schema and LDIF into a temporary
 * folder and provides the TLS key and certificate. It loads the data offline with slapadd, then
 * calls launch, which picks two free loopback ports, starts slapd in the foreground and polls
 * until both listeners accept. run is the shared helper for the one-shot tools (slapadd, openssl,
 * ldapmodify) and leaves their output in m_errorText when they fail. modify uses m_ldapPort, so it
 * needs a started server.
 */
#include "SlapdServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Two attribute types and an auxiliary object class that allows them. It is written to a file that
// the configuration includes.
const char* const kSlapdSchema = R"(
attributetype ( 1.2.840.113556.1.2.141 NAME 'department'
    EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 2.16.840.1.113730.3.1.35 NAME 'thumbnailPhoto'
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.99999.7.1 NAME 'talmexTestPerson' SUP top AUXILIARY
    MAY ( department $ thumbnailPhoto ) )
)";

// The trailing blank line ends the last entry, so the LDIF given to start can be appended
// directly.
const char* const kSlapdBaseLdif = R"(dn: dc=example,dc=org
objectClass: dcObject
objectClass: organization
o: Example
dc: example

dn: ou=people,dc=example,dc=org
objectClass: organizationalUnit
ou: people

dn: cn=reader,dc=example,dc=org
objectClass: person
cn: reader
sn: reader
userPassword: reader

dn: cn=limited,dc=example,dc=org
objectClass: person
cn: limited
sn: limited
userPassword: limited

)";

// Port 0 lets the system choose. The probe server closes on return, so the port is only likely to
// stay free, which is why launch is retried. 0 means listening failed.
quint16 freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return server.serverPort();
}

bool writeTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    // Comparing the bytes written with the UTF-8 size catches a short write as well as a failed
    // open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Each probe waits at most 200 ms. launch repeats it in its polling loop.
    return socket.waitForConnected(200);
}

} // namespace

SlapdServer::~SlapdServer()
{
    stop();
}

bool SlapdServer::run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    // Merged channels let a single readAll on failure hold both standard output and error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        m_errorText = program + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    // Closing the write channel gives the tool end of input. With empty input, a tool that reads
    // standard input sees its end at once.
    process.write(input);
    process.closeWriteChannel();
    // A timeout, a crash or a nonzero exit code all fail, with the merged output as the error
    // text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_errorText = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool SlapdServer::start(const QString& ldif)
{
    if (!m_dir.isValid()) {
        m_errorText = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir.path();
    // The mdb database directory must exist before slapadd writes into it.
    QDir().mkpath(dir + QStringLiteral("/db"));
    // %1 stands for the temporary folder in every path. The two limits lines and the access lines
    // give the reader and limited accounts their restrictions.
    const QString config = QStringLiteral(
        "include /etc/ldap/schema/core.schema\n"
        "include /etc/ldap/schema/cosine.schema\n"
        "include /etc/ldap/schema/inetorgperson.schema\n"
        "include %1/talmex-test.schema\n"
        "modulepath /usr/lib/ldap\n"
        "moduleload back_mdb\n"
        "pidfile %1/slapd.pid\n"
        "argsfile %1/slapd.args\n"
        "TLSCertificateFile %1/cert.pem\n"
        "TLSCertificateKeyFile %1/key.pem\n"
        "database mdb\n"
        "maxsize 10485760\n"
        "suffix \"dc=example,dc=org\"\n"
        "rootdn \"cn=admin,dc=example,dc=org\"\n"
        "rootpw secret\n"
        "directory %1/db\n"
        "limits dn.exact=\"cn=reader,dc=example,dc=org\" size=1\n"
        "limits dn.exact=\"cn=limited,dc=example,dc=org\" size.unchecked=disabled\n"
        "access to attrs=userPassword by anonymous auth by self write by * none\n"
        "access to * by * read\n").arg(dir);
    if (!writeTextFile(dir + QStringLiteral("/slapd.conf"), config)
        || !writeTextFile(dir + QStringLiteral("/talmex-test.schema"), QString::fromUtf8(kSlapdSchema))
        || !writeTextFile(dir + QStringLiteral("/data.ldif"), QString::fromUtf8(kSlapdBaseLdif) + ldif)) {
        m_errorText = QStringLiteral("cannot write the configuration");
        return false;
    }
    // The key and certificate are placed before slapadd and slapd read the configuration that
    // names them.
    if (!writeTlsFiles(dir))
        return false;
    // slapadd writes the LDIF straight into the database files while no server is running.
    if (!run(QStringLiteral("/usr/sbin/slapadd"),
             {QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"), QStringLiteral("-l"),
              dir + QStringLiteral("/data.ldif")}))
        return false;

    // Tests run in parallel: another process may take a port between our
    // probe and slapd's bind, so a slapd that cannot listen is retried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt calls launch, which chooses new ports.
        if (launch())
            return true;
    }
    return false;
}

bool SlapdServer::writeTlsFiles(const QString& dir)
{
    // Made once a process: an RSA key takes the generator a good part of a
    // second, and every directory of the tests may serve the same one.
    static QByteArray key;
    static QByteArray certificate;
    const QString keyPath = dir + QStringLiteral("/key.pem");
    const QString certificatePath = dir + QStringLiteral("/cert.pem");
    // The first call has openssl write directly into this folder and then caches the bytes. Later
    // calls, for other folders, only write the cached copies. If reading back fails, the cache
    // stays empty and the next call generates again.
    if (key.isEmpty() || certificate.isEmpty()) {
        if (!run(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath,
                  QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                  QStringLiteral("/CN=talmex-test-directory")}))
            return false;
        QFile keyFile(keyPath);
        QFile certificateFile(certificatePath);
        if (keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly)) {
            key = keyFile.readAll();
            certificate = certificateFile.readAll();
        }
        return true;
    }
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::WriteOnly) || keyFile.write(key) != key.size() || !certificateFile.open(QIODevice::WriteOnly)
        || certificateFile.write(certificate) != certificate.size()) {
        m_errorText = QStringLiteral("cannot write the TLS key and certificate");
        return false;
    }
    return true;
}

bool SlapdServer::launch()
{
    const QString dir = m_dir.path();
    // Each probe closes its server, so two probes can return the same port. The loop draws again
    // until they differ.
    m_ldapPort = freeLoopbackPort();
    m_ldapsPort = freeLoopbackPort();
    while (m_ldapsPort == m_ldapPort)
        m_ldapsPort = freeLoopbackPort();
    m_slapd.setProcessChannelMode(QProcess::MergedChannels);
    // -d keeps slapd in the foreground, so it is our child and ends with us.
    m_slapd.start(QStringLiteral("/usr/sbin/slapd"),
                  {QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"), QStringLiteral("-h"),
                   QStringLiteral("ldap://127.0.0.1:%1/ ldaps://127.0.0.1:%2/").arg(m_ldapPort).arg(m_ldapsPort),
                   QStringLiteral("-d"), QStringLiteral("0")});
    if (!m_slapd.waitForStarted(10000)) {
        m_errorText = QStringLiteral("slapd did not start: ") + m_slapd.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // Both listeners must accept before slapd counts as up. An early exit or 15 s of waiting ends
    // the attempt with slapd's output.
    while (!(acceptsConnections(m_ldapPort) && acceptsConnections(m_ldapsPort))) {
        if (m_slapd.state() != QProcess::Running || clock.hasExpired(15000)) {
            m_errorText = QStringLiteral("slapd did not come up: ") + QString::fromLocal8Bit(m_slapd.readAll());
            // Ends a slapd that is still running after the timeout. If it has already exited, stop
            // returns at once.
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    // A slapd that lost a port to another listener exits at once; the ports
    // answering were then not its own.
    QThread::msleep(50);
    // A slapd that has already exited needs no stop.
    if (m_slapd.state() != QProcess::Running) {
        m_errorText = QStringLiteral("slapd ended: ") + QString::fromLocal8Bit(m_slapd.readAll());
        return false;
    }
    return true;
}

void SlapdServer::stop()
{
    // Returns at once when nothing runs, so the destructor does nothing after an earlier stop.
    if (m_slapd.state() == QProcess::NotRunning)
        return;
    // A polite end first; kill follows only if slapd is still running after 10 s.
    m_slapd.terminate();
    if (!m_slapd.waitForFinished(10000)) {
        m_slapd.kill();
        m_slapd.waitForFinished(5000);
    }
}

bool SlapdServer::modify(const QString& ldif)
{
    // -M (ManageDsaIT): referral objects are changed as entries rather than
    // answered with their referral.
    return run(QStringLiteral("/usr/bin/ldapmodify"),
               {QStringLiteral("-x"), QStringLiteral("-M"), QStringLiteral("-H"), QStringLiteral("ldap://127.0.0.1:%1").arg(m_ldapPort),
                QStringLiteral("-D"), QString::fromLatin1(kAdminDn), QStringLiteral("-w"),
                QString::fromLatin1(kAdminPassword)},
               ldif.toUtf8());
}
