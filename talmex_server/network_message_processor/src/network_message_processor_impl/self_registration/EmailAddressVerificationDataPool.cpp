/*
 * Keeps pending self-registration codes and recently mailed mailboxes in memory, both keyed by the
 * mailbox key of the address. requestVerificationData decides whether a mailbox gets a new code
 * and a mail, and setMailDelivered or setMailFailed then records how the mail went.
 * matchVerificationCode checks a quoted code under a per-peer guess limit, and
 * removeVerificationData drops a used code. service() purges expired entries from the record list
 * and the mailed hash; createVerificationData, requestVerificationData and matchVerificationCode
 * call it first, and a timer calls it every minute.
 */
#include "network_message_processor_impl/self_registration/EmailAddressVerificationDataPool.h"

#include "TalmexServer.h"
#include "misc/RandomUtil.h"
#include "prime/StringUtil.h"
#include "user/EmailAddressKey.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

QString EmailAddressVerificationData::toString() const
{
    // The code itself stays out of the logs.
    return QStringLiteral("EmailAddressVerificationData(m_isNull: %1, m_userName: %2, m_emailAddress: %3, "
                          "m_verificationCode.size(): %4, m_createdUtcMillis: %5, m_isBeingMailed: %6, "
                          "m_validFromUtcMillis: %7)")
        .arg(m_isNull)
        .arg(m_userName, m_emailAddress)
        .arg(m_verificationCode.size())
        .arg(m_createdUtcMillis)
        .arg(m_isBeingMailed)
        .arg(m_validFromUtcMillis);
}

namespace network_message_processor_impl {

namespace {

// Compares every character whatever the first difference, so that the time
// taken tells nothing about how much of a guessed code was right.
bool equalsInConstantTime(const QString& a, const QString& b)
{
    // A length mismatch returns at once; otherwise each character pair is XORed and ORed into one
    // value, which stays zero only if every pair is equal.
    if (a.size() != b.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}

} // namespace

EmailAddressVerificationDataPool::EmailAddressVerificationDataPool(QObject* parent)
    : QObject(parent), m_nowUtcMillis([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Any parent that is not a server keeps the default kLifetimeMillis, five minutes.
    if (const auto* server = qobject_cast<const TalmexServer*>(parent))
        m_lifetimeMillis = server->config().verificationCodeLifetimeMillis();
}

EmailAddressVerificationDataPool* EmailAddressVerificationDataPool::instance(QObject* parent)
{
    // The object name is derived once from this method's full name, and findChild looks for it
    // among direct children only, so a second call on the same parent returns the same pool.
    static const QString objectName = StringUtil::fullClassNameFromFullMethodName(
        QStringLiteral("network_message_processor_impl::EmailAddressVerificationDataPool::instance"));
    auto* pool = parent->findChild<EmailAddressVerificationDataPool*>(objectName, Qt::FindDirectChildrenOnly);
    if (pool != nullptr)
        return pool;
    pool = new EmailAddressVerificationDataPool(parent);
    // Every use purges too: the timer only frees what nobody asks for.
    auto* timer = new QTimer(pool);
    timer->setTimerType(Qt::VeryCoarseTimer);
    connect(timer, &QTimer::timeout, pool, &EmailAddressVerificationDataPool::service);
    timer->start(kServiceIntervalMillis);
    pool->setObjectName(objectName);
    return pool;
}

EmailAddressVerificationData EmailAddressVerificationDataPool::createVerificationData(const QString& userName,
                                                                                      const QString& emailAddress)
{
    service();
    const QString addressKey = emailAddressKey(emailAddress);
    // The old record of the mailbox goes before the size check, so a replacement is never refused:
    // with 1000 records, one of them for this mailbox, the count drops to 999 and the new record
    // is added.
    m_verificationDataList.removeIf(
        [&](const EmailAddressVerificationData& data) { return data.m_addressKey == addressKey; });
    if (m_verificationDataList.size() >= kMaxPendingCount)
        return EmailAddressVerificationData();
    EmailAddressVerificationData data;
    data.m_isNull = false;
    data.m_userName = userName;
    data.m_emailAddress = emailAddress;
    data.m_addressKey = addressKey;
    data.m_verificationCode = QString::fromLatin1(RandomUtil::randomBytes(8).toHex());
    data.m_createdUtcMillis = m_nowUtcMillis();
    data.m_validFromUtcMillis = data.m_createdUtcMillis;
    m_verificationDataList.append(data);
    return data;
}

EmailAddressVerificationData EmailAddressVerificationDataPool::requestVerificationData(const QString& userName,
                                                                                       const QString& emailAddress,
                                                                                       CodeRequestOutcome* outcome)
{
    service();
    const QString addressKey = emailAddressKey(emailAddress);
    // A mailbox in the mailed hash gets no new code: its live record is returned, or nothing once
    // that record is gone.
    if (m_mailedAddresses.contains(addressKey)) {
        const EmailAddressVerificationData* mailed = findByAddressKey(addressKey);
        if (mailed == nullptr) {
            *outcome = CodeRequestOutcome::AddressMailedRecently;
            return EmailAddressVerificationData();
        }
        *outcome = CodeRequestOutcome::CodeAlreadyMailed;
        return *mailed;
    }
    // Every mailbox mailed within the lifetime is a mail the pool answers
    // for, also when its record is gone.
    EmailAddressVerificationData data = m_mailedAddresses.size() >= kMaxPendingCount
        ? EmailAddressVerificationData()
        : createVerificationData(userName, emailAddress);
    // A null record comes either from a full mailed hash or from createVerificationData finding
    // the record list full; both report PoolFull.
    if (data.isNull()) {
        *outcome = CodeRequestOutcome::PoolFull;
        return data;
    }
    // createVerificationData has just appended this record, so the lookup finds it; the stored
    // record and the returned copy are both marked, because the caller holds a copy.
    findByAddressKey(addressKey)->m_isBeingMailed = true;
    data.m_isBeingMailed = true;
    m_mailedAddresses.insert(addressKey, MailedAddress{data.m_createdUtcMillis, true});
    *outcome = CodeRequestOutcome::MailCode;
    return data;
}

void EmailAddressVerificationDataPool::setMailDelivered(const QString& addressKey)
{
    const qint64 now = m_nowUtcMillis();
    if (EmailAddressVerificationData* data = findByAddressKey(addressKey)) {
        data->m_isBeingMailed = false;
        data->m_validFromUtcMillis = now;
    }
    // The mailbox entry restarts at the delivery time even when its record is gone, so the mailbox
    // stays blocked for a full lifetime after delivery.
    m_mailedAddresses.insert(addressKey, MailedAddress{now, false});
}

void EmailAddressVerificationDataPool::setMailFailed(const QString& addressKey)
{
    removeVerificationData(addressKey);
    m_mailedAddresses.remove(addressKey);
}

void EmailAddressVerificationDataPool::removeVerificationData(const QString& addressKey)
{
    m_verificationDataList.removeIf(
        [&](const EmailAddressVerificationData& data) { return data.m_addressKey == addressKey; });
}

EmailAddressVerificationData EmailAddressVerificationDataPool::findByUserName(const QString& userName) const
{
    const qint64 now = m_nowUtcMillis();
    // Stops at the first record with this name and returns null if that one has expired, even when
    // a later record has the same name; nothing is purged here.
    for (const EmailAddressVerificationData& data : m_verificationDataList) {
        if (data.m_userName == userName)
            return isExpired(data, now) ? EmailAddressVerificationData() : data;
    }
    return EmailAddressVerificationData();
}

EmailAddressVerificationData EmailAddressVerificationDataPool::matchVerificationCode(const QString& peerKey,
                                                                                     const QString& emailAddress,
                                                                                     const QString& verificationCode)
{
    service();
    // An address longer than a mailbox can be is no pending one, and is not
    // keyed at all.
    const QString addressKey = emailAddressKey(emailAddress);
    EmailAddressVerificationData* data = addressKey.isNull() ? nullptr : findByAddressKey(addressKey);
    if (data == nullptr)
        return EmailAddressVerificationData();
    // The peer's own wrong guesses close the code to it alone: whoever else
    // quotes it is still heard, the mailbox's owner among them.
    const auto failed = data->m_failedGuessCountByPeer.constFind(peerKey);
    // A peer at the limit is refused before any comparison: after five wrong codes from one peer,
    // even a correct sixth one returns null for that peer.
    if (failed != data->m_failedGuessCountByPeer.constEnd() && *failed >= kMaxFailedGuessCount)
        return EmailAddressVerificationData();
    if (equalsInConstantTime(data->m_verificationCode, verificationCode))
        return *data;
    ++data->m_failedGuessCountByPeer[peerKey];
    return EmailAddressVerificationData();
}

EmailAddressVerificationData* EmailAddressVerificationDataPool::findByAddressKey(const QString& addressKey)
{
    for (EmailAddressVerificationData& data : m_verificationDataList) {
        if (data.m_addressKey == addressKey)
            return &data;
    }
    return nullptr;
}

bool EmailAddressVerificationDataPool::isExpired(const EmailAddressVerificationData& data, qint64 nowUtcMillis) const
{
    // A record being mailed never expires; otherwise it expires strictly after its lifetime. With
    // validFrom 0 and the default 300000, it is still live at 300000 and expired at 300001.
    return !data.m_isBeingMailed && data.m_validFromUtcMillis + m_lifetimeMillis < nowUtcMillis;
}

void EmailAddressVerificationDataPool::service()
{
    const qint64 now = m_nowUtcMillis();
    m_verificationDataList.removeIf([&](const EmailAddressVerificationData& data) { return isExpired(data, now); });
    // Mailed entries follow the same rule, so a mailbox stays blocked for as long as its mail is
    // being tried.
    m_mailedAddresses.removeIf([&](const QHash<QString, MailedAddress>::iterator& it) {
        return !it->m_isBeingMailed && it->m_sinceUtcMillis + m_lifetimeMillis < now;
    });
}

} // namespace network_message_processor_impl
