#include "SslCertificateManager.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine_helpers/ServerPropertyWatcher.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "prime/GreenTimer.h"
#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QStringList>
#include <QTimer>

namespace {

SslCertificateManager::SelfSignedCertificateFactory g_sslManagerCertificateFactory = nullptr;

SslCertificate makeNewSelfSignedCertificate(QStringList* errors)
{
    if (g_sslManagerCertificateFactory)
        return g_sslManagerCertificateFactory(errors);
    return SslCertificateUtil::createSelfSignedCertificate(errors);
}

void quitWithExitCodeOneLater()
{
    QTimer::singleShot(0, Qt::PreciseTimer, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
}

// Leaves through the event loop once the writes of this pass are committed
// (or failed to commit), so the engine call in progress returns and nothing
// ends the process in the middle of a write.
void quitForMissingCertificate(Engine* engine)
{
    engine->runAfterCommit(QCoreApplication::instance(), quitWithExitCodeOneLater);
}

} // namespace

SslCertificateManager::SslCertificateManager(Engine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_sslCertificate(std::make_unique<SslCertificate>())
    , m_renewalCheckTimer(new GreenTimer(this))
{
    auto* watcher = new ServerPropertyWatcher(ServerPropertyType::ServerSslOptions, m_engine, this);
    QObject::connect(watcher, &ServerPropertyWatcher::serverPropertyChanged, this,
                     &SslCertificateManager::refreshSslCertificate);
    QObject::connect(m_renewalCheckTimer, &GreenTimer::timeout, this, &SslCertificateManager::refreshSslCertificate);
    m_renewalCheckTimer->start(kRenewalCheckIntervalMillis);
    refreshSslCertificate();
}

SslCertificateManager::~SslCertificateManager() = default;

void SslCertificateManager::setSelfSignedCertificateFactoryForTests(SelfSignedCertificateFactory factory)
{
    g_sslManagerCertificateFactory = factory;
}

void SslCertificateManager::refreshSslCertificate()
{
    const ServerSslOptions options = m_engine->serverPropertyEngine()->getServerSslOptions();
    if (options.isUseCaCertificateForSsl()) {
        QStringList errors;
        const SslCertificate loaded = SslCertificateUtil::loadCertificateAndKey(
            options.caCertificateInPem().toUtf8(), options.caCertificatePrivateKey().toUtf8(),
            options.privateKeyPassword().toUtf8(), &errors);
        if (!loaded.isNull()) {
            qDebug() << "SSL certificate loaded successfully from ServerSslOptions";
            setSslCertificate(loaded);
            return;
        }
        // Serving on with the self-signed certificate keeps the server
        // reachable, so that an administrator can set a pair that works.
        qCritical().noquote() << "Cannot create SSL certificate from ServerSslOptions ("
                + errors.join(QStringLiteral("; ")) + "): serving with the self-signed SSL certificate";
    }
    const SslCertificate selfSigned = getOrCreateSelfSignedSslCertificate();
    // Without a certificate the listener would serve plain TCP; the process
    // is quitting anyway, so the port keeps what it had.
    if (selfSigned.isNull())
        return;
    setSslCertificate(selfSigned);
}

void SslCertificateManager::setSslCertificate(const SslCertificate& sslCertificate)
{
    if (sslCertificate == *m_sslCertificate)
        return;
    *m_sslCertificate = sslCertificate;
    Q_EMIT changed();
}

SslCertificate SslCertificateManager::getOrCreateSelfSignedSslCertificate()
{
    const SelfSignedSslCertificateOptions options =
        m_engine->serverPropertyEngine()->getSelfSignedSslCertificateOptions();
    if (options.isNull())
        return recreateSelfSignedSslCertificate();

    qDebug() << "Reading the saved self-signed SSL certificate from local storage...";
    // Reading the pair also checks that the key belongs to the certificate: a
    // mismatched pair would fail every handshake.
    const SslCertificate stored = SslCertificateUtil::loadCertificateAndKey(
        options.caCertificateInPem(), options.privateKeyInPem(), QByteArray(), nullptr);
    const QDateTime expiry = stored.certificate().expiryDate();
    if (stored.isNull() || stored.privateKey().algorithm() != QSsl::Rsa || !expiry.isValid()) {
        qCritical() << "Invalid self-signed SSL certificate from local storage. Creating new one.";
        return recreateSelfSignedSslCertificate();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One that becomes valid only later was made while the system clock ran
    // ahead; clients that check dates refuse it until then.
    const QDateTime effective = stored.certificate().effectiveDate();
    if (expiry <= now.addSecs(kRenewalMarginSeconds) || effective > now) {
        qInfo().noquote() << "The saved self-signed SSL certificate is valid from"
                          << effective.toUTC().toString(Qt::ISODate) << "until"
                          << expiry.toUTC().toString(Qt::ISODate) << "Creating new one.";
        if (expiry <= now)
            return recreateSelfSignedSslCertificate();
        // Still valid: a failure to make its successor is no reason to stop.
        const SslCertificate renewed = createAndStoreSelfSignedSslCertificate();
        return renewed.isNull() ? stored : renewed;
    }
    qDebug() << "The saved self-signed SSL certificate successfully read from local storage.";
    return stored;
}

SslCertificate SslCertificateManager::recreateSelfSignedSslCertificate()
{
    const SslCertificate created = createAndStoreSelfSignedSslCertificate();
    if (created.isNull())
        quitForMissingCertificate(m_engine);
    return created;
}

SslCertificate SslCertificateManager::createAndStoreSelfSignedSslCertificate()
{
    qDebug() << "Creating a new self-signed SSL certificate...";
    QStringList errors;
    const SslCertificate created = makeNewSelfSignedCertificate(&errors);
    if (created.isNull()) {
        qCritical().noquote() << "Cannot create self-signed SSL certificate. Errors:"
                              << errors.join(QStringLiteral("; "));
        return SslCertificate();
    }
    m_engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(
        SelfSignedSslCertificateOptions(created.certificate().toPem(), created.privateKey().toPem()));
    qDebug() << "A new self-signed SSL certificate created successfully.";
    return created;
}
