#include "impl/RequestOrigin.h"

#include <QUrl>

namespace http_request_processor_impl {

bool isForeignOrigin(const QString& origin, const QString& host)
{
    if (origin.isNull())
        return false;
    constexpr int kHttpsPort = 443;
    const QUrl originUrl(origin.trimmed(), QUrl::StrictMode);
    const QUrl hostUrl(QStringLiteral("https://") + host.trimmed(), QUrl::StrictMode);
    if (!originUrl.isValid() || !hostUrl.isValid() || originUrl.scheme() != QLatin1String("https")
        || originUrl.host().isEmpty() || !hostUrl.path().isEmpty() || !hostUrl.userInfo().isEmpty())
        return true;
    // QUrl holds host names in lower case.
    return originUrl.host() != hostUrl.host() || originUrl.port(kHttpsPort) != hostUrl.port(kHttpsPort);
}

} // namespace http_request_processor_impl
