/*
 * The default constructor makes a null pair with a certificate parsed from empty PEM data. The
 * two-argument constructor marks the pair non-null whatever it is given. Equality compares the
 * null flag and both parts.
 */
#include "ssl_certificate/SslCertificate.h"

SslCertificate::SslCertificate()
    : m_isNull(true)
    , m_certificate(QByteArray(), QSsl::Pem)
{
}

SslCertificate::SslCertificate(const QSslCertificate& certificate, const QSslKey& privateKey)
    : m_isNull(false)
    , m_certificate(certificate)
    , m_privateKey(privateKey)
{
}

bool SslCertificate::operator==(const SslCertificate& other) const
{
    return m_isNull == other.m_isNull && m_certificate == other.m_certificate && m_privateKey == other.m_privateKey;
}
