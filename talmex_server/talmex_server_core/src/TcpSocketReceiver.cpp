#include "TcpSocketReceiver.h"

#include "TalmexServer.h"
#include "prime/GreenTimer.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr qint64 kPeekedByteCount = 8;

const QList<QByteArray>& httpMethodNames()
{
    static const QList<QByteArray> names = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                            "CONNECT", "OPTIONS", "TRACE", "PATCH"};
    return names;
}

} // namespace

TcpSocketReceiver::TcpSocketReceiver(QTcpSocket* tcpSocket, TalmexServer* server)
    : m_tcpSocket(tcpSocket)
    , m_server(server)
{
    auto* firstDataTimer = new GreenTimer(this);
    firstDataTimer->setInterval(kFirstDataTimeoutMillis);
    firstDataTimer->setSingleShot(true);
    connect(firstDataTimer, &GreenTimer::timeout, this, &QObject::deleteLater);
    firstDataTimer->start();

    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &TcpSocketReceiver::onDataMaybeAvailable);
    connect(m_tcpSocket, &QTcpSocket::disconnected, this, &QObject::deleteLater);

    // Catches bytes that arrived before anybody listened, and a readyRead
    // that does not come again.
    auto* resniffTimer = new GreenTimer(this);
    resniffTimer->setInterval(kResniffIntervalMillis);
    connect(resniffTimer, &GreenTimer::timeout, this, &TcpSocketReceiver::onDataMaybeAvailable);
    resniffTimer->start();
}

TcpSocketReceiver::~TcpSocketReceiver()
{
    delete m_tcpSocket;
}

TcpSocketReceiver::Detection TcpSocketReceiver::detect(const QByteArray& firstBytes)
{
    if (firstBytes.isEmpty())
        return Detection::NeedMoreData;
    bool isPrefixOfName = false;
    for (const QByteArray& name : httpMethodNames()) {
        if (firstBytes.startsWith(name))
            return Detection::Http;
        if (name.startsWith(firstBytes))
            isPrefixOfName = true;
    }
    return isPrefixOfName ? Detection::NeedMoreData : Detection::Binary;
}

void TcpSocketReceiver::onDataMaybeAvailable()
{
    if (m_tcpSocket == nullptr)
        return;
    const Detection detection = detect(m_tcpSocket->peek(kPeekedByteCount));
    if (detection == Detection::NeedMoreData)
        return;
    auto* guider = new TcpSocketGuider(m_tcpSocket, detection == Detection::Http, m_server);
    connect(this, &QObject::destroyed, guider, [guider] {
        QTimer::singleShot(0, Qt::PreciseTimer, guider, [guider] { guider->handOver(); });
    });
    m_tcpSocket = nullptr;
    deleteLater();
}

TcpSocketGuider::TcpSocketGuider(QTcpSocket* tcpSocket, bool isHttp, TalmexServer* server)
    : m_tcpSocket(tcpSocket)
    , m_isHttp(isHttp)
    , m_server(server)
{
}

void TcpSocketGuider::handOver()
{
    if (m_isHttp)
        m_server->handOverHttpSocket(m_tcpSocket);
    else
        m_server->tcpConnectionPool()->createConnection(m_tcpSocket);
    m_tcpSocket = nullptr;
    deleteLater();
}
