#pragma once

#include <QByteArrayView>

#include <functional>

class QByteArray;
class QString;

// Renders Markdown (GitHub dialect: tables, strike-through, task lists and
// bare links) to HTML. Raw HTML in the text passes through unchanged.
// Returns an empty string for empty input or when rendering fails.
QString markdownToHtml(const QString& markdown);
QString markdownToHtml(const QByteArray& utf8Markdown);

// What became of a rendering handed out in pieces.
enum class MarkdownRendering { Finished, Stopped, Failed };

// Renders Markdown to the same HTML as markdownToHtml, handing it to the sink
// in pieces of a few KiB as it is made. A piece ends between characters (of
// valid UTF-8), so each decodes on its own as it would within the whole.
// The sink returns false to stop: nothing further of the text is rendered,
// so a reader that wants only the start of the HTML pays for that start,
// whatever the rest of the text would make (a table whose every row is
// padded to its columns makes far more HTML than text). A failed rendering
// may have handed out pieces before it failed.
MarkdownRendering renderMarkdownToHtml(QByteArrayView utf8Markdown,
                                       const std::function<bool(QByteArrayView html)>& sink);
