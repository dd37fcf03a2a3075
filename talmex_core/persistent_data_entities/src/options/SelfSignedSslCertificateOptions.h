#pragma once

#include <QByteArray>
#include <QString>

// The certificate and private key that the server generated for itself. The
// null record is written as, and read back from, empty bytes.
class SelfSignedSslCertificateOptions {
public:
    static constexpr bool kIsEmptyFormNull = true;

    SelfSignedSslCertificateOptions() = default;
    SelfSignedSslCertificateOptions(const QByteArray& caCertificateInPem, const QByteArray& privateKeyInPem);

    static SelfSignedSslCertificateOptions fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;
    QString toString() const;

    bool isNull() const { return m_isNull; }
    const QByteArray& caCertificateInPem() const { return m_caCertificateInPem; }
    const QByteArray& privateKeyInPem() const { return m_privateKeyInPem; }

private:
    friend struct OptionRecordCodec;

    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.sizeOnly("m_caCertificateInPem", self.m_caCertificateInPem);
        visitor.sizeOnly("m_privateKeyInPem", self.m_privateKeyInPem);
    }

    bool m_isNull = true;
    QByteArray m_caCertificateInPem;
    QByteArray m_privateKeyInPem;
};
