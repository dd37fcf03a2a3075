#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <memory>

namespace client_server_protocol {
class NetworkMessage;
}

namespace tcp_connection_impl {

// One message on its way to one or many clients: immutable once made, shared
// by every connection it goes to. The frame bytes (signature, length,
// checksum, encoded message) are made on the first socket-worker thread that
// needs them, once per compression choice, and then shared by all.
//
// A fan-out reaches every socket-worker thread at the same moment. A thread
// that finds the frame being made elsewhere spins for the short time an
// encoding takes instead of sleeping: going to sleep and being woken cost
// more than most encodings. Only an encoding that outlasts the spin (a large
// message being compressed) puts the others to sleep.
class OutgoingMessage {
public:
    // Takes ownership of the heap message (which must not be null). The
    // connections it goes to count countedBytes (see measure()) for it from
    // the moment it is made until their workers have taken it in.
    explicit OutgoingMessage(client_server_protocol::NetworkMessage* message, qint64 countedBytes = 0);
    ~OutgoingMessage();
    OutgoingMessage(const OutgoingMessage&) = delete;
    OutgoingMessage& operator=(const OutgoingMessage&) = delete;

    // Thread-safe: makes the frame unless it is made or being made on
    // another thread, and never waits. A thread with several messages to
    // write makes those nobody has started before it waits for any, so a
    // batch is encoded by all threads together.
    void makeFrameUnlessStarted(bool isCompressionAllowed) const;
    // Thread-safe: the frame, made here when nobody has started it, waited
    // for when another thread is making it.
    const QByteArray& frameBytes(bool isCompressionAllowed) const;
    const client_server_protocol::NetworkMessage& message() const { return *m_message; }
    qint64 countedBytes() const { return m_countedBytes; }

    // What a frame takes beyond the arguments of its message (header,
    // compression mark and type word), and a little more for an answer's
    // fixed members.
    static constexpr qint64 kAnswerOverhead = 256;
    // About what the message's frame takes, before any compression: its
    // arguments are written out to be measured (on the thread that made the
    // message, so that it counts from that moment).
    static qint64 measure(const client_server_protocol::NetworkMessage& message);

private:
    enum FrameState : int { FrameNotStarted, FrameBeingMade, FrameBeingMadeAndAwaited, FrameMade };

    // Whether this thread claimed the frame (and must make it).
    bool claimFrame(int index) const;
    void makeFrame(int index, bool isCompressionAllowed) const;
    void waitForFrame(int index) const;

    std::unique_ptr<const client_server_protocol::NetworkMessage> m_message;
    const qint64 m_countedBytes;
    mutable std::atomic<int> m_frameStates[2] = {FrameNotStarted, FrameNotStarted};
    mutable QByteArray m_frameBytes[2];
};

using OutgoingMessagePtr = std::shared_ptr<const OutgoingMessage>;
using OutgoingMessageList = QList<OutgoingMessagePtr>;

} // namespace tcp_connection_impl
