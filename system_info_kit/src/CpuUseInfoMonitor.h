#pragma once

#include <QObject>

class CpuUseInfo;
class MemoryUseInfo;

// The latest processor figures, sampled once a second by a background thread
// shared by every monitor of the process.
class CpuUseInfoMonitor : public QObject {
    Q_OBJECT
public:
    // Connects the new monitor to the process-wide sampling thread, starting it
    // if needed.
    static CpuUseInfoMonitor* create(QObject* parent);
    // Physical memory and this process's resident set, read at once on the
    // calling thread; null on failure.
    static MemoryUseInfo memoryUseInfo();

    // The latest sample: null before the first one and after a failed one.
    virtual const CpuUseInfo& cpuUseInfo() const = 0;

Q_SIGNALS:
    // A sample has been stored (whether or not it differs from the previous one).
    void changed();

protected:
    explicit CpuUseInfoMonitor(QObject* parent);
};
