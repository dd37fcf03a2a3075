#pragma once

#include <QString>

namespace test_support {

// The piece repeated, cut to the length.
QString repeatedTo(const QString& piece, qsizetype length);

// A Markdown table head of the columns, then one-character lines up to the
// length: each line a row padded with empty cells to all the columns, an "&"
// in every tenth.
QString markdownTableOfOneCharacterRows(int columns, qsizetype length);

} // namespace test_support
