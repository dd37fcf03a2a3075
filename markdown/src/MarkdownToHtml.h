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

// Whether web addresses written without angle brackets ("www.example.com",
// "https://example.com/a") become links, as markdownToHtml makes them, or
// stay text. Looking for them costs md4c a search for the address's end from
// every piece of a paragraph that may continue it: seconds for 100,000
// characters of "www.a.b[", minutes for a megabyte. As text they read the
// same, but for markup within them (an address's "*a*" becomes emphasis).
// E-mail addresses are linked either way.
enum class WebAddresses { Linked, AsText };

// Renders Markdown to the same HTML as markdownToHtml, handing it to the sink
// in pieces of a few KiB as it is made. A piece ends between characters (of
// valid UTF-8), so each decodes on its own as it would within the whole.
// The sink returns false to stop: nothing further of the text is rendered,
// so a reader that wants only the start of the HTML pays for that start,
// whatever the rest of the text would make (a table whose every row is
// padded to its columns makes far more HTML than text). A failed rendering
// may have handed out pieces before it failed. With web addresses as text,
// the HTML is markdownToHtml's but for those addresses.
MarkdownRendering renderMarkdownToHtml(QByteArrayView utf8Markdown,
                                       const std::function<bool(QByteArrayView html)>& sink,
                                       WebAddresses webAddresses = WebAddresses::Linked);
