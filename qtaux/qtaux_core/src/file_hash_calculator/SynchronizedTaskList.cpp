/*
 * Guards the carousel's task list with one mutex, so tasks can be added from any thread while the
 * worker thread walks and prunes the list.
 */
#include "file_hash_calculator/SynchronizedTaskList.h"

#include "file_hash_calculator/FileHashCalculatorTask.h"

#include <QDebug>
#include <QMutexLocker>

namespace qtaux_core_file_hash_calculator_impl {

SynchronizedTaskList::~SynchronizedTaskList()
{
    QMutexLocker locker(&m_mutex);
    qDeleteAll(m_tasks);
    m_tasks.clear();
}

void SynchronizedTaskList::add(FileHashCalculatorTask* task)
{
    QMutexLocker locker(&m_mutex);
    if (m_tasks.contains(task)) {
        qCritical() << "Already contains this task";
        return;
    }
    m_tasks.append(task);
}

FileHashCalculatorTask* SynchronizedTaskList::next()
{
    QMutexLocker locker(&m_mutex);
    const int i = m_currentIndex;
    FileHashCalculatorTask* task = (i >= 0 && i < m_tasks.size()) ? m_tasks.at(i) : nullptr;
    // With three tasks, cursor 2 returns the third task and wraps to 0; a cursor beyond a list
    // that has shrunk yields null and resets to 0.
    m_currentIndex = (i + 1 < m_tasks.size()) ? i + 1 : 0;
    return task;
}

void SynchronizedTaskList::remove(FileHashCalculatorTask* task)
{
    QMutexLocker locker(&m_mutex);
    m_tasks.removeAll(task);
}

} // namespace qtaux_core_file_hash_calculator_impl
