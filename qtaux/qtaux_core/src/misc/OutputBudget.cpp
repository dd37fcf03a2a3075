#include "misc/OutputBudget.h"

#include <QMetaObject>

#include <algorithm>

// Locks are taken in this order: an account's own, the budget's, a
// ledger's, then the wait lock of any account.
class OutputBudget::Ledger {
public:
    Ledger(const QString& key, const QString& owner, qint64 bound) : m_key(key), m_owner(owner), m_bound(bound) {}

    const QString m_key;
    // Named in the log: "user 7", "address 192.0.2.1".
    const QString m_owner;
    const qint64 m_bound;
    // The sum of the charges; read without the lock, to see when to look.
    std::atomic<qint64> m_total{0};
    // The room reservations hold, to the byte: it counts for the room the
    // ledger has, not for its drops. Read without the lock.
    std::atomic<qint64> m_reserved{0};
    // The reservations holding room; under the budget's lock.
    int m_reservations = 0;
    // What the frames and messages of input under way count (those being
    // received, those decoded and not let go yet), to the byte: at most
    // half the bound is given to them (hasRoomForInput). Read without the
    // lock.
    std::atomic<qint64> m_inputUnderWay{0};
    QMutex m_mutex;
    QList<Account*> m_accounts;
    // Accounts waiting for room; the count is read without the lock.
    QList<Account*> m_waiters;
    std::atomic<int> m_waiterCount{0};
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
    {
        const QMutexLocker locker(&m_mutex);
        bool isEmpty = false;
        {
            const QMutexLocker ledgerLocker(&ledger->m_mutex);
            ledger->m_accounts.removeOne(account);
            if (ledger->m_waiters.removeOne(account))
                ledger->m_waiterCount.store(int(ledger->m_waiters.size()));
            ledger->m_total.fetch_sub(account->charged(), std::memory_order_relaxed);
            if (account->m_holdsInput.load())
                ledger->m_inputUnderWay.fetch_sub(account->m_made, std::memory_order_relaxed);
            isEmpty = ledger->m_accounts.isEmpty();
        }
        if (isEmpty && ledger->m_reservations == 0)
            m_ledgers.remove(ledger->m_key);
    }
    wakeWaiters(ledger.get());
}

void OutputBudget::reserve(Ledger* ledger, qint64 bytes)
{
    const QMutexLocker locker(&m_mutex);
    ++ledger->m_reservations;
    ledger->m_reserved.fetch_add(bytes, std::memory_order_relaxed);
}

void OutputBudget::unreserve(const std::shared_ptr<Ledger>& ledger, qint64 bytes)
{
    {
        const QMutexLocker locker(&m_mutex);
        ledger->m_reserved.fetch_sub(bytes, std::memory_order_relaxed);
        bool isEmpty = false;
        {
            const QMutexLocker ledgerLocker(&ledger->m_mutex);
            isEmpty = ledger->m_accounts.isEmpty();
        }
        if (--ledger->m_reservations == 0 && isEmpty)
            m_ledgers.remove(ledger->m_key);
    }
    wakeWaiters(ledger.get());
}

void OutputBudget::add(Ledger* ledger, qint64 delta)
{
    const qint64 total = ledger->m_total.fetch_add(delta, std::memory_order_relaxed) + delta;
    if (delta > 0 && total > ledger->m_bound)
        enforce(ledger);
    else if (delta < 0)
        wakeWaiters(ledger);
}

bool OutputBudget::hasRoom(const Ledger* ledger, qint64 expectedBytes, qint64 ownBytes)
{
    const qint64 total = ledger->m_total.load(std::memory_order_relaxed)
        + ledger->m_reserved.load(std::memory_order_relaxed) - ownBytes;
    if (total <= 0)
        return true;
    return expectedBytes > 0 ? total + expectedBytes <= ledger->m_bound : total < ledger->m_bound;
}

bool OutputBudget::hasRoomForInput(const Ledger* ledger, qint64 expectedBytes, qint64 ownBytes)
{
    // Less than a step (small messages being handed on, whose ends wake no
    // waiter) leaves room for any one.
    const qint64 underWay = ledger->m_inputUnderWay.load(std::memory_order_relaxed) - ownBytes;
    return underWay < kChargeStep || underWay + expectedBytes <= ledger->m_bound / 2;
}

bool OutputBudget::isDroppableFor(const Account* account, const Account* waiting)
{
    if (waiting == nullptr || !account->m_holdsInput.load())
        return true;
    // Input being read is work under way: it is waited for, never dropped
    // for room, unless it waits for room itself (then what it holds is what
    // its socket read ahead, which an answer's room goes before; a frame's
    // wait does not drop other frames' waits), or it has been waited for
    // longer than input is (a peer may never finish a frame).
    if (account->m_isWaiting.load())
        return !waiting->m_holdsInput.load();
    // Only input that has waited on its peer as long: a frame that has just
    // been given room is not dropped at once for those that waited before.
    const qint64 since = account->m_underWaySince.load();
    return waiting->m_isWaitOverdue.load() && since >= 0 && since <= waiting->m_overdueSince.load();
}

void OutputBudget::enforce(Ledger* ledger)
{
    dropHeaviest(ledger, nullptr, 0);
}

void OutputBudget::makeRoom(Ledger* ledger, const Account* waiting, qint64 expectedBytes)
{
    dropHeaviest(ledger, waiting, expectedBytes);
}

void OutputBudget::dropHeaviest(Ledger* ledger, const Account* waiting, qint64 expectedBytes)
{
    // Only what the accounts hold counts here: the room reservations hold
    // is let go once their work ends, and is waited for.
    const QMutexLocker locker(&ledger->m_mutex);
    qint64 held = 0;
    qint64 inputDropping = 0;
    for (const Account* account : std::as_const(ledger->m_accounts)) {
        if (!account->m_isDropping.load())
            held += account->charged();
        else if (account->m_holdsInput.load())
            inputDropping += account->m_underWayBytes.load(std::memory_order_relaxed);
    }
    const qint64 heldBefore = held;
    // For a waiting account only those that hold more than it go: one that
    // holds the most itself waits for its own client; input under way is
    // waited for (isDroppableFor), and dropped only once a bound is passed.
    const qint64 spared = waiting != nullptr ? waiting->charged() : 0;
    // An overdue wait of input makes room in the share of input under way
    // too (the waiting account's own is under its lock, which the caller
    // holds).
    const bool isOverdue = waiting != nullptr && waiting->m_isWaitOverdue.load();
    qint64 underWay = 0;
    if (isOverdue)
        underWay = ledger->m_inputUnderWay.load(std::memory_order_relaxed) - waiting->m_made - inputDropping;
    // What the waiting input asks of this ledger's share: a frame heavier
    // than a whole bound asks for all of it.
    const qint64 askedShare = isOverdue ? waiting->askedInputIn(ledger, expectedBytes) : 0;
    const auto isOverShare = [&] {
        return underWay >= kChargeStep && underWay + askedShare > ledger->m_bound / 2;
    };
    const auto isOverBound = [&] {
        if (waiting == nullptr)
            return held > ledger->m_bound;
        return held > 0 && (expectedBytes > 0 ? held + expectedBytes > ledger->m_bound : held >= ledger->m_bound);
    };
    // Input waited for too long weighs what it makes of the share, to the
    // byte: many frames never finished, each less than a step, fill the
    // share as well as one large one does.
    const auto weight = [isOverdue](const Account* account) {
        return isOverdue && account->m_holdsInput.load() ? account->m_underWayBytes.load(std::memory_order_relaxed)
                                                         : account->charged();
    };
    while (isOverBound() || isOverShare()) {
        // Within the bound, only input makes room in input's share.
        const bool isInputOnly = !isOverBound();
        Account* heaviest = nullptr;
        for (Account* account : std::as_const(ledger->m_accounts)) {
            // Input waited for too long goes whatever the waiting one holds
            // (its socket's read-ahead).
            const qint64 least = isOverdue && account->m_holdsInput.load() ? 0 : spared;
            if (account != waiting && !account->m_isDropping.load() && weight(account) > least
                && isDroppableFor(account, waiting) && (!isInputOnly || account->m_holdsInput.load())
                && (heaviest == nullptr || weight(account) > weight(heaviest)))
                heaviest = account;
        }
        if (heaviest == nullptr)
            return;
        const qint64 heaviestHeld = heaviest->charged();
        held -= heaviestHeld;
        if (heaviest->m_holdsInput.load())
            underWay -= heaviest->m_underWayBytes.load(std::memory_order_relaxed);
        // Another bound may have chosen it meanwhile: then it goes already.
        if (heaviest->m_isDropping.exchange(true))
            continue;
        const QString beyond = waiting == nullptr
            ? QStringLiteral("beyond the bound of %1").arg(ledger->m_bound)
            : QStringLiteral("and another of them waits for room within the bound of %1").arg(ledger->m_bound);
        // Posted while the account is listed: its context lives until the
        // account has left, and a posted call goes with its receiver.
        QMetaObject::invokeMethod(
            heaviest->m_context,
            [drop = heaviest->m_drop,
             why = QStringLiteral("the connections of %1 hold %2 bytes of answers their clients have not taken "
                                  "and of what they sent being read, %3; this one, holding the most (%4 bytes), is "
                                  "dropped")
                       .arg(ledger->m_owner)
                       .arg(heldBefore)
                       .arg(beyond)
                       .arg(heaviestHeld)] { drop(why); },
            Qt::QueuedConnection);
    }
}

void OutputBudget::wakeWaiters(Ledger* ledger)
{
    if (ledger->m_waiterCount.load() == 0 || !hasRoom(ledger, 0))
        return;
    const QMutexLocker locker(&ledger->m_mutex);
    // Each looks again on its own thread, and waits again if need be. The
    // one that holds the least is woken first: room made by dropping those
    // that hold more goes to it rather than to a heavier one woken with it,
    // whose client may be taking nothing.
    QList<Account*> waiters = std::exchange(ledger->m_waiters, {});
    std::stable_sort(waiters.begin(), waiters.end(),
                     [](const Account* a, const Account* b) { return a->charged() < b->charged(); });
    for (Account* account : std::as_const(waiters))
        account->wake();
    ledger->m_waiterCount.store(0);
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
    end();
}

void OutputBudget::Account::end()
{
    {
        const QMutexLocker locker(&m_mutex);
        leave();
    }
    wake();
}

QList<OutputBudget::Ledger*> OutputBudget::Account::ledgers() const
{
    QList<Ledger*> ledgers;
    if (m_addressLedger != nullptr)
        ledgers.append(m_addressLedger.get());
    if (m_userLedger != nullptr)
        ledgers.append(m_userLedger.get());
    return ledgers;
}

void OutputBudget::Account::close()
{
    {
        const QMutexLocker locker(&m_mutex);
        if (m_isClosed || m_isEnding)
            return;
        // Its buffers went with it; what was made for it and is still on its
        // way counts until it arrives and is let go (settle()).
        m_isEnding = true;
        givePlaceUpLocked();
        m_held = 0;
        recharge();
    }
    wake();
}

void OutputBudget::Account::withdrawInputAsk()
{
    if (m_overdueTurn.load() == 0)
        return;
    const QMutexLocker locker(&m_mutex);
    givePlaceUpLocked();
}

bool OutputBudget::Account::leaveLine()
{
    if (m_overdueTurn.exchange(0) == 0)
        return false;
    m_budget->m_overdueTurnsHeld.fetch_sub(1);
    return true;
}

void OutputBudget::Account::givePlaceUpLocked()
{
    if (!leaveLine())
        return;
    for (Ledger* ledger : ledgers())
        wakeWaiters(ledger);
}

void OutputBudget::Account::leave()
{
    if (m_isClosed)
        return;
    m_isClosed = true;
    leaveLine();
    if (m_addressLedger != nullptr)
        m_budget->leave(std::exchange(m_addressLedger, nullptr), this);
    if (m_userLedger != nullptr)
        m_budget->leave(std::exchange(m_userLedger, nullptr), this);
    m_charged.store(0, std::memory_order_relaxed);
    m_pending.store(0, std::memory_order_relaxed);
}

void OutputBudget::Account::setUser(const QString& user)
{
    const QMutexLocker locker(&m_mutex);
    if (m_isClosed || m_isEnding || user == m_user || m_budget->m_maxBytesPerUser <= 0)
        return;
    m_user = user;
    if (m_userLedger != nullptr)
        m_budget->leave(std::exchange(m_userLedger, nullptr), this);
    if (user.isEmpty())
        return;
    m_userLedger = m_budget->join(QLatin1Char('u') + user, user, m_budget->m_maxBytesPerUser, this);
    if (m_holdsInput.load())
        m_userLedger->m_inputUnderWay.fetch_add(m_made, std::memory_order_relaxed);
    add(m_userLedger.get(), charged());
}

void OutputBudget::Account::charge(qint64 heldBytes)
{
    settle(0, heldBytes);
}

void OutputBudget::Account::addMade(qint64 bytes)
{
    const QMutexLocker locker(&m_mutex);
    if (m_isClosed)
        return;
    addMadeLocked(bytes);
    recharge();
}

void OutputBudget::Account::settle(qint64 madeBytes, qint64 heldBytes)
{
    const QMutexLocker locker(&m_mutex);
    if (m_isClosed)
        return;
    addMadeLocked(-madeBytes);
    m_held = m_isEnding ? 0 : heldBytes;
    recharge();
}

void OutputBudget::Account::addMadeLocked(qint64 bytes)
{
    m_made += bytes;
    if (m_holdsInput.load()) {
        m_underWayBytes.fetch_add(bytes, std::memory_order_relaxed);
        // Room given: a wait's place in line is taken up.
        if (bytes > 0)
            leaveLine();
        for (Ledger* ledger : ledgers())
            ledger->m_inputUnderWay.fetch_add(bytes, std::memory_order_relaxed);
    }
}

void OutputBudget::Account::recharge()
{
    if (m_isEnding && m_made <= 0) {
        leave();
        return;
    }
    const qint64 pending = std::max<qint64>(0, m_made + m_held);
    const qint64 before = m_pending.exchange(pending, std::memory_order_relaxed);
    const qint64 steps = pending - pending % kChargeStep;
    const qint64 delta = steps - m_charged.load(std::memory_order_relaxed);
    if (delta != 0) {
        m_charged.store(steps, std::memory_order_relaxed);
        for (Ledger* ledger : ledgers())
            add(ledger, delta);
    }
    // A wait on the connection's own limit ends once it holds little enough;
    // one that now holds a step less than before looks again at the others
    // of its bounds (those that hold more than it now go for it).
    if (pending < before && m_isWaiting.load()) {
        QMutexLocker waitLocker(&m_waitMutex);
        const qint64 expected = m_waitExpectedBytes;
        const qint64 ownLimit = m_waitOwnLimit;
        waitLocker.unlock();
        if (delta < 0 || hasRoomLocked(expected, ownLimit))
            wake();
    }
}

qint64 OutputBudget::Account::ownInputBytes() const
{
    // What an account of input holds is on its way to become what it asks
    // room for, and so is what the input of an account's own connection
    // holds (the messages whose answers it asks room for among it): either
    // would otherwise wait for itself.
    if (m_holdsInput.load())
        return charged();
    return m_input != nullptr ? m_input->charged() : 0;
}

bool OutputBudget::Account::hasRoomFor(qint64 expectedBytes, qint64 ownLimit) const
{
    const QMutexLocker locker(&m_mutex);
    return hasRoomLocked(expectedBytes, ownLimit);
}

bool OutputBudget::Account::hasRoomLocked(qint64 expectedBytes, qint64 ownLimit) const
{
    if (m_isClosed || m_isEnding)
        return true;
    const qint64 pending = m_pending.load(std::memory_order_relaxed);
    if (ownLimit > 0 && pending > 0
        && (expectedBytes > 0 ? pending + expectedBytes > ownLimit : pending >= ownLimit))
        return false;
    const qint64 own = ownInputBytes();
    for (Ledger* ledger : ledgers()) {
        if (!OutputBudget::hasRoom(ledger, expectedBytes, own) || !hasInputRoomIn(ledger, expectedBytes))
            return false;
    }
    return true;
}

bool OutputBudget::Account::hasInputRoomIn(Ledger* ledger, qint64 expectedBytes) const
{
    if (!m_holdsInput.load() || expectedBytes <= 0)
        return true;
    const qint64 asked = askedInputIn(ledger, expectedBytes);
    // Overdue waits that came first keep their room: this ask fits beside
    // them, or waits behind them.
    if (const qint64 ahead = inputAskedAheadIn(ledger); ahead > 0)
        return ledger->m_inputUnderWay.load(std::memory_order_relaxed) - m_made + ahead + asked <= ledger->m_bound / 2;
    return OutputBudget::hasRoomForInput(ledger, asked, m_made);
}

qint64 OutputBudget::Account::askedInputIn(const Ledger* ledger, qint64 expectedBytes) const
{
    // A frame heavier than a whole bound asks for the whole share: no other
    // input of substance is under way beside it.
    return m_asksWholeInputShare.load() ? std::max(expectedBytes, ledger->m_bound / 2) : expectedBytes;
}

qint64 OutputBudget::Account::inputAskedAheadIn(Ledger* ledger) const
{
    // Most of the time no wait holds a place: no pass over the ledger.
    if (m_budget->m_overdueTurnsHeld.load() == 0)
        return 0;
    const quint64 turn = m_overdueTurn.load();
    qint64 ahead = 0;
    const QMutexLocker ledgerLocker(&ledger->m_mutex);
    for (const Account* account : std::as_const(ledger->m_accounts)) {
        const quint64 itsTurn = account->m_overdueTurn.load();
        if (account != this && itsTurn != 0 && (turn == 0 || itsTurn < turn) && !account->m_isDropping.load())
            ahead += account->askedInputIn(ledger, account->m_askedBytes.load());
    }
    return ahead;
}

void OutputBudget::Account::waitForRoom(qint64 expectedBytes, qint64 ownLimit, QObject* context,
                                        std::function<void()> wake, bool isOverdue, qint64 overdueSince,
                                        bool keepsPlace)
{
    const QMutexLocker locker(&m_mutex);
    m_overdueSince.store(overdueSince);
    m_isWaitOverdue.store(isOverdue);
    if (m_holdsInput.load() && !m_isClosed && !m_isEnding) {
        m_askedBytes.store(expectedBytes);
        if (!keepsPlace)
            givePlaceUpLocked();
        else if (isOverdue && m_overdueTurn.load() == 0) {
            m_budget->m_overdueTurnsHeld.fetch_add(1);
            m_overdueTurn.store(m_budget->m_nextOverdueTurn.fetch_add(1));
        }
    }
    {
        const QMutexLocker waitLocker(&m_waitMutex);
        m_waitExpectedBytes = expectedBytes;
        m_waitOwnLimit = ownLimit;
        m_waitContext = context;
        m_waitWake = std::move(wake);
        m_isWaiting.store(true);
    }
    if (m_isClosed || m_isEnding) {
        this->wake();
        return;
    }
    for (Ledger* ledger : ledgers()) {
        const bool hasRoom = OutputBudget::hasRoom(ledger, expectedBytes, ownInputBytes());
        if (hasRoom && hasInputRoomIn(ledger, expectedBytes))
            continue;
        // Input's share is made by input that ends, by drops only once the
        // wait is overdue.
        if (!hasRoom || isOverdue)
            makeRoom(ledger, this, expectedBytes);
        const QMutexLocker ledgerLocker(&ledger->m_mutex);
        if (!ledger->m_waiters.contains(this)) {
            ledger->m_waiters.append(this);
            ledger->m_waiterCount.store(int(ledger->m_waiters.size()));
        }
    }
    // Room that came before the account was listed as waiting wakes nobody.
    if (hasRoomLocked(expectedBytes, ownLimit))
        this->wake();
}

void OutputBudget::Account::cancelWait()
{
    const QMutexLocker waitLocker(&m_waitMutex);
    m_isWaiting.store(false);
    m_waitWake = nullptr;
    m_waitContext = nullptr;
}

void OutputBudget::Account::wake()
{
    const QMutexLocker waitLocker(&m_waitMutex);
    if (!m_isWaiting.exchange(false))
        return;
    // Posted under the lock: cancelWait() returns only once no wake can be
    // posted to a context about to go.
    QMetaObject::invokeMethod(m_waitContext, std::exchange(m_waitWake, nullptr), Qt::QueuedConnection);
    m_waitContext = nullptr;
}

std::shared_ptr<OutputBudget::Reservation> OutputBudget::Account::reserve(qint64 bytes)
{
    const QMutexLocker locker(&m_mutex);
    if (m_isClosed || m_isEnding || bytes <= 0)
        return nullptr;
    QList<std::shared_ptr<Ledger>> ledgers;
    for (const std::shared_ptr<Ledger>& ledger : {m_addressLedger, m_userLedger}) {
        if (ledger == nullptr)
            continue;
        m_budget->reserve(ledger.get(), bytes);
        ledgers.append(ledger);
    }
    if (ledgers.isEmpty())
        return nullptr;
    return std::shared_ptr<Reservation>(new Reservation(m_budget, std::move(ledgers), bytes));
}

OutputBudget::Reservation::Reservation(std::shared_ptr<OutputBudget> budget, QList<std::shared_ptr<Ledger>> ledgers,
                                       qint64 bytes)
    : m_budget(std::move(budget))
    , m_bytes(bytes)
    , m_ledgers(std::move(ledgers))
{
}

OutputBudget::Reservation::~Reservation()
{
    release();
}

void OutputBudget::Reservation::release()
{
    QList<std::shared_ptr<Ledger>> ledgers;
    {
        const QMutexLocker locker(&m_mutex);
        ledgers = std::exchange(m_ledgers, {});
    }
    for (const std::shared_ptr<Ledger>& ledger : std::as_const(ledgers))
        m_budget->unreserve(ledger, m_bytes);
}
