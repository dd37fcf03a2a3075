// Feeds arbitrary bytes to the Markdown renderer: it must neither crash nor
// read out of bounds, whatever the input.
#include "MarkdownToHtml.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString html = markdownToHtml(input);
    // The text form goes through the UTF-8 conversion as well.
    const QString again = markdownToHtml(QString::fromUtf8(input));
    (void)html;
    (void)again;
    return 0;
}
