#pragma once

#include "tcp_connection_impl/OutgoingMessage.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <vector>

namespace tcp_connection_impl {

class TcpSocketWorker;

// Collects the messages handed to connections during one event-loop pass and
// hands each connection's messages to its worker in one queued call at the
// end of the pass. When the pass left database writes uncommitted, the
// messages are held, per connection and in order, until the commit: a client
// never learns of a change that a crash could still lose. A commit failure
// drops the held messages (and those of the pass not yet handed over, should
// the commit come first) and aborts their connections, so those clients
// reconnect and resynchronise. A pass without writes sends at once, but
// never ahead of a connection's held messages. Main thread only.
class OutgoingMessageGate : public QObject {
    Q_OBJECT
public:
    explicit OutgoingMessageGate(QObject* parent = nullptr);
    ~OutgoingMessageGate() override;

    // Whether writes wait for their commit; without it nothing is held.
    void setUncommittedWritesProbe(std::function<bool()> hasUncommittedWrites);
    // Asked during onWritesCommitFailed: whether the failed pass had no
    // uncommitted writes at its end. Its messages not handed over yet are
    // then not dropped: they report nothing that the failure loses.
    void setWriteFreeFailureProbe(std::function<bool()> isFailureWithoutWrites);

    void enqueue(TcpSocketWorker* worker, const OutgoingMessagePtr& message);
    // Tells the worker, once every message enqueued for it so far has been
    // handed over (held ones after their commit), that its answers are all
    // there (TcpSocketWorker::onAnswersHandedOver).
    void enqueueHandOverMark(TcpSocketWorker* worker);
    // The worker's connection is gone: the worker is deleted (later) once
    // the messages queued for it are handed over or dropped.
    void releaseWorker(TcpSocketWorker* worker);

    // Messages waiting for a commit, over all connections (for tests).
    int heldMessageCount() const;

public Q_SLOTS:
    void onWritesCommitted();
    void onWritesCommitFailed();

private:
    struct Outbox {
        OutgoingMessageList pending; // handed over in this pass
        OutgoingMessageList held;    // waiting for the commit
        // A hand-over mark behind the pending or the held messages.
        bool isPendingMarked = false;
        bool isHeldMarked = false;
        bool isInPass = false;
        bool isWorkerReleased = false;
    };

    void armFlush();
    void flush();
    void dispatch(TcpSocketWorker* worker, OutgoingMessageList messages, bool isMarked = false);
    void dropIfIdle(TcpSocketWorker* worker, Outbox& outbox);

    std::function<bool()> m_hasUncommittedWrites;
    std::function<bool()> m_isFailureWithoutWrites;
    QHash<TcpSocketWorker*, Outbox> m_outboxes;
    std::vector<TcpSocketWorker*> m_inPass;
    bool m_isFlushArmed = false;
};

} // namespace tcp_connection_impl
