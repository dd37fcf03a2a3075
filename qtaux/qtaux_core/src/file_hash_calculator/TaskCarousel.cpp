/*
 * Round-robin scheduler: on each zero-delay timer turn on the worker thread, it takes the next
 * listed task, lets it hash one chunk, drops the task once it has finished, and queues the
 * following turn.
 */
#include "file_hash_calculator/TaskCarousel.h"

#include "file_hash_calculator/FileHashCalculatorTask.h"

#include <QTimer>

namespace qtaux_core_file_hash_calculator_impl {

TaskCarousel::TaskCarousel(QThread* workerThread)
    : m_workerThread(workerThread)
{
}

void TaskCarousel::addTask(FileHashCalculatorTask* task)
{
    m_taskList.add(task);
    scheduleService();
}

void TaskCarousel::scheduleService()
{
    // Runs on the carousel's own (worker) thread, whichever thread asks.
    QTimer::singleShot(0, Qt::PreciseTimer, this, &TaskCarousel::onService);
}

void TaskCarousel::onService()
{
    FileHashCalculatorTask* task = m_taskList.next();
    // An empty list ends the chain of turns; the next addTask starts it again.
    if (task == nullptr) {
        return;
    }
    task->onService();
    if (task->isFinished()) {
        m_taskList.remove(task);
        task->deleteLater();
    }
    scheduleService();
}

} // namespace qtaux_core_file_hash_calculator_impl
