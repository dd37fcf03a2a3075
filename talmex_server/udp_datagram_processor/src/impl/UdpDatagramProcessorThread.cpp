#include "impl/UdpDatagramProcessorThread.h"

#include "aes_crypt/AesCrypt.h"
#include "impl/UdpDatagramProcessorImpl.h"

#include <openssl/crypto.h>

namespace udp_datagram_processor_impl {

UdpDatagramProcessorThread::UdpDatagramProcessorThread(QObject* parent)
    : QThread(parent)
    , m_impl(new UdpDatagramProcessorImpl())
{
    setObjectName(QStringLiteral("udp_datagram_processor_impl::UdpDatagramProcessorThread::UdpDatagramProcessorThread"));
    // The cipher library loads its provider and makes its random generator
    // on first use, which must not happen on two threads at once: a key drawn
    // on this thread while the relay's thread loads the provider can fail.
    // Both are done here, before the relay's thread exists.
    {
        AesCrypt cipherLibraryPreparation;
        AesCrypt::generateKey();
    }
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
    // The cipher library keeps random-generator state per thread and would
    // free it only as the thread's storage is torn down, after the waiting
    // destructor has already gone on; free it while the thread still runs.
    OPENSSL_thread_stop();
}

} // namespace udp_datagram_processor_impl
