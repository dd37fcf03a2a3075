/*
 * Reads one numeric field from a process's /proc/PID/status file, and asks the kernel to reset the
 * process's peak resident size by writing "5" to its clear_refs file.
 */
#include "ProcessMemory.h"

#include <QFile>
#include <QList>

namespace test_support {

qint64 procStatusKib(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Only the first line starting with the field counts; for "VmRSS:" and the line "VmRSS:
        // 1234 kB" the result is 1234.
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakResident(qint64 pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace test_support
