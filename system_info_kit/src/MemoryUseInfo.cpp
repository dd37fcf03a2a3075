/*
 * Builds the memory-use value: the three-count constructor marks it non-null, and toString lists
 * every field through ToStringBuilder. A default instance is null with zero counts.
 */
#include "MemoryUseInfo.h"

#include "prime/ToStringBuilder.h"

MemoryUseInfo::MemoryUseInfo(quint64 totalRamInBytes, quint64 freeRamInBytes, quint64 ramUsedByCurrentProcessInBytes)
    : m_isNull(false)
    , m_totalRamInBytes(totalRamInBytes)
    , m_freeRamInBytes(freeRamInBytes)
    , m_ramUsedByCurrentProcessInBytes(ramUsedByCurrentProcessInBytes)
{
}

QString MemoryUseInfo::toString() const
{
    ToStringBuilder b(QStringLiteral("MemoryUseInfo"));
    b.add(QStringLiteral("m_isNull"), m_isNull);
    b.add(QStringLiteral("m_totalRamInBytes"), m_totalRamInBytes);
    b.add(QStringLiteral("m_freeRamInBytes"), m_freeRamInBytes);
    b.add(QStringLiteral("m_ramUsedByCurrentProcessInBytes"), m_ramUsedByCurrentProcessInBytes);
    return b.toString();
}
