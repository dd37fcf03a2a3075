#pragma once

#include <QThread>

namespace udp_datagram_processor_impl {

class UdpDatagramProcessorImpl;

// The relay's thread: a plain event loop that owns the relay. The relay is
// made on the creating thread, moved here and deleted here when the loop
// ends, so its socket is closed on the thread that uses it.
class UdpDatagramProcessorThread : public QThread {
public:
    explicit UdpDatagramProcessorThread(QObject* parent);
    // Ends the event loop with 0 and waits, without a time limit, for the
    // thread to finish.
    ~UdpDatagramProcessorThread() override;

    // Lives on this thread: reach it only through queued calls.
    UdpDatagramProcessorImpl* impl() const { return m_impl; }

protected:
    void run() override;

private:
    UdpDatagramProcessorImpl* m_impl;
};

} // namespace udp_datagram_processor_impl
