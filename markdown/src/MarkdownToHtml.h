#pragma once

class QByteArray;
class QString;

// Renders Markdown (GitHub dialect: tables, strike-through, task lists and
// bare links) to HTML. Raw HTML in the text passes through unchanged.
// Returns an empty string for empty input or when rendering fails.
QString markdownToHtml(const QString& markdown);
QString markdownToHtml(const QByteArray& utf8Markdown);
