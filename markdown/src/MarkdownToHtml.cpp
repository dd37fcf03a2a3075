#include "MarkdownToHtml.h"

#include "MarkdownParserFlags.h"

#include <QByteArray>
#include <QString>

#include <md4c-html.h>

namespace {

constexpr unsigned kRendererFlags = 0;

void appendOutput(const MD_CHAR* data, MD_SIZE size, void* userData)
{
    if (data == nullptr || size == 0)
        return;
    // The renderer may split its output anywhere, so the bytes are collected
    // and decoded once: a piece boundary never falls inside a character.
    static_cast<QByteArray*>(userData)->append(data, qsizetype(size));
}

} // namespace

QString markdownToHtml(const QString& markdown)
{
    return markdownToHtml(markdown.toUtf8());
}

QString markdownToHtml(const QByteArray& utf8Markdown)
{
    if (utf8Markdown.isEmpty())
        return QString();
    QByteArray html;
    const int rc = md_html(utf8Markdown.constData(), MD_SIZE(utf8Markdown.size()), appendOutput, &html,
                           kMarkdownParserFlags, kRendererFlags);
    if (rc != 0)
        return QString();
    return QString::fromUtf8(html);
}
