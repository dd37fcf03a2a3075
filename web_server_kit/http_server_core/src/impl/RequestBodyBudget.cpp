/*
 * Keeps, under one mutex, the bytes held per address and per user in one hash. The keys take a
 * one-letter prefix, so an address and a user with the same text do not share an entry. reserve
 * checks both bounds before adding to either, so a refusal changes nothing. The Reservation it
 * returns gives the same bytes back through release from its destructor. A reservation made
 * without a user can gain one through chargeUser, which also records the user so the bytes are
 * given back there.
 */
#include "impl/RequestBodyBudget.h"

namespace http_server_core_impl {

namespace {

QString addressKey(const QString& address)
{
    return QLatin1Char('a') + address;
}

QString userKey(const QString& user)
{
    return QLatin1Char('u') + user;
}

} // namespace

RequestBodyBudget::Reservation::Reservation(std::shared_ptr<RequestBodyBudget> budget, const QString& address,
                                            const QString& user, qint64 bytes)
    : m_budget(std::move(budget))
    , m_address(address)
    , m_user(user)
    , m_bytes(bytes)
{
}

RequestBodyBudget::Reservation::~Reservation()
{
    m_budget->release(m_address, m_user, m_bytes);
}

bool RequestBodyBudget::Reservation::chargeUser(const QString& user, qint64 maxBytesPerUser, Refusal* refusal)
{
    return m_budget->chargeUser(this, user, maxBytesPerUser, refusal);
}

std::unique_ptr<RequestBodyBudget::Reservation> RequestBodyBudget::reserve(const QString& address, const QString& user,
                                                                          qint64 bytes, qint64 maxBytesPerAddress,
                                                                          qint64 maxBytesPerUser, Refusal* refusal)
{
    const QMutexLocker locker(&m_mutex);
    // A bound of 0 or less means no bound. For example, with 900 bytes held, 200 requested and a
    // bound of 1000, 1100 exceeds the bound and the refusal carries 900 and 1000.
    const auto fits = [&](const QString& key, qint64 bound, const QString& owner, bool isUser) {
        const qint64 held = m_heldBytes.value(key);
        if (bound <= 0 || held + bytes <= bound)
            return true;
        *refusal = Refusal{owner, isUser, held, bound};
        return false;
    };
    // The user is checked first, so when both bounds are exceeded the refusal names the user.
    if (!user.isEmpty() && !fits(userKey(user), maxBytesPerUser, user, true))
        return nullptr;
    if (!fits(addressKey(address), maxBytesPerAddress, QStringLiteral("address ") + address, false))
        return nullptr;
    m_heldBytes[addressKey(address)] += bytes;
    if (!user.isEmpty())
        m_heldBytes[userKey(user)] += bytes;
    // The reservation keeps the budget alive through shared_from_this, so the budget must be owned
    // by a shared_ptr.
    return std::unique_ptr<Reservation>(new Reservation(shared_from_this(), address, user, bytes));
}

bool RequestBodyBudget::chargeUser(Reservation* reservation, const QString& user, qint64 maxBytesPerUser,
                                   Refusal* refusal)
{
    // Does nothing when no user is given or the reservation already counts for a user, so the
    // bytes are never charged to a second user.
    if (user.isEmpty() || !reservation->m_user.isEmpty())
        return true;
    const QMutexLocker locker(&m_mutex);
    const qint64 held = m_heldBytes.value(userKey(user));
    // The same rule as in reserve: a bound of 0 or less never refuses.
    if (maxBytesPerUser > 0 && held + reservation->m_bytes > maxBytesPerUser) {
        *refusal = Refusal{user, true, held, maxBytesPerUser};
        return false;
    }
    m_heldBytes[userKey(user)] += reservation->m_bytes;
    reservation->m_user = user;
    return true;
}

qint64 RequestBodyBudget::heldByAddress(const QString& address) const
{
    return held(addressKey(address));
}

qint64 RequestBodyBudget::heldByUser(const QString& user) const
{
    return held(userKey(user));
}

qint64 RequestBodyBudget::held(const QString& key) const
{
    const QMutexLocker locker(&m_mutex);
    return m_heldBytes.value(key);
}

void RequestBodyBudget::release(const QString& address, const QString& user, qint64 bytes)
{
    const QMutexLocker locker(&m_mutex);
    const auto give = [&](const QString& key) {
        const auto it = m_heldBytes.find(key);
        // An entry at or below zero is erased, so the hash holds no zero entries and value()
        // returns 0 for an owner with nothing held.
        if (it != m_heldBytes.end() && (it.value() -= bytes) <= 0)
            m_heldBytes.erase(it);
    };
    give(addressKey(address));
    if (!user.isEmpty())
        give(userKey(user));
}

} // namespace http_server_core_impl
