/*
 * Defines the TLS settings record's constructor, its shared default and the byte and text
 * conversions, which all defer to OptionRecordCodec.
 */
#include "options/ServerSslOptions.h"

#include "options/OptionRecordCodec.h"

// Clears m_isNull; the default constructor leaves it set.
ServerSslOptions::ServerSslOptions(bool isUseCaCertificateForSsl, const QString& caCertificateInPem,
                                   const QString& caCertificatePrivateKey, const QString& privateKeyPassword)
    : m_isNull(false),
      m_isUseCaCertificateForSsl(isUseCaCertificateForSsl),
      m_caCertificateInPem(caCertificateInPem),
      m_caCertificatePrivateKey(caCertificatePrivateKey),
      m_privateKeyPassword(privateKeyPassword)
{
}

const ServerSslOptions& ServerSslOptions::defaultOptions()
{
    // Non-null, with every string empty and the CA-certificate switch off; built on the first call
    // and then returned by reference.
    static const ServerSslOptions options(false, QString(), QString(), QString());
    return options;
}

ServerSslOptions ServerSslOptions::fromByteArray(const QByteArray& bytes)
{
    return OptionRecordCodec::fromByteArray<ServerSslOptions>(bytes);
}

QByteArray ServerSslOptions::toByteArray() const
{
    return OptionRecordCodec::toByteArray(*this);
}

QString ServerSslOptions::toString() const
{
    return OptionRecordCodec::toString(*this, "ServerSslOptions::toString");
}
