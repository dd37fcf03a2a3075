#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>

namespace initial_data_filler_impl {

// How large a file of each kind of fill material may be: a larger one is
// skipped, so that no file can exhaust the memory of the server it fills.
constexpr qint64 kMaxConfigFileBytes = 1024 * 1024;
constexpr qint64 kMaxNamesFileBytes = 16 * 1024 * 1024;
constexpr qint64 kMaxPictureFileBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxAttachmentFileBytes = 64 * 1024 * 1024;
// Characters of one text read from a texts file; the rest of a longer line
// makes the next text.
constexpr qint64 kMaxTextLength = 64 * 1024;

// Whether the path names a regular file (a link to one too): never a FIFO,
// a device or a directory, whose reading could block or never end.
bool isRegularFile(const QString& filePath);

// Whether an entry of a walk over material folders is material to read: a
// regular file whose suffix is the one given (any, when it is empty).
// Anything else named like material (a FIFO, a device, a folder called
// "x.txt" among the texts) is skipped with "Not a regular file, skipped:"
// and its path; other folders are only walked through.
bool isMaterialFile(const QFileInfo& entry, const QString& suffix);

// Reads the whole of a regular file of at most maxBytes into out. Anything
// else is logged (critical) naming the file and why, and gives false.
bool readRegularFile(const QString& filePath, qint64 maxBytes, QByteArray* out);

} // namespace initial_data_filler_impl
