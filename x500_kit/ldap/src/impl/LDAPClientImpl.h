#pragma once

#include "LdapClient.h"
#include "PeerRecordLimiter.h"

#include <QElapsedTimer>
#include <QMap>

class QTimer;

namespace ldap_impl {

class LDAPMessage;
class LDAPSocket;

// The LdapClient: numbers and frames requests, cuts one LDAPMessage at a time
// out of the received stream and broadcasts it with newLDAPMessage; acts
// itself only on bind responses. Each answer object picks its own responses.
//
// Time-outs: the socket bounds connect and TLS handshake; each bind and each
// search must hear from the server within the same time (a search's clock
// restarts with every entry), or the connection fails.
class LDAPClientImpl : public LdapClient {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMillis = 15000;

    explicit LDAPClientImpl(QObject* parent);
    ~LDAPClientImpl() override;

    // For tests: the time-out of connect, handshake, bind and search.
    void setTimeoutMillis(int timeoutMillis) { m_timeoutMillis = timeoutMillis; }

    void connect(const QString& host, quint16 port, bool ssl) override;
    void bind(const QString& dn, const QString& password) override;
    void unbind() override;
    LdapSearchResults* search(const LdapSearchQuery& query) override;
    LdapOperationResult* add(const QString& dn, const QList<LdapAttribute>& attributes) override;
    LdapOperationResult* deleteEntry(const QString& dn) override;
    LdapOperationResult* compare(const QString& dn, const QString& attribute, const QByteArray& value) override;
    LdapOperationResult* modifyDN(const QString& dn, const QString& newRdn, bool deleteOldRdn,
                                  const QString& newSuperior) override;
    LdapOperationResult* modify(const QString& dn, const QList<LdapModifyOption>& options) override;
    int state() const override { return m_state; }

Q_SIGNALS:
    void newLDAPMessage(const ldap_impl::LDAPMessage& message);

private Q_SLOTS:
    void onSocketReady();
    void onSocketError();
    void onSocketDisconnected();
    void onSocketReadyRead();
    void onNewLDAPMessage(const ldap_impl::LDAPMessage& message);
    void onOperationTimeout();

private:
    void setState(int state);
    // Takes the next message id, frames the message and writes it.
    int send(const LDAPMessage& message);
    LdapOperationResult* sendOperation(const LDAPMessage& message);
    void failConnection(const QString& reason);
    void watchOperation(int messageId);
    void unwatchOperation(int messageId);
    void rescheduleOperationTimer();

    int m_state = Disconnected;
    LDAPSocket* m_socket;
    QByteArray m_receiveBuffer;
    // Records about what the directory server sends are cut and counted.
    PeerRecordLimiter m_peerRecordLimiter{QStringLiteral("the directory server")};
    int m_nextMessageId = 1;
    int m_timeoutMillis = kDefaultTimeoutMillis;
    QTimer* m_operationTimer;
    QElapsedTimer m_clock;
    // Message id of each outstanding bind or search to its deadline on m_clock.
    QMap<int, qint64> m_operationDeadlines;
};

} // namespace ldap_impl
