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
// at most once a second and served from the cache in between. Main thread only.
class TalmexServerHealthProbe : public QObject {
public:
    // Milliseconds since the epoch, UTC.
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
    TalmexServerHealth sample(qint64 nowUtcMillis) const;

    UtcMillisClock m_utcMillisClock;
    TalmexServerHealth m_health;
    qint64 m_startUtcMillis;
    qint64 m_lastSampleUtcMillis = 0;
    CpuUseInfoMonitor* m_cpuUseInfoMonitor;
    DiskUseInfoMonitor* m_databaseDiskUseInfoMonitor;
    DiskUseInfoMonitor* m_attachmentsDiskUseInfoMonitor;
};
