#include "ApplicationLogger.h"

#include "application_logger_impl/ApplicationLoggerImpl.h"

ApplicationLogger* ApplicationLogger::instance()
{
    return application_logger_impl::ApplicationLoggerImpl::processInstance();
}
