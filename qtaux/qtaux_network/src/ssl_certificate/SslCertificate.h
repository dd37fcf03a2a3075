/*
 * Pairs a QSslCertificate with its QSslKey as one value. The null flag is set only by the default
 * constructor, so a pair built from null Qt objects still counts as non-null.
 */
#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A TLS certificate together with its private key; null when absent.
class SslCertificate {
public:
    SslCertificate();
    SslCertificate(const QSslCertificate& certificate, const QSslKey& privateKey);

    bool isNull() const { return m_isNull; }
    const QSslCertificate& certificate() const { return m_certificate; }
    const QSslKey& privateKey() const { return m_privateKey; }

    bool operator==(const SslCertificate& other) const;
    bool operator!=(const SslCertificate& other) const { return !(*this == other); }

private:
    bool m_isNull = true;
    QSslCertificate m_certificate;
    QSslKey m_privateKey;
};
