#pragma once

#include "health/TalmexServerHealth.h"

#include <QObject>

#include <functional>

class CpuUseInfoMonitor;
class DiskUseInfoMonitor;
class Engine;

// The figures of the server-health request: uptime, disk use of the database
// and the attachments, memory and processor use. Disk and processor figures
// come from monitors that sample on threads of their own; a sample is taken
// at most once a second and served from the cache in between. The uptime and
// the one-second reuse are measured on the monotonic clock of the timers, so
// a change of the system clock neither freezes the record nor bends the
// uptime; only the sampling time stamp is wall-clock time. Main thread only.
class TalmexServerHealthProbe : public QObject {
public:
    // Milliseconds since the epoch, UTC: the sampling time stamp.
    using UtcMillisClock = std::function<qint64()>;

    static constexpr qint64 kSampleReuseMillis = 1000;

    // An empty clock means the system clock.
    TalmexServerHealthProbe(Engine* engine, const QString& attachmentsDir, QObject* parent,
                            UtcMillisClock utcMillisClock = {});

    // The cached record, renewed first when more than a second has passed
    // since it was taken; the first call always takes a sample.
    TalmexServerHealth health();

private:
    qint64 currentUtcMillis() const;
    TalmexServerHealth sample(qint64 nowUtcMillis, qint64 nowMonotonicMillis) const;

    UtcMillisClock m_utcMillisClock;
    TalmexServerHealth m_health;
    qint64 m_startMonotonicMillis;
    qint64 m_lastSampleMonotonicMillis = 0;
    CpuUseInfoMonitor* m_cpuUseInfoMonitor;
    DiskUseInfoMonitor* m_databaseDiskUseInfoMonitor;
    DiskUseInfoMonitor* m_attachmentsDiskUseInfoMonitor;
};
