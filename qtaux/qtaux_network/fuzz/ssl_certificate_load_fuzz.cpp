// Certificate and private-key bytes from outside (PEM or DER, encrypted or
// not) through SslCertificateUtil::loadCertificateAndKey.
// Input layout: [passphrase length: 1 byte][certificate length: 2 bytes LE]
//               [passphrase][certificate][private key: the rest]
#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t passphraseLength = data[0];
    const size_t certificateLength = size_t(data[1]) | (size_t(data[2]) << 8);
    size_t offset = 3;
    auto take = [&](size_t length) {
        const size_t n = std::min(length, size - offset);
        QByteArray bytes(reinterpret_cast<const char*>(data + offset), qsizetype(n));
        offset += n;
        return bytes;
    };
    const QByteArray passphrase = take(passphraseLength);
    const QByteArray certificate = take(certificateLength);
    const QByteArray privateKey = take(size);

    QStringList errors;
    const SslCertificate loaded = SslCertificateUtil::loadCertificateAndKey(certificate, privateKey, passphrase,
                                                                          &errors);
    // A null result always explains itself; a loaded one is usable by Qt.
    if (loaded.isNull() == errors.isEmpty())
        std::abort();
    if (!loaded.isNull() && (loaded.certificate().isNull() || loaded.privateKey().isNull()))
        std::abort();
    return 0;
}
