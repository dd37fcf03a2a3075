#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// One pending verification: the code mailed to an address for a user name.
class EmailAddressVerificationData {
public:
    bool isNull() const { return m_isNull; }
    QString toString() const;

    bool m_isNull = true;
    QString m_userName;
    QString m_emailAddress;
    // 8 random bytes as 16 lower-case hexadecimal digits.
    QString m_verificationCode;
    qint64 m_createdUtcMillis = 0;
    // Wrong codes or addresses quoted for this user name so far.
    int m_failedGuessCount = 0;
};

namespace network_message_processor_impl {

// The verification codes waiting to be quoted by people who register
// themselves, in memory only, one pool per server (a child of it). A code
// lives five minutes; at most one is pending per user name and per address,
// the pool holds a bounded number of them, and a few wrong guesses use one up.
// An address gets at most one mail within kMailIntervalMillis, whatever
// names ask for it: a request for it meanwhile reuses the code mailed to it
// while that code is pending, and is refused once the code was used up by
// wrong guesses or replaced by a request of its user name for another
// address. Only a mail that did not go out frees the address at once. The
// addresses mailed within the interval count against kMaxPendingCount as
// the pending codes do. Expired records are dropped whenever the pool is
// used and by a coarse timer.
class EmailAddressVerificationDataPool : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLifetimeMillis = 300000;
    static constexpr qint64 kMailIntervalMillis = kLifetimeMillis;
    static constexpr qsizetype kMaxPendingCount = 1000;
    static constexpr int kMaxFailedGuessCount = 5;
    static constexpr int kServiceIntervalMillis = 60000;

    // What a request for a code comes to.
    enum class CodeRequestOutcome {
        // A new code: mail it.
        MailCode,
        // The code mailed to the address a short while ago, now bound to the
        // request's user name: no mail.
        CodeAlreadyMailed,
        // The address had a mail a short while ago whose code is pending
        // under another spelling of the address: nothing until the interval
        // is over.
        AddressMailedRecently,
        // The pool is full, or as many addresses as it holds were mailed
        // within the interval.
        PoolFull,
    };

    // The pool that is a direct child of the parent, made there on first use.
    static EmailAddressVerificationDataPool* instance(QObject* parent);

    // Replaces any record of the same user name or address by a new one with
    // a fresh code and returns it; the null record when the pool is full.
    EmailAddressVerificationData createVerificationData(const QString& userName, const QString& emailAddress);
    // The code to mail for a registration request: a new one from
    // createVerificationData() (MailCode), unless the address (letter case
    // aside) had a mail within kMailIntervalMillis. The null record unless
    // the outcome is MailCode or CodeAlreadyMailed.
    EmailAddressVerificationData requestVerificationData(const QString& userName, const QString& emailAddress,
                                                         CodeRequestOutcome* outcome);
    // The mail of the code to the address surely did not go out: the next
    // request for the address mails again. The code stays pending.
    void forgetMailTo(const QString& emailAddress);
    // The record of exactly this user name, or the null record (also for an
    // expired one).
    EmailAddressVerificationData findByUserName(const QString& userName) const;
    // Whether a pending record has exactly this user name, address and code
    // (the code compared in constant time). A record found by the user name
    // that does not match counts a wrong guess; the last allowed one removes it.
    bool matchVerificationCode(const QString& userName, const QString& emailAddress, const QString& verificationCode);

    const QList<EmailAddressVerificationData>& verificationDataList() const { return m_verificationDataList; }
    // The clock of the records' times; tests move it.
    void setClockForTests(const std::function<qint64()>& nowUtcMillis) { m_nowUtcMillis = nowUtcMillis; }

public Q_SLOTS:
    // Removes the records older than their lifetime.
    void service();

private:
    explicit EmailAddressVerificationDataPool(QObject* parent);

    bool isExpired(const EmailAddressVerificationData& data, qint64 nowUtcMillis) const;
    // Removes the records of the user name or the address; the addresses
    // they were mailed to stay mailed.
    void removeRecordsOf(const QString& userName, const QString& emailAddress);

    QList<EmailAddressVerificationData> m_verificationDataList;
    // When each address (case-folded) was last given a code to mail.
    QHash<QString, qint64> m_mailUtcMillisByAddress;
    std::function<qint64()> m_nowUtcMillis;
};

} // namespace network_message_processor_impl
