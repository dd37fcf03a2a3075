#pragma once

#include <QByteArray>
#include <QString>

namespace FileUtil {

// Reads the whole file into out. On failure logs the reason and returns
// false with out unchanged.
bool readAll(const QString& path, QByteArray* out);

// Replaces the file's content with data. The new content is written beside
// the file and renamed over it, so a failed write keeps the old content.
bool writeAll(const QString& path, const QByteArray& data);

// Raises the process's soft limit of open descriptors to its hard limit (a
// server holds one descriptor per client) and returns the limit now in
// force; -1 when it cannot be read.
qint64 raiseOpenFileLimit();

} // namespace FileUtil
