/*
 * Converts the path to native separators before the concrete monitor and its worker see it.
 */
#include "DiskUseInfoMonitor.h"

#include "impl/DiskUseInfoMonitorImpl.h"

#include <QDir>

DiskUseInfoMonitor::DiskUseInfoMonitor(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
}

DiskUseInfoMonitor* DiskUseInfoMonitor::create(const QString& path, QObject* parent)
{
    return new system_info_kit_impl::DiskUseInfoMonitorImpl(QDir::toNativeSeparators(path), parent);
}
