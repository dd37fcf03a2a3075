// Feeds arbitrary bytes to the Markdown renderers: they must neither crash
// nor read out of bounds, whatever the input, and the renderer that can stop
// must write what md4c's own writes, stopped or not.
#include "MarkdownToHtml.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString html = markdownToHtml(input);
    // The text form goes through the UTF-8 conversion as well.
    const QString again = markdownToHtml(QString::fromUtf8(input));
    (void)again;

    QByteArray rendered;
    const MarkdownRendering rendering = renderMarkdownToHtml(input, [&](QByteArrayView piece) {
        rendered += piece;
        return true;
    });
    if (rendering != MarkdownRendering::Finished || QString::fromUtf8(rendered) != html)
        std::abort();

    QByteArray start;
    renderMarkdownToHtml(input, [&](QByteArrayView piece) {
        start += piece;
        return false;
    });
    if (!rendered.startsWith(start))
        std::abort();

    // With web addresses as text: the same HTML wherever the text holds no
    // "www." and no "://".
    QByteArray asText;
    if (renderMarkdownToHtml(
            input,
            [&](QByteArrayView piece) {
                asText += piece;
                return true;
            },
            WebAddresses::AsText)
        != MarkdownRendering::Finished)
        std::abort();
    if (!input.contains("www.") && !input.contains("://") && asText != rendered)
        std::abort();
    return 0;
}
