/*
 * Builds the disk-use value: the full constructor marks it non-null, while a default one stays
 * null, with an empty path and zero byte counts. toString lists every field, path and byte counts
 * included, through ToStringBuilder.
 */
#include "DiskUseInfo.h"

#include "prime/ToStringBuilder.h"

DiskUseInfo::DiskUseInfo(const QString& path, qint64 totalDiskSpaceInBytes, qint64 freeDiskSpaceInBytes,
                         qint64 usedDiskSpaceInBytes)
    : m_isNull(false)
    , m_path(path)
    , m_totalDiskSpaceInBytes(totalDiskSpaceInBytes)
    , m_freeDiskSpaceInBytes(freeDiskSpaceInBytes)
    , m_usedDiskSpaceInBytes(usedDiskSpaceInBytes)
{
}

QString DiskUseInfo::toString() const
{
    ToStringBuilder b(QStringLiteral("DiskUseInfo"));
    b.add(QStringLiteral("m_isNull"), m_isNull);
    b.add(QStringLiteral("m_path"), m_path);
    b.add(QStringLiteral("m_totalDiskSpaceInBytes"), m_totalDiskSpaceInBytes);
    b.add(QStringLiteral("m_freeDiskSpaceInBytes"), m_freeDiskSpaceInBytes);
    b.add(QStringLiteral("m_usedDiskSpaceInBytes"), m_usedDiskSpaceInBytes);
    return b.toString();
}
