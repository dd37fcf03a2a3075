#pragma once

#include <QElapsedTimer>
#include <QString>

namespace initial_data_filler_impl {

// Paces a populator in batches of about one second and writes its progress
// line: "4 (25.00%) users created; 8/sec".
class ProgressCounter {
public:
    ProgressCounter() = default;
    ProgressCounter(const QString& itemName, int total) : m_itemName(itemName), m_total(total) {}

    void startBatch();
    bool hasBatchTimeLeft() const;
    void countOne();
    int count() const { return m_count; }
    int total() const { return m_total; }

    QString toString() const;
    // The line for the given elapsed batch time (toString uses the clock).
    QString toString(qint64 batchElapsedMillis) const;

private:
    QElapsedTimer m_batchTimer;
    QString m_itemName;
    int m_total = 0;
    int m_count = 0;
    int m_batchCount = 0;
};

} // namespace initial_data_filler_impl
