/*
 * Arms a single-shot timer whenever the connection pool is empty and stops it as soon as any
 * connection exists, re-checking on every creation and destruction signal from the pool. If the
 * timer fires, the application quits.
 */
#include "TalmexServerIdleDetector.h"

#include "prime/GreenTimer.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QCoreApplication>
#include <QDebug>

TalmexServerIdleDetector::TalmexServerIdleDetector(int idleTimeoutInSec, TcpConnectionPool* tcpConnectionPool,
                                                   QObject* parent)
    : QObject(parent)
    , m_tcpConnectionPool(tcpConnectionPool)
    , m_timer(new GreenTimer(this))
{
    m_timer->setSingleShot(true);
    // Widened to qint64 before multiplying, so a large number of seconds cannot overflow int.
    m_timer->setInterval(qint64(idleTimeoutInSec) * 1000);
    connect(m_tcpConnectionPool, &TcpConnectionPool::connectionCreated, this,
            &TalmexServerIdleDetector::checkConnections);
    connect(m_tcpConnectionPool, &TcpConnectionPool::connectionDestroyed, this,
            &TalmexServerIdleDetector::checkConnections);
    connect(m_timer, &GreenTimer::timeout, this, &TalmexServerIdleDetector::onIdleTimeout);
    // Checked once at construction, so a server that never gets a connection still quits after the
    // time-out.
    checkConnections();
}

void TalmexServerIdleDetector::checkConnections()
{
    if (m_tcpConnectionPool->count() > 0) {
        if (m_timer->isActive()) {
            m_timer->stop();
            qDebug() << "Idle timeout canceled by incoming connection.";
        }
        return;
    }
    // Started only on the way from some connections to none, so the time-out
    // counts from the moment the last connection went away.
    if (!m_timer->isActive()) {
        m_timer->start();
        qDebug() << "Idle timeout is set to" << m_timer->interval() / 1000 << "seconds.";
    }
}

void TalmexServerIdleDetector::onIdleTimeout()
{
    qInfo() << "Quit by idle timeout";
    QCoreApplication::quit();
}
