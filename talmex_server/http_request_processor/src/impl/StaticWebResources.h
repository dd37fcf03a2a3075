#pragma once

#include <QString>

class HttpRequestContext;

namespace http_request_processor_impl {

// Static pages for every path outside the web API: the compiled-in welcome
// page without a web root directory, else the files of that directory.
// Paths that could leave the directory ("." and ".." segments, percent
// escapes, backslashes, or a resolved path, symbolic links followed, outside
// the directory) are not found. Served files carry a Content-Type by their
// extension and "X-Content-Type-Options: nosniff".

// False, with nothing written, when the path is not one of a static page.
bool serveStaticResource(HttpRequestContext* context, const QString& webRootDir);
void serveFileFromWebRoot(const QString& path, HttpRequestContext* context, const QString& webRootDir);
void serveCompiledInResource(const QString& path, HttpRequestContext* context);
QString wrapInHtmlPage(const QString& text);
// Whether a request path may name a file under a root at all.
bool isSafeStaticPath(const QString& path);

} // namespace http_request_processor_impl
