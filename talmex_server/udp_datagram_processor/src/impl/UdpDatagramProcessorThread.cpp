#include "impl/UdpDatagramProcessorThread.h"

#include "impl/UdpDatagramProcessorImpl.h"

namespace udp_datagram_processor_impl {

UdpDatagramProcessorThread::UdpDatagramProcessorThread(QObject* parent)
    : QThread(parent)
    , m_impl(new UdpDatagramProcessorImpl())
{
    setObjectName(QStringLiteral("udp_datagram_processor_impl::UdpDatagramProcessorThread::UdpDatagramProcessorThread"));
    m_impl->moveToThread(this);
    start(QThread::InheritPriority);
}

UdpDatagramProcessorThread::~UdpDatagramProcessorThread()
{
    quit();
    wait();
}

void UdpDatagramProcessorThread::run()
{
    exec();
    // Calls queued after the end of the loop are dropped with the relay.
    delete m_impl;
    m_impl = nullptr;
}

} // namespace udp_datagram_processor_impl
