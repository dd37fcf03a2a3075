#pragma once

#include <QObject>
#include <QtContainerFwd>

#include <memory>

class Engine;
class SslCertificate;

// Chooses the certificate and private key that the client port presents: the
// administrator's certificate from the TLS options when its use is switched
// on and it loads, else the server's own self-signed certificate. That one is
// created once, kept in the database and reused across restarts; it is made
// anew when the stored one cannot be read or expires within 30 days. Every
// change of the choice is announced with changed(). Main thread only.
class SslCertificateManager : public QObject {
    Q_OBJECT
public:
    // A stored self-signed certificate whose validity ends within this margin
    // is replaced, so clients never meet an expired one.
    static constexpr qint64 kRenewalMarginSeconds = 30LL * 24 * 60 * 60;

    using SelfSignedCertificateFactory = SslCertificate (*)(QStringList* errors);

    // Makes the first choice at once (creating and storing a self-signed
    // certificate when none is stored); that first change reaches nobody.
    SslCertificateManager(Engine* engine, QObject* parent);
    ~SslCertificateManager() override;

    // The certificate and key now in use; null only when none could be made.
    const SslCertificate& sslCertificate() const { return *m_sslCertificate; }

    // Recomputes the choice; emits changed() when it differs from the current one.
    void refreshSslCertificate();
    // The stored self-signed certificate, or a new one (stored) when the
    // stored one is absent, unreadable or about to expire.
    SslCertificate getOrCreateSelfSignedSslCertificate();
    // Always a new self-signed certificate, stored before it is returned; a
    // null one when it cannot be made, and the process then quits with exit
    // code 1 at the next pass of the event loop.
    SslCertificate recreateSelfSignedSslCertificate();

    // Replaces the maker of new self-signed certificates; nullptr restores
    // the real one. For tests only.
    static void setSelfSignedCertificateFactoryForTests(SelfSignedCertificateFactory factory);

Q_SIGNALS:
    void changed();

private:
    void setSslCertificate(const SslCertificate& sslCertificate);

    Engine* m_engine;
    std::unique_ptr<SslCertificate> m_sslCertificate;
};
