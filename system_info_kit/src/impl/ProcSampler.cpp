#include "ProcSampler.h"

#include "CpuUseInfo.h"
#include "MemoryUseInfo.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace system_info_kit_impl {

namespace {

// /proc files report a size of 0, so they are read until the end.
QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// Idle time and total time of all processors since boot, in clock ticks, from
// the "cpu" line of /proc/stat. Idle includes I/O wait; the total includes idle.
bool readSystemTimes(quint64& idle, quint64& total)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/stat"));
    const QByteArray line = stat.left(stat.indexOf('\n'));
    const QList<QByteArray> fields = line.simplified().split(' ');
    // cpu user nice system idle iowait irq softirq steal [guest guest_nice];
    // guest time is already part of user time.
    if (fields.size() < 9 || fields[0] != "cpu") {
        return false;
    }
    quint64 values[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        values[i] = fields[i + 1].toULongLong(&ok);
        if (!ok) {
            return false;
        }
    }
    idle = values[3] + values[4];
    total = 0;
    for (quint64 v : values) {
        total += v;
    }
    return true;
}

// User plus system time, in clock ticks, of a process or thread stat file.
bool readTaskTimes(const QString& statPath, quint64& time)
{
    const QByteArray stat = readProcFile(statPath);
    // The command name in parentheses may hold spaces; the fields after it
    // start with the state (field 3); utime and stime are fields 14 and 15.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return false;
    }
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 13) {
        return false;
    }
    bool okUser = false;
    bool okSystem = false;
    time = fields[11].toULongLong(&okUser) + fields[12].toULongLong(&okSystem);
    return okUser && okSystem;
}

// A "Name:   value kB" entry of /proc/meminfo or /proc/self/status, in bytes.
bool readKiBField(const QByteArray& text, const QByteArray& name, quint64& bytes)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name) && line.size() > name.size() && line[name.size()] == ':') {
            const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
            bool ok = false;
            bytes = parts.value(0).toULongLong(&ok) * 1024;
            return ok;
        }
    }
    return false;
}

quint64 difference(quint64 current, quint64 previous)
{
    return current >= previous ? current - previous : 0;
}

} // namespace

CpuUseInfo ProcSampler::cpuUseInfo()
{
    // The main thread's id equals the process id.
    static const QString mainThreadStatPath =
        QStringLiteral("/proc/self/task/%1/stat").arg(static_cast<qint64>(::getpid()));

    quint64 idle = 0;
    quint64 system = 0;
    if (!readSystemTimes(idle, system)) {
        qCritical() << "Error on GetSystemTimes call";
        return CpuUseInfo();
    }
    quint64 process = 0;
    if (!readTaskTimes(QStringLiteral("/proc/self/stat"), process)) {
        qCritical() << "Error on GetProcessTimes call";
        return CpuUseInfo();
    }
    quint64 thread = 0;
    if (!readTaskTimes(mainThreadStatPath, thread)) {
        qCritical() << "Error on GetThreadTimes call";
        return CpuUseInfo();
    }

    const double dIdle = double(difference(idle, m_prevIdle));
    const double dSystem = double(difference(system, m_prevSystem));
    const double dProcess = double(difference(process, m_prevProcess));
    const double dThread = double(difference(thread, m_prevThread));
    m_prevIdle = idle;
    m_prevSystem = system;
    m_prevProcess = process;
    m_prevThread = thread;

    const double total = dSystem > 0 ? (1.0 - dIdle / dSystem) * 100.0 : 0.0;
    const double byProcess = dProcess > 0 && dSystem > 0 ? dProcess / dSystem * 100.0 : 0.0;
    // The thread and the process are read one after the other, so a tick can
    // fall between the two readings: keep the share within 100.
    const double byMainThread = dThread > 0 && dProcess > 0 ? qMin(dThread / dProcess * 100.0, 100.0) : 0.0;
    return CpuUseInfo(total, byProcess, byMainThread);
}

MemoryUseInfo ProcSampler::memoryUseInfo()
{
    const QByteArray meminfo = readProcFile(QStringLiteral("/proc/meminfo"));
    quint64 total = 0;
    quint64 available = 0;
    if (!readKiBField(meminfo, "MemTotal", total) || !readKiBField(meminfo, "MemAvailable", available)) {
        qCritical() << "Error on GlobalMemoryStatusEx call";
        return MemoryUseInfo();
    }
    quint64 resident = 0;
    if (!readKiBField(readProcFile(QStringLiteral("/proc/self/status")), "VmRSS", resident)) {
        qCritical() << "Error on GetProcessMemoryInfo call";
        return MemoryUseInfo();
    }
    return MemoryUseInfo(total, available, resident);
}

} // namespace system_info_kit_impl
