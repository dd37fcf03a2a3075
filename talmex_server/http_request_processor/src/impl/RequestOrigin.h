#pragma once

#include <QString>

namespace http_request_processor_impl {

// Whether a request's "Origin" (a null string when it has none) names another
// site than the "Host" it was sent to: a page of another origin (another
// port or host name of the same site among them) may neither change anything
// nor read the event stream. A request without "Origin" comes from no page.
// The server speaks HTTPS only, so its own origin is "https://" and the host.
bool isForeignOrigin(const QString& origin, const QString& host);

} // namespace http_request_processor_impl
