#pragma once

#include <QString>

namespace attachment_file_storage_impl {

// The file of attachment id N lives at DIR/h[0..1]/h[2..3]/h[4..39], where h
// is the lower-case hex SHA-1 of N's 8 little-endian bytes. Existing
// attachment folders depend on this layout.
QString attachmentFilePathIn(const QString& attachmentsDir, qint64 attachmentId);

// The thumbnail beside an attachment file.
QString thumbnailFilePathOf(const QString& attachmentFilePath);

// The folder part of a file path: everything before its last "/".
QString folderOfFilePath(const QString& filePath);

// True when the folder exists afterwards; creates it with its missing
// parents. A relative path is refused (false), so a misconfigured relative
// attachments folder never spreads files below the working directory.
bool ensureDirectoryExists(const QString& folderPath);

} // namespace attachment_file_storage_impl
