/*
 * Times the main thread's work on each message. onProcessingStarted restarts one shared elapsed
 * timer, and onProcessingFinished adds the time since then under the message's type, so the two
 * calls must pair with no other message in between. A repeating timer calls dump, which writes the
 * table and then empties it.
 */
#include "network_message_processor_impl/NetworkMessageProcessorStats.h"

#include <QDebug>
#include <QStringList>
#include <QTimer>

namespace network_message_processor_impl {

NetworkMessageProcessorStats::NetworkMessageProcessorStats(QObject* parent)
    : QObject(parent), m_dumpTimer(new QTimer(this))
{
    m_dumpTimer->setInterval(kDumpIntervalMillis);
    connect(m_dumpTimer, &QTimer::timeout, this, &NetworkMessageProcessorStats::dump);
    m_dumpTimer->start();
}

void NetworkMessageProcessorStats::onProcessingStarted()
{
    m_elapsedTimer.start();
}

void NetworkMessageProcessorStats::onProcessingFinished(client_server_protocol::NetworkMessageType type)
{
    add(type, m_elapsedTimer.nsecsElapsed());
}

void NetworkMessageProcessorStats::add(client_server_protocol::NetworkMessageType type, qint64 elapsedNanos)
{
    // Integer division truncates: 51,999,999 ns is logged as 51 millis.
    if (elapsedNanos >= kSlowMessageNanos)
        qWarning() << elapsedNanos / 1000000 << "millis elapsed by" << type.name();
    m_keyedStats.add(type.value(), elapsedNanos);
}

QString NetworkMessageProcessorStats::dumpText() const
{
    QStringList entries;
    for (const KeyedStats::Entry* entry : m_keyedStats.sortedEntries()) {
        // Keys are stored as the type's value and narrowed back to qint16 to name the type; each
        // entry reads name:count:total millis.
        entries.append(client_server_protocol::NetworkMessageType(qint16(entry->m_key)).name() + QLatin1Char(':')
                       + QString::number(entry->m_count) + QLatin1Char(':') + QString::number(entry->totalMillis()));
    }
    return QStringLiteral("NetworkMessageProcessorStats[") + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void NetworkMessageProcessorStats::dump()
{
    qDebug() << dumpText();
    // Emptied after writing, so each record covers only the interval since the previous dump.
    m_keyedStats.clear();
}

} // namespace network_message_processor_impl
