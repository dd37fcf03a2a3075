/*
 * Value type for the server's TLS settings, filled by its constructor or by OptionRecordCodec,
 * which as a friend drives visitMembers to write and read the four stored fields. A
 * default-constructed record is null, while defaultOptions hands out one shared non-null record.
 */
#pragma once

#include <QByteArray>
#include <QString>

// The server's TLS certificate settings: whether to use an administrator-given
// CA certificate, and that certificate with its private key and key password.
class ServerSslOptions {
public:
    static constexpr bool kIsEmptyFormNull = false;

    ServerSslOptions() = default;
    ServerSslOptions(bool isUseCaCertificateForSsl, const QString& caCertificateInPem,
                     const QString& caCertificatePrivateKey, const QString& privateKeyPassword);

    static const ServerSslOptions& defaultOptions();
    static ServerSslOptions fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;
    QString toString() const;

    bool isNull() const { return m_isNull; }
    bool isUseCaCertificateForSsl() const { return m_isUseCaCertificateForSsl; }
    const QString& caCertificateInPem() const { return m_caCertificateInPem; }
    const QString& caCertificatePrivateKey() const { return m_caCertificatePrivateKey; }
    const QString& privateKeyPassword() const { return m_privateKeyPassword; }

private:
    friend struct OptionRecordCodec;

    // Self may be const or not, so this one list serves both writing and reading; a member left
    // out, as m_isNull is, is not visited.
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field("m_isUseCaCertificateForSsl", self.m_isUseCaCertificateForSsl);
        visitor.field("m_caCertificateInPem", self.m_caCertificateInPem);
        // The key and its password use sizeOnly, while the certificate and the switch use field.
        visitor.sizeOnly("m_caCertificatePrivateKey", self.m_caCertificatePrivateKey);
        visitor.sizeOnly("m_privateKeyPassword", self.m_privateKeyPassword);
    }

    bool m_isNull = true;
    bool m_isUseCaCertificateForSsl = false;
    QString m_caCertificateInPem;
    QString m_caCertificatePrivateKey;
    QString m_privateKeyPassword;
};
