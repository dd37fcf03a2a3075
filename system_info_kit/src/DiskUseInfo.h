/*
 * Value type for one disk sample. Only the full constructor clears the null flag, so a default
 * instance reads as null with an empty path and zero bytes.
 */
#pragma once

#include <QMetaType>
#include <QString>

// The volume that holds a path, and the bytes that the path itself occupies.
class DiskUseInfo {
public:
    DiskUseInfo() = default;
    DiskUseInfo(const QString& path, qint64 totalDiskSpaceInBytes, qint64 freeDiskSpaceInBytes,
                qint64 usedDiskSpaceInBytes);

    bool isNull() const { return m_isNull; }
    const QString& path() const { return m_path; }
    qint64 totalDiskSpaceInBytes() const { return m_totalDiskSpaceInBytes; }
    qint64 freeDiskSpaceInBytes() const { return m_freeDiskSpaceInBytes; }
    qint64 usedDiskSpaceInBytes() const { return m_usedDiskSpaceInBytes; }

    QString toString() const;

private:
    bool m_isNull = true;
    QString m_path;
    qint64 m_totalDiskSpaceInBytes = 0;
    qint64 m_freeDiskSpaceInBytes = 0;
    qint64 m_usedDiskSpaceInBytes = 0;
};

// Declared as a metatype so that a QVariant can hold the value.
Q_DECLARE_METATYPE(DiskUseInfo)
