#pragma once

#include "impl/ProgressCounter.h"

#include <QObject>

class Engine;
class GreenTimer;

namespace initial_data_filler_impl {

class TestDataFillerConfig;
class TestDataFillerContext;

// One step of a configured fill. Started once, it makes its items on the
// main thread in batches of about one second, one batch per timer tick so
// the event loop serves everything else in between, then emits done once
// and deletes itself. Neither prepare nor one item may take long: a
// populator's work grows with its items, never within one of them.
class Populator : public QObject {
    Q_OBJECT
public:
    ~Populator() override;

    // A second call logs "Already started" and does nothing.
    void startAndDeleteLaterWhenDone();

Q_SIGNALS:
    void done();

protected:
    Populator(TestDataFillerContext* context, const QString& startLine, int timerIntervalMillis);

    // Reads what the items are made from; called once at start.
    virtual void prepare() = 0;
    // Tested before every item: true when nothing is left to make.
    virtual bool isDone() const = 0;
    // Makes one item; true when it was stored.
    virtual bool createItem() = 0;

    Engine* engine() const;
    const TestDataFillerConfig& config() const;

    TestDataFillerContext* m_context;
    ProgressCounter m_progress;

private Q_SLOTS:
    void createNextBatch();

private:
    GreenTimer* m_timer = nullptr;
    QString m_startLine;
    int m_timerIntervalMillis;
};

} // namespace initial_data_filler_impl
