#pragma once

#include "NetworkMessageType.h"
#include "misc/KeyedStats.h"

#include <QElapsedTimer>
#include <QObject>

class QTimer;

namespace network_message_processor_impl {

// How long the main thread spent on each type of message: a warning for one
// that took 51 ms or more, and every minute one debug record of the count
// and total time per type, largest total first, after which the table starts
// over. Only the synchronous part counts: a handler that answers later is
// timed up to the end of its start().
class NetworkMessageProcessorStats : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSlowMessageNanos = 51'000'000;
    static constexpr int kDumpIntervalMillis = 60'000;

    explicit NetworkMessageProcessorStats(QObject* parent);

    void onProcessingStarted();
    void onProcessingFinished(client_server_protocol::NetworkMessageType type);
    // Adds one message of the type that took that long.
    void add(client_server_protocol::NetworkMessageType type, qint64 elapsedNanos);

    // The text of the record dump() writes.
    QString dumpText() const;

public Q_SLOTS:
    void dump();

private:
    QElapsedTimer m_elapsedTimer;
    KeyedStats m_keyedStats;
    QTimer* m_dumpTimer;
};

} // namespace network_message_processor_impl
