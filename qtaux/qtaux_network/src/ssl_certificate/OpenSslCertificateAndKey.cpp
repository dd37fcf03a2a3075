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

// The most PBKDF2 iterations an encrypted key may ask for: a key is
// decrypted on the main thread, at each start and each change of the
// options, and a count the key's maker chose freely (30,000,000 held the
// thread for 16 s) would hold every client up. OpenSSL writes 2,048 by
// default; a million takes about half a second.
constexpr long kMaxKeyIterations = 1000000;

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

// The PBKDF2 iterations of an encrypted PKCS#8 key (PBES2); 0 for any other
// scheme (the older PEM encryption derives its key with one round).
long pbkdf2Iterations(const X509_SIG* encrypted)
{
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(encrypted, &algorithm, nullptr);
    if (algorithm == nullptr || OBJ_obj2nid(algorithm->algorithm) != NID_pbes2 || algorithm->parameter == nullptr)
        return 0;
    long iterations = 0;
    PBE2PARAM* scheme = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
    if (scheme != nullptr && scheme->keyfunc != nullptr && OBJ_obj2nid(scheme->keyfunc->algorithm) == NID_id_pbkdf2
        && scheme->keyfunc->parameter != nullptr) {
        PBKDF2PARAM* derivation = static_cast<PBKDF2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), scheme->keyfunc->parameter));
        if (derivation != nullptr)
            iterations = ASN1_INTEGER_get(derivation->iter);
        PBKDF2PARAM_free(derivation);
    }
    PBE2PARAM_free(scheme);
    return iterations;
}

// False, with an error on OpenSSL's queue, when the encrypted key asks for
// more work than the bound; the key is not decrypted then.
bool isKeyWorkBounded(const QByteArray& bytes)
{
    BioPtr bio = memoryBio(bytes);
    if (!bio)
        return true;
    ERR_set_mark();
    X509_SIG* encrypted = isDer(bytes) ? d2i_PKCS8_bio(bio.get(), nullptr)
                                       : PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr);
    ERR_pop_to_mark();
    const long iterations = encrypted != nullptr ? pbkdf2Iterations(encrypted) : 0;
    X509_SIG_free(encrypted);
    if (iterations >= 0 && iterations <= kMaxKeyIterations)
        return true;
    ERR_raise_data(ERR_LIB_USER, ERR_R_PASSED_INVALID_ARGUMENT,
                   "the private key is encrypted with %ld PBKDF2 iterations, more than %ld", iterations,
                   kMaxKeyIterations);
    return false;
}

EVP_PKEY* readPrivateKey(const QByteArray& bytes, const QByteArray& passphrase)
{
    if (!isKeyWorkBounded(bytes))
        return nullptr;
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
