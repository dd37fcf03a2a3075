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
// answers their clients have not taken yet, and in what their clients sent
// that is being received or decoded, against a bound for each: once
// the connections of a user (or of an address) hold more than its bound
// together, the connection holding the most is dropped, then the next, until
// the rest hold no more than the bound. A per-connection bound alone would
// let a client multiply it by opening connections.
//
// An answer counts from the moment it is made (Account::addMade), wherever it
// waits on its way to the connection's buffers, and then for as long as those
// buffers hold it (Account::charge). A connection asks before it runs a
// request whether there is room for the answer (Account::hasRoomFor); when
// there is none, the request waits (Account::waitForRoom) until the client
// takes what it has, or until others of the bound that hold more than this
// connection, which are dropped for it, have let go. An answer made away
// from the connection after its request has run (on a thread pool) holds
// room from the moment its work starts (Account::reserve). So the answers
// made and being made stay near the bound however many requests wait on
// however many connections. What a client sends counts the same way, through
// an account of its own that holds input (Account::setHoldsInput): from
// before it is read, where its size is known ahead, and for as long as the
// server holds it. Input under way (frames being received, which a peer
// may never finish, and messages decoded and not let go yet) takes at most
// half of a bound: it is waited for, not dropped for room (until a wait for
// its room is overdue), so the other half stays for the answers.
//
// Each connection keeps an Account, charged in steps of kChargeStep: a
// connection whose client keeps up is charged nothing, and a charge that does
// not cross a step costs the account's own lock and a comparison. The bound
// is looked at only when a charge makes a total grow past it. Thread-safe.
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
    class Reservation;

    // One connection's share. Any thread may use it; the drop runs on the
    // thread of its context object, which must live until the account is
    // closed (or destroyed).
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
        // What the connection's own buffers hold now that its client has not
        // taken.
        void charge(qint64 heldBytes);
        // Answers made for the connection that have not reached its buffers
        // yet: counted from now on (a negative count takes them back).
        void addMade(qint64 bytes);
        // Made answers of madeBytes have reached the buffers, which now hold
        // heldBytes: one step, so that they never count twice.
        void settle(qint64 madeBytes, qint64 heldBytes);
        // The connection has gone: its buffers count for nothing from now
        // on, what was made for it until it has arrived and been let go
        // (settle), and a wait for room ends (its wake runs, to find the
        // connection gone). Its drop is not run again.
        void close();
        // Leaves the bounds at once, whatever is still on its way (its
        // context is about to go).
        void end();
        // What counts for the bounds, in whole steps.
        qint64 charged() const { return m_charged.load(std::memory_order_relaxed); }
        // What the connection holds and has made, to the byte.
        qint64 pending() const { return m_pending.load(std::memory_order_relaxed); }

        // Whether an answer of about expectedBytes (0: not known before it
        // is made) may be made now: the connection holds less than ownLimit
        // (0: no limit of its own) with it, and each of its bounds holds
        // less than the bound (no more than the bound with the answer),
        // the room reserved in it included. A connection, or a bound, that
        // holds nothing has room for any one answer.
        bool hasRoomFor(qint64 expectedBytes, qint64 ownLimit) const;
        // Without room: wake runs once, queued on the context's thread, when
        // there may be room again (the caller asks again, and waits again if
        // need be). Meanwhile, where a bound has no room, the connections of
        // that bound that hold more than this one are dropped, the heaviest
        // first, until the rest leave room. One wait at a time. An overdue
        // wait (of input that has waited longer than input under way is
        // waited for) drops, as answers are, the input that has been under
        // way since overdueSince or before (setUnderWaySince). An overdue
        // wait of input also keeps its place: input of its bounds that asks
        // for room after it is given room only where the room it waits for
        // is left beside, until it is given its own (or withdraws,
        // withdrawInputAsk), so that a peer that finishes each frame in time
        // and begins the next at once never keeps the room from it. Without
        // keepsPlace an overdue wait gives its place up (it has kept it long
        // enough: what stands in its way is not input that asked after it)
        // and waits behind the others; the waits behind it look again.
        void waitForRoom(qint64 expectedBytes, qint64 ownLimit, QObject* context, std::function<void()> wake,
                         bool isOverdue = false, qint64 overdueSince = 0, bool keepsPlace = true);
        // Ends a wait without its wake (before its context goes).
        void cancelWait();
        // An input account asks for no room any more (its reading stopped
        // for another reason): the place of its overdue wait goes.
        void withdrawInputAsk();
        // Before anything counts: what the account counts is what a client
        // sent that is being received or decoded. What it has made (addMade,
        // settle: a frame under way, a message decoded) is never dropped to
        // make room for an account that waits (that one waits for it), only
        // when a bound is passed; and the room an input account asks for
        // (hasRoomFor, waitForRoom) is given only while, with it, what all
        // input under way of each bound makes stays within half the bound
        // (a bound whose other input makes less than a step has room for any
        // one).
        // What it holds besides (what its socket read ahead) while it waits
        // for room may be dropped for an answer's room. Its own waits make
        // room as any other's, and what it holds leaves it room
        // (hasRoomFor): it is on its way to become what room is asked for.
        void setHoldsInput() { m_holdsInput.store(true); }
        // For an input account, before it asks for room (hasRoomFor,
        // waitForRoom): whether what it asks room for takes more than a
        // whole bound to decode, though it counts less (half the tightest
        // bound). Then it is given room only while no other input of
        // substance is under way in each of its bounds, so that no two such
        // are decoded at once for a user, nor for an address.
        void setAsksWholeInputShare(bool asks) { m_asksWholeInputShare.store(asks); }
        // Before anything counts: the account of input of the same
        // connection, whose messages' answers this account holds. What it
        // holds leaves this account room as its own does.
        void setInput(std::shared_ptr<const Account> input) { m_input = std::move(input); }
        // An input account: since when (any clock the waits' overdueSince
        // share) what it has made waits on its peer (a frame being
        // received); -1 for nothing.
        void setUnderWaySince(qint64 millis) { m_underWaySince.store(millis); }

        // Room for an answer of up to bytes that is made away from the
        // connection after its request has run (on a thread pool), held in
        // the connection's bounds from now until the reservation is let go
        // (see Reservation). Null for a connection that has gone, or one
        // without a bound.
        std::shared_ptr<Reservation> reserve(qint64 bytes);

    private:
        friend class OutputBudget;

        // Under m_mutex: the ledgers the account counts in.
        QList<Ledger*> ledgers() const;
        // Under m_mutex: brings the ledgers to the account's pending bytes;
        // a closed account that has let go of all it was made leaves them.
        void recharge();
        // Under m_mutex: leaves the ledgers for good.
        void leave();
        bool hasRoomLocked(qint64 expectedBytes, qint64 ownLimit) const;
        // Under m_mutex: whether the ledger's share of input under way has
        // room for what this account asks (always, for an answer's room).
        bool hasInputRoomIn(Ledger* ledger, qint64 expectedBytes) const;
        // What an input account asks of the ledger's share for expectedBytes.
        qint64 askedInputIn(const Ledger* ledger, qint64 expectedBytes) const;
        // Under m_mutex: what the overdue waits of input of the ledger that
        // came before this account's ask for.
        qint64 inputAskedAheadIn(Ledger* ledger) const;
        // Under m_mutex: what the account has made changes by bytes.
        void addMadeLocked(qint64 bytes);
        // What this account asks room for that is counted already, as input.
        qint64 ownInputBytes() const;
        // Posts the wake of a wait, once.
        void wake();
        // Under m_mutex: the place of an overdue wait of input goes, and the
        // waits of its bounds that were behind it look again.
        void givePlaceUpLocked();
        // Under m_mutex: the account's place in line goes, if it has one
        // (whether it had).
        bool leaveLine();

        std::shared_ptr<OutputBudget> m_budget;
        // Guards the ledgers the account is in, its counts and its closing.
        mutable QMutex m_mutex;
        std::shared_ptr<Ledger> m_addressLedger;
        std::shared_ptr<Ledger> m_userLedger;
        QString m_user;
        QObject* m_context;
        std::function<void(const QString&)> m_drop;
        qint64 m_made = 0;
        qint64 m_held = 0;
        // Closed, with made answers still on their way.
        bool m_isEnding = false;
        // Out of the ledgers for good.
        bool m_isClosed = false;
        std::atomic<qint64> m_pending{0};
        std::atomic<qint64> m_charged{0};
        // Chosen to be dropped: it counts no more for any bound.
        std::atomic<bool> m_isDropping{false};
        std::atomic<bool> m_holdsInput{false};
        // An input account: what it has made, to the byte (the share of
        // input under way it takes), read without its lock.
        std::atomic<qint64> m_underWayBytes{0};
        std::atomic<bool> m_asksWholeInputShare{false};
        std::shared_ptr<const Account> m_input;

        // The wait for room, if any.
        QMutex m_waitMutex;
        std::atomic<bool> m_isWaiting{false};
        std::atomic<bool> m_isWaitOverdue{false};
        std::atomic<qint64> m_overdueSince{0};
        std::atomic<qint64> m_underWaySince{-1};
        // An input account's overdue wait: its place in line (0: none), and
        // what it asks room for; read without its lock.
        std::atomic<quint64> m_overdueTurn{0};
        std::atomic<qint64> m_askedBytes{0};
        qint64 m_waitExpectedBytes = 0;
        qint64 m_waitOwnLimit = 0;
        QObject* m_waitContext = nullptr;
        std::function<void()> m_waitWake;
    };

    // Room held in the bounds of a connection (its address's, and its
    // user's) for an answer being made away from it. Like an answer made, it
    // leaves that much less room for the requests of that user and address
    // (hasRoomFor), but it drops nobody: the work it stands for is under way
    // and ends by itself. It counts until it is released (the answer is made
    // and counts instead, or none will be) or destroyed, whichever comes
    // first, whatever has become of the connection meanwhile: its bounds go
    // on counting it for the connections that come after. Thread-safe.
    class Reservation {
    public:
        ~Reservation();
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        // Lets the room go; once only, later calls do nothing.
        void release();
        qint64 bytes() const { return m_bytes; }

    private:
        friend class OutputBudget;
        Reservation(std::shared_ptr<OutputBudget> budget, QList<std::shared_ptr<Ledger>> ledgers, qint64 bytes);

        const std::shared_ptr<OutputBudget> m_budget;
        const qint64 m_bytes;
        QMutex m_mutex;
        // Emptied by the release.
        QList<std::shared_ptr<Ledger>> m_ledgers;
    };

private:
    std::shared_ptr<Ledger> join(const QString& key, const QString& owner, qint64 bound, Account* account);
    void leave(const std::shared_ptr<Ledger>& ledger, Account* account);
    // Holds room in the ledger, or lets it go; a ledger stays in the budget
    // while a reservation holds room in it, although its accounts are gone.
    void reserve(Ledger* ledger, qint64 bytes);
    void unreserve(const std::shared_ptr<Ledger>& ledger, qint64 bytes);
    static void add(Ledger* ledger, qint64 delta);
    // Drops the heaviest accounts of the ledger until the rest fit.
    static void enforce(Ledger* ledger);
    // Drops the heaviest accounts of the ledger that hold more than the
    // waiting one until the rest leave room for its answer.
    static void makeRoom(Ledger* ledger, const Account* waiting, qint64 expectedBytes);
    // Drops the heaviest accounts of the ledger while it is over its bound
    // or, for a waiting account, has no room for its answer (then only
    // those that hold more than the waiting one).
    static void dropHeaviest(Ledger* ledger, const Account* waiting, qint64 expectedBytes);
    // Wakes the accounts waiting for room in the ledger, once it has some.
    static void wakeWaiters(Ledger* ledger);
    // ownBytes: what the asking account holds that is not to count.
    static bool hasRoom(const Ledger* ledger, qint64 expectedBytes, qint64 ownBytes = 0);
    // Whether input under way in the ledger, ownBytes of it not counted,
    // leaves half the bound with expectedBytes more of it.
    static bool hasRoomForInput(const Ledger* ledger, qint64 expectedBytes, qint64 ownBytes);
    // Whether the account may be dropped for the waiting one's room (for
    // none: a bound passed).
    static bool isDroppableFor(const Account* account, const Account* waiting);

    const qint64 m_maxBytesPerUser;
    const qint64 m_maxBytesPerAddress;
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<Ledger>> m_ledgers;
    // The place in line of the next overdue wait of input.
    std::atomic<quint64> m_nextOverdueTurn{1};
    // How many accounts hold a place in line.
    std::atomic<int> m_overdueTurnsHeld{0};
};
