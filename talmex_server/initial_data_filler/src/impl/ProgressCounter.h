#pragma once

#include <QElapsedTimer>
#include <QString>

namespace initial_data_filler_impl {

// Paces a populator in batches of about one second and writes its progress
// line: "4 (25.00%) users created; 8/sec". The line counts the items that
// were stored; an item that could not be made counts as attempted only.
class ProgressCounter {
public:
    ProgressCounter() = default;
    ProgressCounter(const QString& itemName, qint64 total) : m_itemName(itemName), m_total(total) {}

    void startBatch();
    bool hasBatchTimeLeft() const;
    // One item stored.
    void countOne();
    // One item attempted and not stored.
    void countSkipped() { ++m_skipped; }
    qint64 count() const { return m_count; }
    qint64 attempted() const { return m_count + m_skipped; }
    qint64 total() const { return m_total; }

    QString toString() const;
    // The line for the given elapsed batch time (toString uses the clock).
    QString toString(qint64 batchElapsedMillis) const;

private:
    QElapsedTimer m_batchTimer;
    QString m_itemName;
    qint64 m_total = 0;
    qint64 m_count = 0;
    qint64 m_skipped = 0;
    qint64 m_batchCount = 0;
};

} // namespace initial_data_filler_impl
