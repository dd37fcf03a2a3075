#pragma once

#include <QString>

namespace test_support {

// The piece repeated, cut to the length.
QString repeatedTo(const QString& piece, qsizetype length);

// A Markdown table head of the columns, then one-character lines up to the
// length: each line a row padded with empty cells to all the columns, an "&"
// in every tenth.
QString markdownTableOfOneCharacterRows(int columns, qsizetype length);

// A field of a process's /proc/PID/status, in KiB; -1 when unknown.
qint64 procStatusKib(qint64 pid, const char* field);

} // namespace test_support
