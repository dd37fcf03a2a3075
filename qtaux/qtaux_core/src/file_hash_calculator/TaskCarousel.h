#pragma once

#include "file_hash_calculator/SynchronizedTaskList.h"

#include <QObject>

class QThread;

namespace qtaux_core_file_hash_calculator_impl {

class FileHashCalculatorTask;

// Serves the listed tasks in turn, one chunk per turn of the worker thread's
// event loop. Lives in the worker thread.
class TaskCarousel : public QObject {
    Q_OBJECT
public:
    explicit TaskCarousel(QThread* workerThread);

    // Callable from any thread: lists the task and schedules a service turn.
    void addTask(FileHashCalculatorTask* task);

private Q_SLOTS:
    void onService();

private:
    void scheduleService();

    QThread* m_workerThread;
    SynchronizedTaskList m_taskList;
};

} // namespace qtaux_core_file_hash_calculator_impl
