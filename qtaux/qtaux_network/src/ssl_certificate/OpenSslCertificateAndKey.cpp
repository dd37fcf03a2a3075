#include "ssl_certificate/OpenSslCertificateAndKey.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// Validity of a generated certificate: 1,095 days.
constexpr long kSelfSignedValiditySeconds = 94608000L;
constexpr size_t kSelfSignedKeyBits = 4096;

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// A read-only memory BIO over the bytes; null when they are too large for OpenSSL.
BioPtr memoryBio(const QByteArray& bytes)
{
    if (bytes.size() > INT_MAX)
        return nullptr;
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QByteArray readAll(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

// Hands OpenSSL the caller's passphrase. An empty one is refused, so an
// encrypted key then fails to load instead of OpenSSL asking on a terminal.
int passphraseCallback(char* buffer, int size, int /*rwflag*/, void* userData)
{
    const auto* passphrase = static_cast<const QByteArray*>(userData);
    if (!passphrase || passphrase->isEmpty() || passphrase->size() > size)
        return -1;
    std::memcpy(buffer, passphrase->constData(), size_t(passphrase->size()));
    return int(passphrase->size());
}

// DER data is one ASN.1 SEQUENCE and holds no PEM armour.
bool isDer(const QByteArray& bytes)
{
    return !bytes.isEmpty() && static_cast<unsigned char>(bytes.front()) == 0x30 && !bytes.contains("-----BEGIN");
}

X509* readCertificate(const QByteArray& bytes)
{
    BioPtr bio = memoryBio(bytes);
    if (!bio)
        return nullptr;
    if (isDer(bytes))
        return d2i_X509_bio(bio.get(), nullptr);
    // Certificates carry no passphrase; the callback refuses one for PEM
    // blocks that claim to be encrypted.
    QByteArray noPassphrase;
    return PEM_read_bio_X509(bio.get(), nullptr, passphraseCallback, &noPassphrase);
}

bool isEncryptedPkcs8Der(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    ERR_set_mark();
    X509_SIG* encrypted = d2i_X509_SIG(nullptr, &p, long(bytes.size()));
    ERR_pop_to_mark();
    X509_SIG_free(encrypted);
    return encrypted != nullptr;
}

EVP_PKEY* readPrivateKey(const QByteArray& bytes, const QByteArray& passphrase)
{
    BioPtr bio = memoryBio(bytes);
    if (!bio)
        return nullptr;
    auto* userData = const_cast<QByteArray*>(&passphrase);
    if (!isDer(bytes))
        return PEM_read_bio_PrivateKey(bio.get(), nullptr, passphraseCallback, userData);
    if (isEncryptedPkcs8Der(bytes))
        return d2i_PKCS8PrivateKey_bio(bio.get(), nullptr, passphraseCallback, userData);
    return d2i_PrivateKey_bio(bio.get(), nullptr);
}

QSsl::KeyAlgorithm keyAlgorithm(const EVP_PKEY* pkey)
{
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA:
        return QSsl::Rsa;
    case EVP_PKEY_DSA:
        return QSsl::Dsa;
    case EVP_PKEY_EC:
        return QSsl::Ec;
    case EVP_PKEY_DH:
    case EVP_PKEY_DHX:
        return QSsl::Dh;
    default:
        return QSsl::Opaque;
    }
}

} // namespace

OpenSslCertificateAndKey::~OpenSslCertificateAndKey()
{
    X509_free(m_x509);
    EVP_PKEY_free(m_pkey);
}

bool OpenSslCertificateAndKey::readFromPem(const QByteArray& certificate, const QByteArray& privateKey,
                                           const QByteArray& passphrase)
{
    if (!isEmpty())
        return false;
    m_x509 = readCertificate(certificate);
    if (!m_x509)
        return false;
    m_pkey = readPrivateKey(privateKey, passphrase);
    if (!m_pkey)
        return false;
    // A key of another certificate would only fail later, in every TLS handshake.
    return X509_check_private_key(m_x509, m_pkey) == 1;
}

bool OpenSslCertificateAndKey::generate()
{
    if (!isEmpty())
        return false;
    m_pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", kSelfSignedKeyBits);
    if (!m_pkey)
        return false;
    m_x509 = X509_new();
    if (!m_x509)
        return false;
    // No version is set: an X.509 v1 certificate with an empty subject that
    // is also its issuer.
    return ASN1_INTEGER_set(X509_get_serialNumber(m_x509), 1) == 1
        && X509_gmtime_adj(X509_getm_notBefore(m_x509), 0) != nullptr
        && X509_gmtime_adj(X509_getm_notAfter(m_x509), kSelfSignedValiditySeconds) != nullptr
        && X509_set_pubkey(m_x509, m_pkey) == 1
        && X509_set_issuer_name(m_x509, X509_get_subject_name(m_x509)) == 1
        && X509_sign(m_x509, m_pkey, EVP_sha384()) > 0;
}

bool OpenSslCertificateAndKey::toSslCertificate(QSslCertificate* certificate, QSslKey* privateKey) const
{
    if (!m_x509 || !m_pkey)
        return false;
    BioPtr certificateBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    if (!certificateBio || !keyBio || PEM_write_bio_X509(certificateBio.get(), m_x509) != 1
        || PEM_write_bio_PrivateKey(keyBio.get(), m_pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    *certificate = QSslCertificate(readAll(certificateBio.get()), QSsl::Pem);
    *privateKey = QSslKey(readAll(keyBio.get()), keyAlgorithm(m_pkey), QSsl::Pem, QSsl::PrivateKey, QByteArray());
    return !certificate->isNull() && !privateKey->isNull();
}

QStringList OpenSslCertificateAndKey::errorLines()
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        ERR_clear_error();
        return {};
    }
    ERR_print_errors(bio.get());
    return QString::fromUtf8(readAll(bio.get())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
