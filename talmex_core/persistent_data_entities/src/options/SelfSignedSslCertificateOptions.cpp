/*
 * Builds the certificate-and-key record and forwards each conversion to OptionRecordCodec
 * templates, which walk the two PEM arrays listed in the header's visitMembers.
 */
#include "options/SelfSignedSslCertificateOptions.h"

#include "options/OptionRecordCodec.h"

// Any call of this constructor yields a non-null record, even with two empty arrays.
SelfSignedSslCertificateOptions::SelfSignedSslCertificateOptions(const QByteArray& caCertificateInPem,
                                                                 const QByteArray& privateKeyInPem)
    : m_isNull(false), m_caCertificateInPem(caCertificateInPem), m_privateKeyInPem(privateKeyInPem)
{
}

SelfSignedSslCertificateOptions SelfSignedSslCertificateOptions::fromByteArray(const QByteArray& bytes)
{
    return OptionRecordCodec::fromByteArray<SelfSignedSslCertificateOptions>(bytes);
}

QByteArray SelfSignedSslCertificateOptions::toByteArray() const
{
    return OptionRecordCodec::toByteArray(*this);
}

QString SelfSignedSslCertificateOptions::toString() const
{
    return OptionRecordCodec::toString(*this, "SelfSignedSslCertificateOptions::toString");
}
