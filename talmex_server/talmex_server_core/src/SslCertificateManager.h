#pragma once

#include <QObject>
#include <QtContainerFwd>

#include <memory>

class Engine;
class GreenTimer;
class SslCertificate;

// Chooses the certificate and private key that the client port presents: the
// administrator's certificate from the TLS options when its use is switched
// on and it loads, else the server's own self-signed certificate. That one is
// created once, kept in the database and reused across restarts; it is made
// anew when the stored one cannot be read, is not valid yet (made while the
// system clock ran ahead) or expires within 30 days, which is checked at
// start, on every change of the TLS options and once a day. Every change of
// the choice is announced with changed(). Main thread only.
class SslCertificateManager : public QObject {
    Q_OBJECT
public:
    // A stored self-signed certificate whose validity ends within this margin
    // is replaced, so clients never meet an expired one.
    static constexpr qint64 kRenewalMarginSeconds = 30LL * 24 * 60 * 60;
    // A server that runs for years renews its certificate without a restart.
    static constexpr qint64 kRenewalCheckIntervalMillis = 24LL * 60 * 60 * 1000;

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
    // stored one is absent, unreadable, not valid yet or about to expire.
    // When a successor of a certificate that has not expired cannot be made,
    // the stored one stays in use.
    SslCertificate getOrCreateSelfSignedSslCertificate();
    // Always a new self-signed certificate, stored before it is returned; a
    // null one when it cannot be made, and the process then quits with exit
    // code 1 through the event loop, after this pass's writes are committed.
    SslCertificate recreateSelfSignedSslCertificate();

    // Replaces the maker of new self-signed certificates; nullptr restores
    // the real one. For tests only.
    static void setSelfSignedCertificateFactoryForTests(SelfSignedCertificateFactory factory);

Q_SIGNALS:
    void changed();

private:
    void setSslCertificate(const SslCertificate& sslCertificate);
    // Null (after logging why) when it cannot be made.
    SslCertificate createAndStoreSelfSignedSslCertificate();

    Engine* m_engine;
    std::unique_ptr<SslCertificate> m_sslCertificate;
    GreenTimer* m_renewalCheckTimer;
};
