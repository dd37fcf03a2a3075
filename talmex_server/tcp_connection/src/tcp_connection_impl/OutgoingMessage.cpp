#include "tcp_connection_impl/OutgoingMessage.h"

#include "NetworkMessage.h"
#include "messages/AttachmentTransferMessages.h"
#include "serialization/ArgList.h"
#include "serialization/DataFrame.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tcp_connection_impl {

namespace {

// How long a thread spins on a frame another thread is making before it
// sleeps: well above the encoding of an ordinary message, far below a time
// slice.
constexpr std::chrono::microseconds kFrameSpinLimit(50);
// Spins between two looks at the clock.
constexpr int kFrameSpinsPerClockRead = 64;

// The rare sleepers on a long encoding share one mutex and condition: the
// thread that made (or failed to make) an awaited frame wakes them all, and
// each looks at its own frame.
std::mutex& frameSleepMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& frameSettledCondition()
{
    static std::condition_variable condition;
    return condition;
}

void wakeFrameSleepers()
{
    // Taking the mutex orders the wake-up after each sleeper's last look at
    // its state (made under the mutex).
    const std::lock_guard<std::mutex> lock(frameSleepMutex());
    frameSettledCondition().notify_all();
}

// Tells the processor that this is a spin loop (less power, no penalty for
// the memory-order misspeculation on leaving it).
inline void pauseInFrameSpin()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

OutgoingMessage::OutgoingMessage(client_server_protocol::NetworkMessage* message, qint64 countedBytes)
    : m_message(message)
    , m_countedBytes(countedBytes)
{
}

qint64 OutgoingMessage::measure(const client_server_protocol::NetworkMessage& message)
{
    // A chunk's answer is its data and a few fixed members: told without
    // writing a megabyte out a second time.
    using client_server_protocol::AttachmentChunkResponse;
    if (message.type() == client_server_protocol::NetworkMessageType::AttachmentChunkResponse)
        return kAnswerOverhead + static_cast<const AttachmentChunkResponse&>(message).data().size();
    // The frame's header, the compression mark and the type word around the
    // arguments.
    constexpr qint64 kFrameOverhead = DataFrame::HeaderSize + 4;
    return kFrameOverhead + message.argsByteSize();
}

OutgoingMessage::~OutgoingMessage() = default;

void OutgoingMessage::makeFrameUnlessStarted(bool isCompressionAllowed) const
{
    const int index = isCompressionAllowed ? 1 : 0;
    if (claimFrame(index))
        makeFrame(index, isCompressionAllowed);
}

const QByteArray& OutgoingMessage::frameBytes(bool isCompressionAllowed) const
{
    const int index = isCompressionAllowed ? 1 : 0;
    // Loops only when a maker failed (its exception went up its own thread):
    // then the frame is free to be made again.
    while (m_frameStates[index].load(std::memory_order_acquire) != FrameMade) {
        if (claimFrame(index))
            makeFrame(index, isCompressionAllowed);
        else
            waitForFrame(index);
    }
    return m_frameBytes[index];
}

bool OutgoingMessage::claimFrame(int index) const
{
    int expected = FrameNotStarted;
    return m_frameStates[index].load(std::memory_order_relaxed) == FrameNotStarted
           && m_frameStates[index].compare_exchange_strong(expected, FrameBeingMade, std::memory_order_acquire,
                                                           std::memory_order_relaxed);
}

void OutgoingMessage::makeFrame(int index, bool isCompressionAllowed) const
{
    std::atomic<int>& state = m_frameStates[index];
    try {
        m_frameBytes[index] = DataFrame(m_message->toByteArray(isCompressionAllowed)).toByteArray();
    } catch (...) {
        if (state.exchange(FrameNotStarted, std::memory_order_acq_rel) == FrameBeingMadeAndAwaited)
            wakeFrameSleepers();
        throw;
    }
    if (state.exchange(FrameMade, std::memory_order_acq_rel) == FrameBeingMadeAndAwaited)
        wakeFrameSleepers();
}

void OutgoingMessage::waitForFrame(int index) const
{
    const std::atomic<int>& state = m_frameStates[index];
    const auto isSettled = [&state] {
        const int now = state.load(std::memory_order_acquire);
        return now == FrameMade || now == FrameNotStarted;
    };
    const auto spinEnd = std::chrono::steady_clock::now() + kFrameSpinLimit;
    for (;;) {
        for (int i = 0; i < kFrameSpinsPerClockRead; ++i) {
            if (isSettled())
                return;
            pauseInFrameSpin();
        }
        if (std::chrono::steady_clock::now() >= spinEnd)
            break;
    }
    // Under the mutex, each look marks a frame still being made as awaited,
    // so that its maker (even a new one after a failure) wakes the sleepers.
    std::unique_lock<std::mutex> lock(frameSleepMutex());
    frameSettledCondition().wait(lock, [this, index, &isSettled] {
        int expected = FrameBeingMade;
        m_frameStates[index].compare_exchange_strong(expected, FrameBeingMadeAndAwaited, std::memory_order_acq_rel);
        return isSettled();
    });
}

} // namespace tcp_connection_impl
