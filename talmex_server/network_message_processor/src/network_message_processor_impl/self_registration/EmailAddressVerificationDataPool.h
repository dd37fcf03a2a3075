#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// One pending verification: the code mailed to an address, asked for under a
// user name.
class EmailAddressVerificationData {
public:
    bool isNull() const { return m_isNull; }
    QString toString() const;

    bool m_isNull = true;
    // The name the code was asked for under; the mail greets it, nothing more.
    QString m_userName;
    QString m_emailAddress;
    // The mailbox of m_emailAddress, as emailAddressKey() gives it.
    QString m_addressKey;
    // 8 random bytes as 16 lower-case hexadecimal digits.
    QString m_verificationCode;
    qint64 m_createdUtcMillis = 0;
    // Its mail is still being tried: the code does not expire meanwhile.
    bool m_isBeingMailed = false;
    // Where its lifetime starts: its creation, or the delivery of its mail.
    qint64 m_validFromUtcMillis = 0;
    // Wrong codes quoted for this address so far, per peer address.
    QHash<QString, int> m_failedGuessCountByPeer;
};

namespace network_message_processor_impl {

// The mailbox an e-mail address names, as mail delivery sees it: the domain
// in its ASCII form (IDNA, with the mapping of UTS #46: letter case, the
// compatibility forms of NFKC such as fullwidth letters, and ignored
// characters folded), the local part in NFKC and case-folded. Two spellings
// of one mailbox share a key. A domain without an ASCII form (no mail can be
// delivered there) is folded as the local part is.
QString emailAddressKey(const QString& emailAddress);

// The verification codes waiting to be quoted by people who register
// themselves, in memory only, one pool per server (a child of it). A code
// proves its mailbox, whatever name it was asked for under. At most one code
// is pending per mailbox; it lives lifetimeMillis() from the delivery of its
// mail (or from its creation when it was not mailed through the pool), and
// does not expire while its mail is being tried. A peer address that quoted
// kMaxFailedGuessCount wrong codes for a mailbox gets no further look at its
// code; others still do.
// A mailbox gets at most one mail within lifetimeMillis() of the last one,
// whatever names and peers ask: a request for it meanwhile is answered with
// the code its mail carries (no new mail) while that mail is being tried or
// was delivered. Only a mail that failed for good frees the mailbox at once.
// The mailboxes mailed within the lifetime count against kMaxPendingCount as
// the pending codes do. Expired records are dropped whenever the pool is
// used and by a coarse timer.
class EmailAddressVerificationDataPool : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLifetimeMillis = 300000;
    static constexpr qsizetype kMaxPendingCount = 1000;
    static constexpr int kMaxFailedGuessCount = 5;
    static constexpr int kServiceIntervalMillis = 60000;

    // What a request for a code comes to.
    enum class CodeRequestOutcome {
        // A new code: mail it, then report the mail's outcome.
        MailCode,
        // The code whose mail to the mailbox is being tried or was
        // delivered: no mail.
        CodeAlreadyMailed,
        // The mailbox had a mail a short while ago whose code is no longer
        // pending: nothing until the lifetime is over.
        AddressMailedRecently,
        // The pool is full, or as many mailboxes as it holds were mailed
        // within the lifetime.
        PoolFull,
    };

    // The pool that is a direct child of the parent, made there on first
    // use; the lifetime of its codes is the server's setting when the
    // parent is a server.
    static EmailAddressVerificationDataPool* instance(QObject* parent);

    qint64 lifetimeMillis() const { return m_lifetimeMillis; }
    void setLifetimeMillis(qint64 millis) { m_lifetimeMillis = millis; }

    // Replaces any record of the same mailbox by a new one with a fresh
    // code and returns it; the null record when the pool is full.
    EmailAddressVerificationData createVerificationData(const QString& userName, const QString& emailAddress);
    // The code to mail for a registration request: a new one from
    // createVerificationData() (MailCode), being mailed from now on, unless
    // the mailbox had a mail within the lifetime. The null record unless the
    // outcome is MailCode or CodeAlreadyMailed.
    EmailAddressVerificationData requestVerificationData(const QString& userName, const QString& emailAddress,
                                                         CodeRequestOutcome* outcome);
    // The mail of the mailbox's code went out: the code lives from now on,
    // and the mailbox gets no other mail within the lifetime.
    void setMailDelivered(const QString& addressKey);
    // The mail of the mailbox's code failed for good or was given up: the
    // code goes, and the next request for the mailbox mails a new one.
    void setMailFailed(const QString& addressKey);
    // The first record asked for under exactly this user name, or the null
    // record (also for an expired one).
    EmailAddressVerificationData findByUserName(const QString& userName) const;
    // The pending record of the address's mailbox when its code is this one
    // (compared in constant time), else the null record. A wrong code counts
    // against the peer for this mailbox; once the peer has quoted
    // kMaxFailedGuessCount wrong ones, its codes for the mailbox are not
    // looked at.
    EmailAddressVerificationData matchVerificationCode(const QString& peerKey, const QString& emailAddress,
                                                       const QString& verificationCode);
    // The code has served a registration: it goes, and its mailbox stays
    // mailed until the lifetime is over.
    void removeVerificationData(const QString& addressKey);

    const QList<EmailAddressVerificationData>& verificationDataList() const { return m_verificationDataList; }
    // The clock of the records' times; tests move it.
    void setClockForTests(const std::function<qint64()>& nowUtcMillis) { m_nowUtcMillis = nowUtcMillis; }

public Q_SLOTS:
    // Removes the records older than their lifetime.
    void service();

private:
    // A mailbox that got a mail, or is getting one.
    struct MailedAddress {
        qint64 m_sinceUtcMillis = 0;
        bool m_isBeingMailed = false;
    };

    explicit EmailAddressVerificationDataPool(QObject* parent);

    bool isExpired(const EmailAddressVerificationData& data, qint64 nowUtcMillis) const;
    EmailAddressVerificationData* findByAddressKey(const QString& addressKey);

    QList<EmailAddressVerificationData> m_verificationDataList;
    QHash<QString, MailedAddress> m_mailedAddresses;
    qint64 m_lifetimeMillis = kLifetimeMillis;
    std::function<qint64()> m_nowUtcMillis;
};

} // namespace network_message_processor_impl
