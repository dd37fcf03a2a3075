#include "TalmexServerApp.h"

#include "ApplicationLogger.h"
#include "ApplicationLoggerSettings.h"
#include "CommandLineArgs.h"
#include "CommandLineArgsHandler.h"
#include "ca_certificates/CaCertificateLoader.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "initial_data_filler/InitialDataFiller.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "talmex_server_control_executor/TalmexServerControlExecutor.h"
#include "QuitSignalHandler.h"
#include "HttpRequestProcessor.h"
#include "NetworkMessageProcessor.h"
#include "RequestHandler.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "TalmexServerIdleDetector.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_listener/TcpListener.h"
#include "V8ToV9DatabaseConvertor.h"
#include "misc/DataLayerException.h"
#include "prime/EventLoopFreezeLogger.h"
#include "misc/FileUtil.h"
#include "prime/Version.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

namespace {

const Version kApplicationVersion(2, 6, 1, 25082214);
constexpr int kDatabaseVersion = 9;
constexpr int kLogLevelThreshold = 4;
constexpr qint64 kMaxLogFileSize = 104857600;
constexpr int kMaxLogFilesCount = 50;

// Why the lock could not be taken: held by another process, or the lock file
// could not be written (a full disk must not pass for another process).
QString databaseLockFailureText(const QLockFile& lockFile, const QString& storageDir)
{
    if (lockFile.error() == QLockFile::LockFailedError)
        return QStringLiteral("Database is locked by another process.");
    const QStorageInfo volume(storageDir);
    // Less than a block left holds no lock file.
    if (volume.isValid() && volume.bytesAvailable() < qMax(volume.blockSize(), 4096))
        return QStringLiteral("Cannot write the database lock file: no space left on the device of ") + storageDir;
    return QStringLiteral("Cannot write the database lock file in ") + storageDir;
}

} // namespace

void scheduleExit(int exitCode)
{
    QTimer::singleShot(0, Qt::PreciseTimer, QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); });
}

QString TalmexServerApp::databaseFileName()
{
    return QStringLiteral("talmex_server_database_v") + QString::number(kDatabaseVersion) + QStringLiteral(".db");
}

TalmexServerApp::TalmexServerApp(int& argc, char** argv) : QCoreApplication(argc, argv)
{
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    // In place of a window-close message: SIGTERM and SIGINT quit in order.
    QuitSignalHandler::install();
    new EventLoopFreezeLogger(this);

    setOrganizationName(QStringLiteral("Talmex"));
    setApplicationName(QStringLiteral("Talmex Server"));
    setApplicationVersion(kApplicationVersion.toString());

    const CommandLineArgs args(*this);

    // A log folder that cannot take the files ends start-up, as a storage
    // folder does, rather than leaving the logs elsewhere or nowhere. Said
    // before the logger starts, as a refused option is: its start makes its
    // folders in the per-user data folder, and a refused start writes nothing.
    const QString logDirFailure = args.logDir().isEmpty() ? QString() : logDirFailureText(args.logDir());
    if (!logDirFailure.isEmpty()) {
        qCritical().noquote() << logDirFailure;
        scheduleExit(1);
        return;
    }
    // A listen host that gives no address is refused as early, before the
    // storage and the certificate are made for a server that cannot run.
    QString listenHostError;
    if (TcpListener::resolveListenAddress(args.listenHostPort().host(), &listenHostError).isNull()) {
        qCritical().noquote() << QStringLiteral("Invalid '--listen' option: the host \"%1\" gives no address (%2). "
                                                "HOST:PORT is expected, an IPv6 address in brackets: [::1]:7777.")
                                     .arg(args.listenHostPort().host(), listenHostError);
        scheduleExit(1);
        return;
    }
    ApplicationLogger::instance()->setSettings(ApplicationLoggerSettings(
        true, !args.logDir().isEmpty(), LogLevel::fromInt(kLogLevelThreshold), kMaxLogFileSize, kMaxLogFilesCount,
        false, QString(), args.logDir()));

    qInfo().noquote().nospace() << "Starting Talmex Server...";
    qInfo().noquote().nospace() << "Version: " << applicationVersion();
    // Every client holds a descriptor: the soft limit (often 1,024) would
    // cap the clients long before memory does.
    qInfo().noquote().nospace() << "Limit of open files (one per client connection): "
                                << FileUtil::raiseOpenFileLimit();

    CommandLineArgsHandler commandLineArgsHandler(args);

    if (!ensureStorageDir(args.storageDir()))
        return;

    const QString storageDir = QFileInfo(args.storageDir()).absoluteFilePath();
    if (!QDir().mkpath(storageDir)) {
        qCritical() << "Cannot create directory:" << storageDir;
        scheduleExit(1);
        return;
    }

    const QString databasePath = QFileInfo(QDir(storageDir).filePath(databaseFileName())).absoluteFilePath();

    // The lock comes before the conversion of an older database file, so two
    // processes starting together never convert at once.
    m_databaseLockFile = std::make_unique<QLockFile>(databasePath + QStringLiteral(".lock"));
    m_databaseLockFile->setStaleLockTime(0);
    m_databaseLockFile->removeStaleLockFile();
    if (!m_databaseLockFile->tryLock(0)) {
        qCritical().noquote() << databaseLockFailureText(*m_databaseLockFile, storageDir);
        scheduleExit(1);
        return;
    }

    {
        V8ToV9DatabaseConvertor convertor;
        if (!convertor.tryToConvertIfNotExists(storageDir)) {
            scheduleExit(1);
            return;
        }
    }

    if (QFileInfo::exists(databasePath))
        qInfo() << "Using existing database: " << databasePath;

    // A database that cannot be opened or read ends start-up like any other
    // start-up failure: logged, then exit code 1 at the first pass.
    Engine* engine = nullptr;
    try {
        auto* storage = new storage_impl::StorageImpl(databasePath);
        StorageCache* storageCache = newStorageCacheImpl(storage, this);
        engine = new engine_impl::EngineImpl(storageCache, this);
        m_engine = engine;
        if (!commandLineArgsHandler.executeCommands(engine)) {
            scheduleExit(1);
            return;
        }
    } catch (const DataLayerException& e) {
        qCritical() << e.toString();
        scheduleExit(1);
        return;
    }

    CaCertificateLoader::loadExtraCaCertificates();

    TalmexServerConfig config(args.listenHostPort(), args.isCloudMode(),
                              QFileInfo(databasePath).absolutePath() + QStringLiteral("/attachments"),
                              args.webApiSessionTimeoutSec(), args.mobileSessionTimeoutSec());
    config.setPushTokenServiceUrl(args.pushTokenServiceUrl());
    config.setLogInDeadlineMillis(qint64(args.loginTimeoutSec()) * 1000);
    config.setInputWaitMillis(qint64(args.inputWaitTimeoutSec()) * 1000);
    config.setMaxAnonymousConnectionsPerAddress(args.maxAnonymousConnectionsPerAddress());
    config.setPeerCloseAnswerTimeoutMillis(args.peerCloseAnswerTimeoutSec() * 1000);
    config.setMaxSharedAttachmentsPerCall(args.maxSharedAttachmentsPerCall());
    config.setMaxUnsentOutputPerUser(qint64(args.maxUnsentOutputPerUserMiB()) * 1024 * 1024);
    config.setMaxUnsentOutputPerAddress(qint64(args.maxUnsentOutputPerAddressMiB()) * 1024 * 1024);
    config.setMaxRequestBodiesPerUser(qint64(args.maxRequestBodiesPerUserMiB()) * 1024 * 1024);
    config.setMaxRequestBodiesPerAddress(qint64(args.maxRequestBodiesPerAddressMiB()) * 1024 * 1024);
    config.setVerificationCodeLifetimeMillis(args.verificationCodeLifetimeSec() * 1000);
    config.setVerificationMailAnswerTimeoutMillis(args.verificationMailAnswerTimeoutSec() * 1000);
    config.setSmtpRetryDelayMillis(args.smtpRetryDelaySec() * 1000);
    auto* server = new TalmexServer(config, engine, this);
    m_server = server;
    // Users whose deletion an earlier run answered but did not finish; once
    // the server follows the engine's events (their files go with them).
    engine->userEngine()->resumePendingDeletions();
    // The request processors and the web interface connect to the server's
    // networkMessage and httpRequest here, before anything listens.
    auto* networkMessageProcessor = new NetworkMessageProcessor(server, server);
    connect(server, &TalmexServer::networkMessage, networkMessageProcessor, &NetworkMessageProcessor::onNetworkMessage);
    HttpRequestProcessor* httpRequestProcessor =
        HttpRequestProcessor::create(server, networkMessageProcessor, args.webRootDir(), server);
    connect(server, &TalmexServer::httpRequest, httpRequestProcessor, &HttpRequestProcessor::handleTcpSocket);
    httpRequestProcessor->setUploadFolder(emptiedUploadFolder(storageDir));
    if (!server->restartTcpUdpListeners()) {
        // In order: what the start stored (an administrator command's
        // change) is committed at the first pass, and said so, before the end.
        qCritical().noquote() << "The server cannot start: the listen address" << args.listenHostPort().toHostPortString()
                              << "cannot be used.";
        scheduleExit(1);
        return;
    }

    if (args.isCloudMode() && args.idleTimeoutSec() != 0)
        new TalmexServerIdleDetector(args.idleTimeoutSec(), server->tcpConnectionPool(), this);
    if (args.isCloudMode() && !args.controlServerHostPort().isNull()) {
        TalmexServerControlExecutor* controlExecutor =
            TalmexServerControlExecutor::create(engine, args.controlServerHostPort(), server->listenHostPort(), this);
        controlExecutor->start();
    }

    // The last step, in every mode: an empty database gets its first content.
    if (!initial_data_filler::fillDatabaseIfEmpty(args.testDataFillerConfigPath(), args.isCloudMode(), server,
                                                  &QuitSignalHandler::isQuitRequested))
        scheduleExit(1);
}

TalmexServerApp::~TalmexServerApp()
{
    delete m_server;
    m_server = nullptr;
    delete m_engine;
    m_engine = nullptr;
    m_databaseLockFile.reset();
}

bool TalmexServerApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const DataLayerException& e) {
        qCritical() << e.toString();
        // A request whose later step failed is answered by its road and its
        // handler goes, instead of waiting for ever.
        RequestHandler* handler = RequestHandler::ofReceiver(receiver);
        if (handler != nullptr && handler->thread() == QThread::currentThread())
            handler->abandonAfterStorageFailure();
        return false;
    }
}

QString TalmexServerApp::emptiedUploadFolder(const QString& storageDir)
{
    // Only this process, which holds the database lock, uses the folder: what
    // lies there was left by uploads that a crash cut short.
    const QString folder = QDir(storageDir).filePath(QStringLiteral("upload_parts"));
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        qCritical() << "Cannot create the upload folder:" << folder;
        return folder;
    }
    const QStringList leftOver = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : leftOver) {
        if (!dir.remove(name))
            qCritical() << "Cannot remove the left-over upload part:" << dir.filePath(name);
    }
    if (!leftOver.isEmpty())
        qInfo() << "Removed" << leftOver.size() << "upload part files left by an earlier run";
    return folder;
}

QString TalmexServerApp::logDirFailureText(const QString& logDir)
{
    const QString folder = QFileInfo(logDir).absoluteFilePath();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("Cannot use the log folder ") + folder + QStringLiteral(": it is not a folder.");
    // A refusal leaves nothing behind: the folders made on the way go again.
    QString existing = folder;
    while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    const auto removeMadeFolders = [&] {
        for (QString made = folder; made.size() > existing.size(); made = QFileInfo(made).absolutePath())
            QDir().rmdir(made);
    };
    if (!QDir().mkpath(folder)) {
        removeMadeFolders();
        return QStringLiteral("Cannot create the log folder ") + folder + QLatin1Char('.');
    }
    // Permission bits do not tell (root, read-only mounts): try a file.
    QTemporaryFile probe(folder + QStringLiteral("/.talmex-write-check-XXXXXX"));
    if (!probe.open()) {
        const QString error = probe.errorString();
        removeMadeFolders();
        return QStringLiteral("Cannot write in the log folder ") + folder + QStringLiteral(": ") + error;
    }
    return QString();
}

bool TalmexServerApp::ensureStorageDir(const QString& storageDir)
{
    const QString folder = QFileInfo(storageDir).absolutePath();
    if (QDir().mkpath(folder))
        return true;
    qCritical() << "Cannot create storage folder:" << folder;
    scheduleExit(1);
    return false;
}
