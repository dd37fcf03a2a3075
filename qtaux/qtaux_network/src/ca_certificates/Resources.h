#pragma once

#include <QByteArray>
#include <QString>

namespace qtaux_network_impl {

// Holder of the compiled-in root certificate bundle, read once on first use.
class Resources {
public:
    static const Resources& instance();

    const QByteArray& caCertificatesBundle() const { return m_caCertificatesBundle; }

    static QString caCertificatesBundlePath();

private:
    Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    QByteArray m_caCertificatesBundle;
};

} // namespace qtaux_network_impl
