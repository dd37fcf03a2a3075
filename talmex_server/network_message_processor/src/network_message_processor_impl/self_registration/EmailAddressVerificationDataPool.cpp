#include "network_message_processor_impl/self_registration/EmailAddressVerificationDataPool.h"

#include "misc/RandomUtil.h"
#include "prime/StringUtil.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

QString EmailAddressVerificationData::toString() const
{
    // The code itself stays out of the logs.
    return QStringLiteral("EmailAddressVerificationData(m_isNull: %1, m_userName: %2, m_emailAddress: %3, "
                          "m_verificationCode.size(): %4, m_createdUtcMillis: %5)")
        .arg(m_isNull)
        .arg(m_userName, m_emailAddress)
        .arg(m_verificationCode.size())
        .arg(m_createdUtcMillis);
}

namespace network_message_processor_impl {

namespace {

// Compares every character whatever the first difference, so that the time
// taken tells nothing about how much of a guessed code was right.
bool equalsInConstantTime(const QString& a, const QString& b)
{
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
}

EmailAddressVerificationDataPool* EmailAddressVerificationDataPool::instance(QObject* parent)
{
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
    removeRecordsOf(userName, emailAddress);
    if (m_verificationDataList.size() >= kMaxPendingCount)
        return EmailAddressVerificationData();
    EmailAddressVerificationData data;
    data.m_isNull = false;
    data.m_userName = userName;
    data.m_emailAddress = emailAddress;
    data.m_verificationCode = QString::fromLatin1(RandomUtil::randomBytes(8).toHex());
    data.m_createdUtcMillis = m_nowUtcMillis();
    m_verificationDataList.append(data);
    return data;
}

EmailAddressVerificationData EmailAddressVerificationDataPool::requestVerificationData(const QString& userName,
                                                                                       const QString& emailAddress,
                                                                                       CodeRequestOutcome* outcome)
{
    service();
    const QString addressKey = emailAddress.toCaseFolded();
    if (m_mailUtcMillisByAddress.contains(addressKey)) {
        const auto mailed = std::find_if(m_verificationDataList.begin(), m_verificationDataList.end(),
                                         [&](const EmailAddressVerificationData& data) {
                                             return data.m_emailAddress == emailAddress;
                                         });
        if (mailed == m_verificationDataList.end()) {
            *outcome = CodeRequestOutcome::AddressMailedRecently;
            return EmailAddressVerificationData();
        }
        // The code keeps its guesses: moving it to another name starts none afresh.
        EmailAddressVerificationData data = *mailed;
        data.m_userName = userName;
        removeRecordsOf(userName, emailAddress);
        m_verificationDataList.append(data);
        *outcome = CodeRequestOutcome::CodeAlreadyMailed;
        return data;
    }
    // Every address mailed within the interval is a mail the pool answers
    // for, also when its record is gone.
    const EmailAddressVerificationData data = m_mailUtcMillisByAddress.size() >= kMaxPendingCount
        ? EmailAddressVerificationData()
        : createVerificationData(userName, emailAddress);
    if (data.isNull()) {
        *outcome = CodeRequestOutcome::PoolFull;
        return data;
    }
    m_mailUtcMillisByAddress.insert(addressKey, data.m_createdUtcMillis);
    *outcome = CodeRequestOutcome::MailCode;
    return data;
}

void EmailAddressVerificationDataPool::forgetMailTo(const QString& emailAddress)
{
    m_mailUtcMillisByAddress.remove(emailAddress.toCaseFolded());
}

EmailAddressVerificationData EmailAddressVerificationDataPool::findByUserName(const QString& userName) const
{
    const qint64 now = m_nowUtcMillis();
    for (const EmailAddressVerificationData& data : m_verificationDataList) {
        if (data.m_userName == userName)
            return isExpired(data, now) ? EmailAddressVerificationData() : data;
    }
    return EmailAddressVerificationData();
}

bool EmailAddressVerificationDataPool::matchVerificationCode(const QString& userName, const QString& emailAddress,
                                                             const QString& verificationCode)
{
    service();
    for (qsizetype i = 0; i < m_verificationDataList.size(); ++i) {
        EmailAddressVerificationData& data = m_verificationDataList[i];
        if (data.m_userName != userName)
            continue;
        const bool isCodeRight = equalsInConstantTime(data.m_verificationCode, verificationCode);
        if (isCodeRight && data.m_emailAddress == emailAddress)
            return true;
        if (++data.m_failedGuessCount >= kMaxFailedGuessCount) {
            // Whoever guessed, the code in the mail is worth nothing now; the
            // address gets a new one once its mail interval is over.
            m_verificationDataList.removeAt(i);
        }
        return false;
    }
    return false;
}

void EmailAddressVerificationDataPool::removeRecordsOf(const QString& userName, const QString& emailAddress)
{
    m_verificationDataList.removeIf([&](const EmailAddressVerificationData& data) {
        return data.m_emailAddress == emailAddress || data.m_userName == userName;
    });
}

bool EmailAddressVerificationDataPool::isExpired(const EmailAddressVerificationData& data, qint64 nowUtcMillis) const
{
    return data.m_createdUtcMillis + kLifetimeMillis < nowUtcMillis;
}

void EmailAddressVerificationDataPool::service()
{
    const qint64 now = m_nowUtcMillis();
    m_verificationDataList.removeIf([&](const EmailAddressVerificationData& data) { return isExpired(data, now); });
    m_mailUtcMillisByAddress.removeIf([&](const QHash<QString, qint64>::iterator& it) {
        return it.value() + kMailIntervalMillis < now;
    });
}

} // namespace network_message_processor_impl
