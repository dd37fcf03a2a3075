// Client of the connection soak (bench/connection_soak.sh): opens COUNT TLS
// connections to 127.0.0.1:PORT from THREADS threads, at most INFLIGHT
// connecting at a time over all threads, sends one ping on each and waits for
// the answer (any frame), then keeps every connection idle for HOLD seconds.
// Prints "ready MILLIS" once all have their answer (MILLIS from the first
// connect to the last answer) and "failed N" for connections that broke.
// Its own main, not a Google Benchmark program.
// Usage: connection_soak_client PORT COUNT THREADS INFLIGHT HOLD
#include "messages/ConnectionUpkeepMessages.h"
#include "serialization/DataFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

std::atomic<int> g_answered{0};
std::atomic<int> g_failed{0};

// Opens its share of the connections on its own thread, a few at a time.
class SoakDriver : public QObject {
public:
    SoakDriver(quint16 port, int count, int inflight) : m_port(port), m_left(count), m_inflight(inflight) {}

    void start()
    {
        for (int i = 0; i < m_inflight; ++i)
            openNext();
    }

private:
    void openNext()
    {
        if (m_left == 0)
            return;
        --m_left;
        auto* socket = new QSslSocket(this);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        connect(socket, &QSslSocket::encrypted, socket, [socket] {
            static const QByteArray ping =
                DataFrame(client_server_protocol::PingRequest(1, 1, 0).toByteArray(false)).toByteArray();
            socket->write(ping);
        });
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer, done] {
            buffer->append(socket->readAll());
            if (*done || DataFrame::readFrom(buffer.get(), 1 << 20).isNull())
                return;
            *done = true;
            buffer->clear();
            buffer->squeeze();
            ++g_answered;
            openNext();
        });
        connect(socket, &QSslSocket::disconnected, socket, [this, done] {
            if (*done)
                return;
            *done = true;
            ++g_failed;
            openNext();
        });
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    quint16 m_port;
    int m_left;
    int m_inflight;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: %s PORT COUNT THREADS INFLIGHT HOLD\n", argv[0]);
        return 2;
    }
    const quint16 port = quint16(args[1].toUInt());
    const int count = args[2].toInt();
    const int threads = std::max(1, args[3].toInt());
    const int inflight = std::max(1, args[4].toInt() / threads);
    const int holdSeconds = args[5].toInt();

    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<QThread*> workers;
    for (int i = 0; i < threads; ++i) {
        auto* thread = new QThread();
        auto* driver = new SoakDriver(port, count / threads + (i < count % threads ? 1 : 0), inflight);
        driver->moveToThread(thread);
        thread->start();
        QMetaObject::invokeMethod(driver, &SoakDriver::start, Qt::QueuedConnection);
        workers.push_back(thread);
    }
    while (g_answered + g_failed < count)
        QThread::msleep(5);
    std::printf("ready %lld\nfailed %d\n", qint64(elapsed.elapsed()), g_failed.load());
    std::fflush(stdout);
    QThread::sleep(holdSeconds);
    std::_Exit(0);
}
