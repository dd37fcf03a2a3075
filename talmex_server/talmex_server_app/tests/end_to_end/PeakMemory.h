#pragma once

// The server process's memory as the kernel counts it, for tests that bound
// what a flood of clients may make the server hold: the peak resident memory
// (VmHWM) after a reset, with the server on two processors and its freed
// memory given back at once.

#include "ProcessStatus.h"

#include <QString>
#include <QStringList>

#include <sched.h>

namespace talmex_server_app_test {

using test_support::procStatusKib;

// The first two processors this process may run on, as taskset names them;
// empty when it may run on fewer.
inline QString firstTwoProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return QString();
    QStringList processors;
    for (int cpu = 0; cpu < CPU_SETSIZE && processors.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            processors << QString::number(cpu);
    }
    return processors.size() == 2 ? processors.join(QLatin1Char(',')) : QString();
}

// The command the server runs under: on two processors, as on a small
// machine, whatever this one has; freed memory goes back at once, under the
// sanitizer as under the C library's allocator, so that the resident memory
// tells what the server holds.
inline QStringList peakMeasuringCommandPrefix()
{
    QStringList prefix{QStringLiteral("env"), QStringLiteral("ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0"),
                       QStringLiteral("MALLOC_MMAP_THRESHOLD_=131072")};
    if (const QString processors = firstTwoProcessors(); !processors.isEmpty())
        prefix = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), processors} + prefix;
    return prefix;
}

} // namespace talmex_server_app_test
