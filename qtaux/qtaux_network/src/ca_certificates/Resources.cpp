#include "ca_certificates/Resources.h"

#include <QDebug>
#include <QFile>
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot read file:" << path << ", SSL connections may not work properly.";
        return;
    }
    m_caCertificatesBundle = file.readAll();
}

} // namespace qtaux_network_impl
