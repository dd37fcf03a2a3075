#include "impl/RequestOrigin.h"

#include <QUrl>

#include <algorithm>

namespace http_request_processor_impl {

namespace {

// A host name holds at most 253 characters (RFC 1035), an IPv6 literal far
// fewer; a port at most 5 digits after its colon.
constexpr qsizetype kMaxHostLength = 253 + 1 + 5;
constexpr qsizetype kMaxOriginLength = 8 + kMaxHostLength; // "https://" and the host

// Browsers send an origin and a host in their ASCII form (IDNA applied), so
// anything else names no page of this server. Checked before QUrl reads the
// text: its IDNA is quadratic on a run of combining marks.
bool isPlainAsciiWithin(const QString& text, qsizetype maxLength)
{
    return text.size() <= maxLength
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

} // namespace

bool isForeignOrigin(const QString& origin, const QString& host)
{
    if (origin.isNull())
        return false;
    constexpr int kHttpsPort = 443;
    const QString trimmedOrigin = origin.trimmed();
    const QString trimmedHost = host.trimmed();
    if (!isPlainAsciiWithin(trimmedOrigin, kMaxOriginLength) || !isPlainAsciiWithin(trimmedHost, kMaxHostLength))
        return true;
    const QUrl originUrl(trimmedOrigin, QUrl::StrictMode);
    const QUrl hostUrl(QStringLiteral("https://") + trimmedHost, QUrl::StrictMode);
    if (!originUrl.isValid() || !hostUrl.isValid() || originUrl.scheme() != QLatin1String("https")
        || originUrl.host().isEmpty() || !hostUrl.path().isEmpty() || !hostUrl.userInfo().isEmpty())
        return true;
    // QUrl holds host names in lower case.
    return originUrl.host() != hostUrl.host() || originUrl.port(kHttpsPort) != hostUrl.port(kHttpsPort);
}

} // namespace http_request_processor_impl
