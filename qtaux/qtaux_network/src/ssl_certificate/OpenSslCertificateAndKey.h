#pragma once

#include <QtContainerFwd>

class QByteArray;
class QSslCertificate;
class QSslKey;

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// An OpenSSL certificate and private key owned for the span of one operation.
class OpenSslCertificateAndKey {
public:
    OpenSslCertificateAndKey() = default;
    ~OpenSslCertificateAndKey();
    OpenSslCertificateAndKey(const OpenSslCertificateAndKey&) = delete;
    OpenSslCertificateAndKey& operator=(const OpenSslCertificateAndKey&) = delete;

    // Reads the first certificate and the private key (PEM, or DER when the
    // bytes hold no PEM block), and checks that the key belongs to the
    // certificate. An encrypted key needs the passphrase; nobody is ever
    // prompted for one.
    bool readFromPem(const QByteArray& certificate, const QByteArray& privateKey, const QByteArray& passphrase);
    bool generate();
    // Fills both outputs from PEM forms; false when either cannot be made.
    bool toSslCertificate(QSslCertificate* certificate, QSslKey* privateKey) const;

    // Drains the calling thread's OpenSSL error queue into lines.
    static QStringList errorLines();

private:
    bool isEmpty() const { return !m_x509 && !m_pkey; }

    X509* m_x509 = nullptr;
    EVP_PKEY* m_pkey = nullptr;
};
