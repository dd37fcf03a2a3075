/*
 * Maps Qt's message types onto the logger's severity levels, and names a level by indexing a table
 * ordered like the enum values Fatal through Debug.
 */
#include "LogLevel.h"

#include <QDebug>

namespace {
const char* const kNames[] = {"Fatal", "Critical", "Warning", "Info", "Debug"};
}

LogLevel LogLevel::fromQtMsgType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return Debug;
    case QtWarningMsg:
        return Warning;
    case QtCriticalMsg:
        return Critical;
    case QtFatalMsg:
        return Fatal;
    case QtInfoMsg:
        return Info;
    }
    // A type the switch does not list falls back to Debug.
    return Debug;
}

QString LogLevel::name() const
{
    if (m_value >= 0 && m_value < int(std::size(kNames)))
        return QString::fromLatin1(kNames[m_value]);
    qCritical() << "Unexpected m_value:" << m_value;
    return QString::number(m_value);
}
