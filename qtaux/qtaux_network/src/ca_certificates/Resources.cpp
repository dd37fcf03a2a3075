#include "ca_certificates/Resources.h"

#include "misc/FileUtil.h"

#include <QDebug>
#include <QString>

// Q_INIT_RESOURCE must be used outside any namespace. Registering again is a
// no-op; calling it also keeps the resource object linked from the static
// library.
static void registerCaCertificatesResource()
{
    Q_INIT_RESOURCE(qtaux_network_ca_certificates);
}

namespace qtaux_network_impl {

const Resources& Resources::instance()
{
    static const Resources resources;
    return resources;
}

QString Resources::caCertificatesBundlePath()
{
    return QStringLiteral(":/qtaux_network_impl/ca_certificates_bundle.crt");
}

Resources::Resources()
{
    registerCaCertificatesResource();
    const QString path = caCertificatesBundlePath();
    if (!FileUtil::readAll(path, &m_caCertificatesBundle))
        qCritical() << "Cannot read file:" << path << ", SSL connections may not work properly.";
}

} // namespace qtaux_network_impl
