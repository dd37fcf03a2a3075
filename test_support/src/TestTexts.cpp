/*
 * Builds long strings for tests, cut or grown to a given length.
 */
#include "TestTexts.h"


namespace test_support {

QString repeatedTo(const QString& piece, qsizetype length)
{
    // The repeat count is rounded up and the result then cut: "ab" to 5 repeats 3 times to
    // "ababab" and keeps "ababa".
    return piece.repeated((length + piece.size() - 1) / piece.size()).left(length);
}

QString markdownTableOfOneCharacterRows(int columns, qsizetype length)
{
    QString text = QStringLiteral("|h").repeated(columns) + QStringLiteral("|\n") + QStringLiteral("|---").repeated(columns)
        + QStringLiteral("|\n");
    // Stops at the first size not below the length, so the text may end one character past it.
    for (qsizetype line = 0; text.size() < length; ++line)
        text += line % 10 == 0 ? QStringLiteral("&\n") : QStringLiteral("x\n");
    return text;
}

} // namespace test_support
