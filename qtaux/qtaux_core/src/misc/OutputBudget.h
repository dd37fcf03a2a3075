#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// What the connections of one user, and those of one peer address, hold in
// answers their clients have not taken yet, against a bound for each: once
// the connections of a user (or of an address) hold more than its bound
// together, the connection holding the most is dropped, then the next, until
// the rest hold no more than the bound. A per-connection bound alone would
// let a client multiply it by opening connections.
//
// Each connection keeps an Account, charged from the connection's own thread
// with what it holds, in steps of kChargeStep: a connection whose client
// keeps up is charged nothing, and a charge that does not cross a step costs
// a comparison. The bound is looked at only when a charge makes a total grow
// past it. Thread-safe.
class OutputBudget : public std::enable_shared_from_this<OutputBudget> {
public:
    // Charges are counted in whole steps (rounded down).
    static constexpr qint64 kChargeStep = 64 * 1024;

    // 0: no bound of that kind.
    OutputBudget(qint64 maxBytesPerUser, qint64 maxBytesPerAddress);
    ~OutputBudget();
    OutputBudget(const OutputBudget&) = delete;
    OutputBudget& operator=(const OutputBudget&) = delete;

    // The name a user's connections are charged under, on every road.
    static QString userName(qint64 userId) { return QStringLiteral("user %1").arg(userId); }

    qint64 maxBytesPerUser() const { return m_maxBytesPerUser; }
    qint64 maxBytesPerAddress() const { return m_maxBytesPerAddress; }

    class Ledger;

    // One connection's share. Made, charged and destroyed on the thread of
    // its context object.
    class Account {
    public:
        // Counts for the address (a peerAddressKey) from the start. When the
        // connection is to go, drop runs on the context's thread, queued,
        // with the reason; the connection is then to let its output go.
        Account(std::shared_ptr<OutputBudget> budget, const QString& address, QObject* context,
                std::function<void(const QString& reason)> drop);
        ~Account();
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;

        // Counts for the user (a name for the log, such as "user 7") from
        // now on, instead of the user before; an empty one for none.
        void setUser(const QString& user);
        // What the connection holds now that its client has not taken.
        void charge(qint64 heldBytes);
        qint64 charged() const { return m_charged.load(std::memory_order_relaxed); }

    private:
        friend class OutputBudget;

        std::shared_ptr<OutputBudget> m_budget;
        std::shared_ptr<Ledger> m_addressLedger;
        std::shared_ptr<Ledger> m_userLedger;
        QString m_user;
        QObject* m_context;
        std::function<void(const QString&)> m_drop;
        std::atomic<qint64> m_charged{0};
        // Chosen to be dropped: it counts no more for any bound.
        std::atomic<bool> m_isDropping{false};
    };

private:
    std::shared_ptr<Ledger> join(const QString& key, const QString& owner, qint64 bound, Account* account);
    void leave(const std::shared_ptr<Ledger>& ledger, Account* account);
    static void add(Ledger* ledger, qint64 delta);
    // Drops the heaviest accounts of the ledger until the rest fit.
    static void enforce(Ledger* ledger);

    const qint64 m_maxBytesPerUser;
    const qint64 m_maxBytesPerAddress;
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<Ledger>> m_ledgers;
};
