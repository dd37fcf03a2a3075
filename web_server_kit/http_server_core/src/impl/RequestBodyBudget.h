#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

namespace http_server_core_impl {

// The request bodies that the connections of one user, and those of one peer
// address, hold in memory together: the bodies being read and those of the
// requests read and not yet done with. A body counts with its whole declared
// length from before its first byte is read until its reservation goes, and
// one that would take its user or its address beyond the bound is not taken:
// a per-connection bound alone would let a client multiply it by opening
// connections. Thread-safe; the reservations may outlive the budget's owner.
class RequestBodyBudget : public std::enable_shared_from_this<RequestBodyBudget> {
public:
    struct Refusal {
        // Named in the log and the answer: "user 7", "address 192.0.2.1".
        QString m_owner;
        bool m_isUser = false;
        // What the owner holds already, and its bound.
        qint64 m_heldBytes = 0;
        qint64 m_bound = 0;
    };

    // Gives its bytes back when deleted; made a child of what holds the body.
    class Reservation final : public QObject {
    public:
        ~Reservation() override;
        // Counts the bytes, taken for the address alone, for the user too,
        // once the request names one; false (and *refusal) when they do not
        // fit the user's bound, as for reserve().
        bool chargeUser(const QString& user, qint64 maxBytesPerUser, Refusal* refusal);

    private:
        friend class RequestBodyBudget;
        Reservation(std::shared_ptr<RequestBodyBudget> budget, const QString& address, const QString& user,
                    qint64 bytes);

        std::shared_ptr<RequestBodyBudget> m_budget;
        QString m_address;
        QString m_user;
        qint64 m_bytes;
    };

    RequestBodyBudget() = default;
    RequestBodyBudget(const RequestBodyBudget&) = delete;
    RequestBodyBudget& operator=(const RequestBodyBudget&) = delete;

    // Counts the bytes for the address and, unless the user (a name such as
    // "user 7") is empty, for the user. Null when they do not fit a bound
    // (0: no bound of that kind); *refusal then tells which.
    std::unique_ptr<Reservation> reserve(const QString& address, const QString& user, qint64 bytes,
                                         qint64 maxBytesPerAddress, qint64 maxBytesPerUser, Refusal* refusal);
    // What the connections of the address, or of the user, hold now.
    qint64 heldByAddress(const QString& address) const;
    qint64 heldByUser(const QString& user) const;

private:
    qint64 held(const QString& key) const;
    bool chargeUser(Reservation* reservation, const QString& user, qint64 maxBytesPerUser, Refusal* refusal);
    void release(const QString& address, const QString& user, qint64 bytes);

    mutable QMutex m_mutex;
    // By address ('a' first) and by user ('u' first); none at 0.
    QHash<QString, qint64> m_heldBytes;
};

} // namespace http_server_core_impl
