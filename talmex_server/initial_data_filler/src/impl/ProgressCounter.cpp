/*
 * Times each batch with a QElapsedTimer that startBatch restarts, and counts stored items both
 * overall and per batch. toString turns these counts into a progress line with an optional
 * percentage and a per-second rate for the current batch.
 */
#include "impl/ProgressCounter.h"

#include "misc/FormatUtil.h"

namespace initial_data_filler_impl {

namespace {
constexpr qint64 kBatchMillis = 1000;
}

void ProgressCounter::startBatch()
{
    m_batchTimer.start();
    m_batchCount = 0;
}

bool ProgressCounter::hasBatchTimeLeft() const
{
    // Before the first startBatch the timer is invalid, so no batch time is reported as left.
    return m_batchTimer.isValid() && m_batchTimer.elapsed() < kBatchMillis;
}

void ProgressCounter::countOne()
{
    ++m_count;
    ++m_batchCount;
}

QString ProgressCounter::toString() const
{
    return toString(m_batchTimer.isValid() ? m_batchTimer.elapsed() : 0);
}

QString ProgressCounter::toString(qint64 batchElapsedMillis) const
{
    QString line = QString::number(m_count);
    // With a total of 0 the percentage is left out, so the line reads, for example, "4 users
    // created;".
    if (m_total != 0)
        line += QStringLiteral(" (") + formatPercent(m_count, m_total) + QStringLiteral(")");
    line += QStringLiteral(" ") + m_itemName + QStringLiteral(" created;");
    if (batchElapsedMillis != 0)
        line += QStringLiteral(" ") + QString::number(m_batchCount * 1000 / batchElapsedMillis)
            + QStringLiteral("/sec");
    return line;
}

} // namespace initial_data_filler_impl
