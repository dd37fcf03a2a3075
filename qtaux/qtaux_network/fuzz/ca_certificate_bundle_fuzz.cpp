// Root certificate bundle bytes from outside (PEM text or DER) through
// CaCertificateLoader.
#include "ca_certificates/CaCertificateLoader.h"

#include <QByteArray>
#include <QSslCertificate>

#include <cstdint>
#include <cstdlib>

// Arbitrary bytes are parsed as a certificate bundle. The fuzzer aborts if removing duplicates
// grows the list or if any certificate left is null. fromRawData wraps the input without copying
// it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<QSslCertificate> list = CaCertificateLoader::createCaCertificatesFromBundleData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    const qsizetype before = list.size();
    CaCertificateLoader::removeDuplicateCertificates(list);
    if (list.size() > before)
        std::abort();
    for (const QSslCertificate& certificate : std::as_const(list)) {
        if (certificate.isNull())
            std::abort();
    }
    return 0;
}
