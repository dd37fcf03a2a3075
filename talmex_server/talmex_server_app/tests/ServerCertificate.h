#pragma once

// One self-signed RSA certificate for every server that a test process
// starts, stored in a prepared database as the server stores its own: making
// a new RSA-4096 key costs each start of the server about a second of work.

#include "TestCertificates.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "options/SelfSignedSslCertificateOptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talmex_server_app_test {

// Made once with the openssl command, valid for a year (beyond the server's
// renewal margin).
inline SelfSignedSslCertificateOptions sharedServerCertificate()
{
    static const SelfSignedSslCertificateOptions options = [] {
        static QTemporaryDir dir;
        const QString certificatePath = dir.filePath(QStringLiteral("server.pem"));
        const QString keyPath = dir.filePath(QStringLiteral("server.key"));
        if (!test_support::runOpenSsl(
                dir.path(), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                             QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"),
                             certificatePath, QStringLiteral("-days"), QStringLiteral("365"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=Talmex Server")}))
            return SelfSignedSslCertificateOptions();
        QFile certificate(certificatePath);
        QFile key(keyPath);
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return SelfSignedSslCertificateOptions();
        return SelfSignedSslCertificateOptions(certificate.readAll(), key.readAll());
    }();
    return options;
}

inline void storeSharedServerCertificate(Engine* engine)
{
    const SelfSignedSslCertificateOptions certificate = sharedServerCertificate();
    EXPECT_FALSE(certificate.isNull());
    if (!certificate.isNull())
        engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(certificate);
}

} // namespace talmex_server_app_test
