/*
 * Drives one step of a fill on a timer. startAndDeleteLaterWhenDone calls prepare once and starts
 * the timer, and each tick runs createNextBatch, which alternates isDone and createItem until
 * about a second has passed. Once isDone is true, the last progress line and "Done." are logged,
 * the timer stops, done is emitted and the object is scheduled for deletion.
 */
#include "impl/Populator.h"

#include "impl/TestDataFillerContext.h"
#include "prime/GreenTimer.h"

#include <QDebug>

namespace initial_data_filler_impl {

Populator::Populator(TestDataFillerContext* context, const QString& startLine, int timerIntervalMillis)
    : m_context(context)
    , m_startLine(startLine)
    , m_timerIntervalMillis(timerIntervalMillis)
{
}

Populator::~Populator() = default;

Engine* Populator::engine() const
{
    return m_context->engine();
}

const TestDataFillerConfig& Populator::config() const
{
    return m_context->config();
}

void Populator::startAndDeleteLaterWhenDone()
{
    // m_timer stays null until the first start, so a non-null timer marks a populator that was
    // already started.
    if (m_timer) {
        qCritical() << "Already started";
        return;
    }
    qDebug().noquote() << m_startLine;
    // prepare runs before the timer is created, so isDone and createItem can rely on what it has
    // read.
    prepare();
    m_timer = new GreenTimer(this);
    connect(m_timer, &GreenTimer::timeout, this, &Populator::createNextBatch);
    m_timer->setInterval(m_timerIntervalMillis);
    m_timer->start();
}

void Populator::createNextBatch()
{
    m_progress.startBatch();
    while (m_progress.hasBatchTimeLeft()) {
        if (isDone()) {
            // Every step's last progress line comes before its "Done.", and
            // both before the next step starts.
            qDebug().noquote() << m_progress.toString();
            qDebug() << "Done.";
            m_timer->stop();
            // done is emitted before deleteLater, and the deletion is deferred, so slots connected
            // to done run while this object still exists.
            Q_EMIT done();
            deleteLater();
            return;
        }
        if (createItem())
            m_progress.countOne();
        else
            m_progress.countSkipped();
    }
    // A batch that runs out of time logs its line and leaves the rest to the next tick.
    qDebug().noquote() << m_progress.toString();
}

} // namespace initial_data_filler_impl
