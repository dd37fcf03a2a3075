/*
 * Answers the four administrator requests about the server's own state, and lists their handlers
 * in a table that serverAdministrationHandlers() returns as a span. The health, crash-report and
 * delete handlers build their responses synchronously in handle(). They read from the server's
 * pools, its health probe and the application logger's crash report files. The crash simulation
 * works in start() instead and answers through finalize().
 */
#include "network_message_processor_impl/server_administration/ServerAdministrationRequestHandlers.h"

#include "ApplicationLogger.h"
#include "ExecutionMonitor.h"
#include "TalmexServer.h"
#include "TalmexServerHealthProbe.h"
#include "network_message_processor_impl/ProtocolVersion.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

csp::Response* ServerHealthRequestHandler::handle()
{
    // Both counts are read at answer time, so they include the asking connection and its session.
    const qint32 sessionCount = qint32(m_server->userSessionPool()->count());
    const qint32 connectionCount = m_server->tcpConnectionPool()->count();
    // Milliseconds since the start time the server recorded, measured on the wall clock.
    const qint64 uptimeMillis = QDateTime::currentMSecsSinceEpoch() - m_server->startUtcMillis();
    // The minimum and maximum protocol versions are both kTalmexProtocolVersion, so the server
    // offers a single version.
    return new csp::ServerHealthResponse(m_request.requestId(), m_server->healthProbe()->health(),
                                         QCoreApplication::applicationVersion(), kTalmexProtocolVersion,
                                         kTalmexProtocolVersion, uptimeMillis, connectionCount, sessionCount);
}

void SimulateServerCrashRequestHandler::start()
{
    switch (m_request.crashThreadType()) {
    case 0:
        ExecutionMonitor::simulateCrashInCurrentThread();
    case 1:
        ExecutionMonitor::simulateCrashInWorkerThread();
        break;
    default:
        break;
    }
    finalize(new csp::SimulateServerCrashResponse(m_request.requestId(), csp::ResponseError()));
}

csp::Response* ServerCrashReportsRequestHandler::handle()
{
    // A negative limit stays negative, so the loop below never runs and the answer is empty; a
    // limit above kMaxCrashReports is cut down to it.
    const int limit = std::min(m_request.limit(), kMaxCrashReports);
    const QFileInfoList files = ApplicationLogger::instance()->crashReportFiles();
    QStringList reports;
    qsizetype totalChars = 0;
    // Walks the logger's list from its last entry backwards. A file that cannot be opened is
    // skipped and does not count toward the limit.
    for (qsizetype i = files.size() - 1; i >= 0 && reports.size() < limit; --i) {
        QFile file(files.at(i).absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString report = QStringLiteral("File: ") + files.at(i).absoluteFilePath() + QStringLiteral("\r\n\r\n")
                         + QString::fromUtf8(file.readAll());
        // Worked case: with 1 MiB reports the first already totals a little over 1,048,576
        // characters, and the second pushes the sum past 2,097,152, so only one report is sent.
        totalChars += report.size();
        // The first report always goes; later ones only while the answer
        // stays well inside one frame.
        if (!reports.isEmpty() && totalChars > kMaxCrashReportsChars)
            break;
        reports.append(std::move(report));
    }
    return new csp::ServerCrashReportsResponse(m_request.requestId(), reports);
}

csp::Response* DeleteServerCrashReportsRequestHandler::handle()
{
    ApplicationLogger::instance()->removeCrashReports();
    return new csp::DeleteServerCrashReportsResponse(m_request.requestId(), csp::ResponseError());
}

namespace {

const RequestHandlerTableEntry kServerAdministrationHandlers[] = {
    handlerEntry<ServerHealthRequestHandler>(),
    handlerEntry<SimulateServerCrashRequestHandler>(),
    handlerEntry<ServerCrashReportsRequestHandler>(),
    handlerEntry<DeleteServerCrashReportsRequestHandler>(),
};

} // namespace

std::span<const RequestHandlerTableEntry> serverAdministrationHandlers()
{
    return kServerAdministrationHandlers;
}

} // namespace network_message_processor_impl
