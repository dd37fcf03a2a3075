/*
 * Runs a write now and again after growing delays until the engine reports its pass committed,
 * then runs whenStored once and deletes itself. start leaves the object on the heap as a child of
 * the context, so deleting the context also deletes it and stops its pending timer. A thrown
 * DataLayerException from run or an uncommitted outcome in onOutcome both lead to retryLater,
 * whose single-shot timer calls run again.
 */
#include "engine/RetriedWrite.h"

#include "engine/Engine.h"
#include "misc/DataLayerException.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <utility>

void RetriedWrite::start(Engine* engine, QObject* context, const QString& what, std::function<void()> write,
                         std::function<void()> whenStored)
{
    (new RetriedWrite(engine, context, what, std::move(write), std::move(whenStored)))->run();
}

RetriedWrite::RetriedWrite(Engine* engine, QObject* context, const QString& what, std::function<void()> write,
                           std::function<void()> whenStored)
    : QObject(context)
    , m_engine(engine)
    , m_what(what)
    , m_write(std::move(write))
    , m_whenStored(std::move(whenStored))
    , m_retryTimer(new QTimer(this))
{
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &RetriedWrite::run);
}

void RetriedWrite::run()
{
    try {
        m_write();
    } catch (const DataLayerException& e) {
        qCritical().noquote() << "The" << m_what << "failed:" << e.toString();
        retryLater();
        return;
    }
    m_engine->runAfterCommitOutcome(this, [this](bool isCommitted) { onOutcome(isCommitted); });
}

void RetriedWrite::onOutcome(bool isCommitted)
{
    if (!isCommitted) {
        qCritical().noquote() << "The" << m_what << "was not committed.";
        retryLater();
        return;
    }
    if (m_failureCount > 0)
        qInfo().noquote() << "The" << m_what << "went through after" << m_failureCount << "failed attempts.";
    // Whatever whenStored does (deleting the context too), this goes first.
    const std::function<void()> whenStored = std::move(m_whenStored);
    deleteLater();
    if (whenStored)
        whenStored();
}

void RetriedWrite::retryLater()
{
    // The shift is capped at 4 before it is taken: failures 0, 1, 2, 3 give 1000, 2000, 4000, 8000
    // ms, and the fifth and later give 16000 ms, the maximum.
    const int delay = std::min(kMaxRetryDelayMillis, kFirstRetryDelayMillis << std::min(m_failureCount, 4));
    ++m_failureCount;
    qInfo().noquote() << "The" << m_what << "is tried again in" << delay << "ms.";
    m_retryTimer->start(delay);
}
