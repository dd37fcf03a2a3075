#pragma once

#include <QString>

// Physical memory of the machine and the resident memory of this process.
class MemoryUseInfo {
public:
    MemoryUseInfo() = default;
    MemoryUseInfo(quint64 totalRamInBytes, quint64 freeRamInBytes, quint64 ramUsedByCurrentProcessInBytes);

    bool isNull() const { return m_isNull; }
    quint64 totalRamInBytes() const { return m_totalRamInBytes; }
    // Physical memory available for new allocations.
    quint64 freeRamInBytes() const { return m_freeRamInBytes; }
    // The process's resident set (working set).
    quint64 ramUsedByCurrentProcessInBytes() const { return m_ramUsedByCurrentProcessInBytes; }

    QString toString() const;

private:
    bool m_isNull = true;
    quint64 m_totalRamInBytes = 0;
    quint64 m_freeRamInBytes = 0;
    quint64 m_ramUsedByCurrentProcessInBytes = 0;
};
