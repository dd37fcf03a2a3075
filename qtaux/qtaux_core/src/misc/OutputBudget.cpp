#include "misc/OutputBudget.h"

#include <QMetaObject>

class OutputBudget::Ledger {
public:
    Ledger(const QString& key, const QString& owner, qint64 bound) : m_key(key), m_owner(owner), m_bound(bound) {}

    const QString m_key;
    // Named in the log: "user 7", "address 192.0.2.1".
    const QString m_owner;
    const qint64 m_bound;
    // The sum of the charges; read without the lock, to see when to look.
    std::atomic<qint64> m_total{0};
    QMutex m_mutex;
    QList<Account*> m_accounts;
};

OutputBudget::OutputBudget(qint64 maxBytesPerUser, qint64 maxBytesPerAddress)
    : m_maxBytesPerUser(maxBytesPerUser)
    , m_maxBytesPerAddress(maxBytesPerAddress)
{
}

OutputBudget::~OutputBudget() = default;

std::shared_ptr<OutputBudget::Ledger> OutputBudget::join(const QString& key, const QString& owner, qint64 bound,
                                                         Account* account)
{
    const QMutexLocker locker(&m_mutex);
    std::shared_ptr<Ledger>& ledger = m_ledgers[key];
    if (ledger == nullptr)
        ledger = std::make_shared<Ledger>(key, owner, bound);
    const QMutexLocker ledgerLocker(&ledger->m_mutex);
    ledger->m_accounts.append(account);
    return ledger;
}

void OutputBudget::leave(const std::shared_ptr<Ledger>& ledger, Account* account)
{
    const QMutexLocker locker(&m_mutex);
    bool isEmpty = false;
    {
        const QMutexLocker ledgerLocker(&ledger->m_mutex);
        ledger->m_accounts.removeOne(account);
        ledger->m_total.fetch_sub(account->charged(), std::memory_order_relaxed);
        isEmpty = ledger->m_accounts.isEmpty();
    }
    if (isEmpty)
        m_ledgers.remove(ledger->m_key);
}

void OutputBudget::add(Ledger* ledger, qint64 delta)
{
    const qint64 total = ledger->m_total.fetch_add(delta, std::memory_order_relaxed) + delta;
    if (delta > 0 && total > ledger->m_bound)
        enforce(ledger);
}

void OutputBudget::enforce(Ledger* ledger)
{
    const QMutexLocker locker(&ledger->m_mutex);
    qint64 held = 0;
    for (const Account* account : std::as_const(ledger->m_accounts)) {
        if (!account->m_isDropping.load())
            held += account->charged();
    }
    const qint64 heldBefore = held;
    while (held > ledger->m_bound) {
        Account* heaviest = nullptr;
        for (Account* account : std::as_const(ledger->m_accounts)) {
            if (!account->m_isDropping.load() && (heaviest == nullptr || account->charged() > heaviest->charged()))
                heaviest = account;
        }
        if (heaviest == nullptr || heaviest->charged() == 0)
            return;
        const qint64 heaviestHeld = heaviest->charged();
        held -= heaviestHeld;
        // Another bound may have chosen it meanwhile: then it goes already.
        if (heaviest->m_isDropping.exchange(true))
            continue;
        const QString reason =
            QStringLiteral("the connections of %1 hold %2 bytes of answers their clients have not taken, beyond the "
                           "bound of %3; this one, holding the most (%4 bytes), is dropped")
                .arg(ledger->m_owner)
                .arg(heldBefore)
                .arg(ledger->m_bound)
                .arg(heaviestHeld);
        // Posted while the account is listed: its context lives until the
        // account has left, and a posted call goes with its receiver.
        QMetaObject::invokeMethod(
            heaviest->m_context, [drop = heaviest->m_drop, reason] { drop(reason); }, Qt::QueuedConnection);
    }
}

OutputBudget::Account::Account(std::shared_ptr<OutputBudget> budget, const QString& address, QObject* context,
                               std::function<void(const QString& reason)> drop)
    : m_budget(std::move(budget))
    , m_context(context)
    , m_drop(std::move(drop))
{
    if (m_budget->m_maxBytesPerAddress > 0 && !address.isEmpty())
        m_addressLedger = m_budget->join(QLatin1Char('a') + address, QStringLiteral("address ") + address,
                                         m_budget->m_maxBytesPerAddress, this);
}

OutputBudget::Account::~Account()
{
    if (m_addressLedger != nullptr)
        m_budget->leave(m_addressLedger, this);
    if (m_userLedger != nullptr)
        m_budget->leave(m_userLedger, this);
}

void OutputBudget::Account::setUser(const QString& user)
{
    if (user == m_user || m_budget->m_maxBytesPerUser <= 0)
        return;
    m_user = user;
    if (m_userLedger != nullptr)
        m_budget->leave(std::exchange(m_userLedger, nullptr), this);
    if (user.isEmpty())
        return;
    m_userLedger = m_budget->join(QLatin1Char('u') + user, user, m_budget->m_maxBytesPerUser, this);
    add(m_userLedger.get(), charged());
}

void OutputBudget::Account::charge(qint64 heldBytes)
{
    const qint64 steps = heldBytes - heldBytes % kChargeStep;
    const qint64 delta = steps - m_charged.load(std::memory_order_relaxed);
    if (delta == 0)
        return;
    m_charged.store(steps, std::memory_order_relaxed);
    if (m_addressLedger != nullptr)
        add(m_addressLedger.get(), delta);
    if (m_userLedger != nullptr)
        add(m_userLedger.get(), delta);
}
