/*
 * Forwards the public logger's static entry points to the process-wide implementation, which
 * creates the logger and installs Qt's message handler on first use.
 */
#include "ApplicationLogger.h"

#include "application_logger_impl/ApplicationLoggerImpl.h"

ApplicationLogger* ApplicationLogger::instance()
{
    return application_logger_impl::ApplicationLoggerImpl::processInstance();
}

void ApplicationLogger::outputRecord(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    application_logger_impl::ApplicationLoggerImpl::outputRecord(type, context, message);
}
