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
// restarts with every entry or reference), or the connection fails.
//
// Limits of one search's answer: a number of entries and references, their
// total size on the wire and once decoded, and an overall deadline. An answer that reaches any of them
// fails the connection (there is no way to stop the server's stream short of
// it), so its search ends Failed, never Finished with part of the entries.
class LDAPClientImpl : public LdapClient {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMillis = 15000;

    struct SearchLimits {
        // Entries plus continuation references.
        qint64 maxEntries = 100000;
        // Encoded size of those messages, in bytes.
        qint64 maxBytes = qint64(64) * 1024 * 1024;
        // What they take in memory once decoded, counted as each is decoded
        // (LDAPMessage::decodedSize): a sound directory's answer takes a few
        // times its wire size, one of values of a byte each some 20 times.
        // The answers all clients of the process are receiving at once are
        // held to it together, so that searches made side by side (log-ins
        // of names nobody holds) do not each take it anew.
        qint64 maxDecodedBytes = qint64(256) * 1024 * 1024;
        // From the request to the done message.
        int deadlineMillis = 120000;
    };

    explicit LDAPClientImpl(QObject* parent);
    ~LDAPClientImpl() override;

    // For tests: the time-out of connect, handshake, bind and search.
    void setTimeoutMillis(int timeoutMillis) { m_timeoutMillis = timeoutMillis; }
    // For tests: the limits of searches sent from now on.
    void setSearchLimits(const SearchLimits& limits) { m_searchLimits = limits; }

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
    // A search has its overall deadline and counts its answer's parts.
    void watchOperation(int messageId, bool isSearch);
    void unwatchOperation(int messageId, bool isSearch);
    // Ends the watch of every operation, handing their answers' decoded
    // bytes back to the count all clients share.
    void unwatchAllOperations();
    void rescheduleOperationTimer();
    enum class SearchAnswerPart { Counted, Stray, OverLimit };
    // Counts an entry or reference of size bytes, decodedSize once decoded,
    // against its search's limits and restarts the search's clock. Stray: no search of that id is
    // in progress; OverLimit: the answer has gone past a limit and the
    // connection has failed.
    SearchAnswerPart countSearchAnswerPart(int messageId, qint64 size, qint64 decodedSize);

    // An outstanding bind or search; deadlines are on m_clock.
    struct WatchedOperation {
        bool isSearch = false;
        qint64 silenceDeadline = 0;
        qint64 finalDeadline = 0; // 0: none
        qint64 entryCount = 0;
        qint64 byteCount = 0;
        qint64 decodedByteCount = 0;
        qint64 deadline() const { return finalDeadline > 0 ? qMin(silenceDeadline, finalDeadline) : silenceDeadline; }
    };

    int m_state = Disconnected;
    LDAPSocket* m_socket;
    QByteArray m_receiveBuffer;
    // Records about what the directory server sends are cut and counted.
    PeerRecordLimiter m_peerRecordLimiter{QStringLiteral("the directory server")};
    int m_nextMessageId = 1;
    int m_timeoutMillis = kDefaultTimeoutMillis;
    QTimer* m_operationTimer;
    QElapsedTimer m_clock;
    SearchLimits m_searchLimits;
    // Message id of each outstanding bind or search.
    QMap<int, WatchedOperation> m_operations;
    // The decoded bytes of the answers all clients are receiving (main
    // thread only, as every client).
    static qint64 s_decodedBytesInProgress;
};

} // namespace ldap_impl
