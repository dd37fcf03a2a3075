/*
 * Matches web API requests to routes by method and by an anchored regular expression over the path
 * after "/api/v1/", and defines each route as a function-local static built on first use. The
 * handlers take the rest of the path that match returns to read ids from it.
 */
#include "impl/ApiRoute.h"

#include "HttpRequest.h"

namespace http_request_processor_impl {

namespace {

const QString& apiPathPrefix()
{
    static const QString prefix = QStringLiteral("/api/v1/");
    return prefix;
}

} // namespace

ApiRoute::ApiRoute(HttpMethod method, const QString& pattern) : m_method(method), m_pattern(pattern)
{
}

QString ApiRoute::match(const HttpRequest* request) const
{
    // A null request or a path outside the API prefix never matches, so callers need no check of
    // their own.
    if (request == nullptr || !request->path().startsWith(apiPathPrefix()))
        return QString();
    // For "/api/v1/rooms/5/messages" the rest is "rooms/5/messages".
    const QString subPath = request->path().mid(apiPathPrefix().size());
    // HEAD is answered as GET (the kit leaves the body out).
    const bool isMethodMatching = request->method() == m_method
        || (m_method == HttpMethod::Get && request->method() == HttpMethod::Head);
    if (!isMethodMatching || !m_pattern.match(subPath).hasMatch())
        return QString();
    // Never null, also for an empty rest.
    return subPath.isNull() ? QStringLiteral("") : subPath;
}

namespace api_routes {

// One function-local static per route: built on first use, thread-safe.
#define TALMEX_API_ROUTE(name, method, pattern)                 \
    const ApiRoute& name()                                      \
    {                                                           \
        static const ApiRoute route(HttpMethod::method, QStringLiteral(pattern)); \
        return route;                                           \
    }

// The patterns are anchored, so "^rooms$" does not match "rooms/5". The attachment route takes one
// optional name segment: "attachments/12" and "attachments/12/a.txt" match, "attachments/12/a/b"
// does not.
TALMEX_API_ROUTE(login, Post, "^login$")
TALMEX_API_ROUTE(serverHealth, Get, "^server-health$")
TALMEX_API_ROUTE(rooms, Get, "^rooms$")
TALMEX_API_ROUTE(users, Get, "^users$")
TALMEX_API_ROUTE(postTextMessage, Post, "^rooms/\\d+/messages$")
TALMEX_API_ROUTE(getTextMessages, Get, "^rooms/\\d+/messages$")
TALMEX_API_ROUTE(deleteTextMessage, Delete, "^messages/\\d+$")
TALMEX_API_ROUTE(readTextMessage, Post, "^messages/\\d+/read$")
TALMEX_API_ROUTE(logout, Post, "^logout$")
TALMEX_API_ROUTE(status, Get, "^status$")
TALMEX_API_ROUTE(getComments, Get, "^messages/\\d+/comments$")
TALMEX_API_ROUTE(postComment, Post, "^messages/\\d+/comments$")
TALMEX_API_ROUTE(getAttachment, Get, "^attachments/\\d+(/[^/]+)?$")
TALMEX_API_ROUTE(getUserThumbnail, Get, "^users/\\d+/thumbnail\\.jpg$")
TALMEX_API_ROUTE(shareFiles, Post, "^share-files$")

#undef TALMEX_API_ROUTE

} // namespace api_routes

} // namespace http_request_processor_impl
