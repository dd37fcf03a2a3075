/*
 * Checks the text the tcp_listener SSL error formatting produces. sslErrorName maps a QSslError
 * code to its enumerator name and falls back to the bare number for codes outside the named set.
 * sslErrorToString and sslErrorsToString wrap errors in braced, comma-separated text.
 */
#include "tcp_listener/SslErrorFormatter.h"

#include <gtest/gtest.h>

namespace {

TEST(SslErrorFormatterTest, NamesEveryCode)
{
    // Includes both ends of the named range, -1 and 36, and one code past each end, -2 and 37,
    // which must come back as plain numbers.
    const std::pair<int, const char*> cases[] = {
        {-1, "UnspecifiedError"}, {0, "NoError"}, {1, "UnableToGetIssuerCertificate"}, {6, "CertificateExpired"},
        {9, "SelfSignedCertificate"}, {22, "HostNameMismatch"}, {31, "OcspSigRequred"}, {36, "OcspStatusUnknown"},
        {37, "37"}, {-2, "-2"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(sslErrorName(QSslError::SslError(code)), QString::fromLatin1(name)) << code;
}

TEST(SslErrorFormatterTest, FormatsErrorsAndLists)
{
    const QSslError expired(QSslError::CertificateExpired);
    const QSslError selfSigned(QSslError::SelfSignedCertificate);
    const QString expiredText = "QSslError[error=CertificateExpired, errorString=" + expired.errorString() + "]";
    const QString selfSignedText =
        "QSslError[error=SelfSignedCertificate, errorString=" + selfSigned.errorString() + "]";
    EXPECT_EQ(sslErrorToString(expired), expiredText);
    // An empty list still yields the braces.
    EXPECT_EQ(sslErrorsToString({}), QStringLiteral("{}"));
    EXPECT_EQ(sslErrorsToString({expired}), "{" + expiredText + "}");
    EXPECT_EQ(sslErrorsToString({expired, selfSigned}), "{" + expiredText + ", " + selfSignedText + "}");
}

} // namespace
