#pragma once

#include <QtGlobal>

namespace test_support {

// A field of /proc/PID/status in KiB ("VmRSS:", "VmHWM:"); -1 when unknown.
qint64 procStatusKib(qint64 pid, const char* field);

// A field of /proc/PID/io: bytes ("wchar:", "rchar:") or calls ("syscr:",
// "syscw:"); -1 when unknown.
qint64 procIoValue(qint64 pid, const char* field);

// Lowers the process's peak resident size (VmHWM) to its present size, so
// that the peak read afterwards is the one of what follows; false when the
// kernel refused.
bool resetPeakResident(qint64 pid);

// The CPU time (user and system) the process's main thread has used so far,
// in seconds; -1 when unknown.
double mainThreadCpuSeconds(qint64 pid);
// The same for all the process's threads.
double processCpuSeconds(qint64 pid);

} // namespace test_support
