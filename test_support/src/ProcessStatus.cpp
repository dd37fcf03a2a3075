#include "ProcessStatus.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace test_support {

namespace {

// The number after a field's name in a /proc/PID file of "name: value" lines.
qint64 procFieldValue(qint64 pid, const char* file, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

qint64 procStatusKib(qint64 pid, const char* field)
{
    return procFieldValue(pid, "status", field);
}

qint64 procIoValue(qint64 pid, const char* field)
{
    return procFieldValue(pid, "io", field);
}

bool resetPeakResident(qint64 pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

namespace {

// utime and stime of a /proc stat file, in seconds; -1 when unknown.
double cpuSecondsOfStat(const QString& path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The 14th and 15th fields, counted after the name.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

double mainThreadCpuSeconds(qint64 pid)
{
    return cpuSecondsOfStat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
}

double processCpuSeconds(qint64 pid)
{
    return cpuSecondsOfStat(QStringLiteral("/proc/%1/stat").arg(pid));
}

} // namespace test_support
