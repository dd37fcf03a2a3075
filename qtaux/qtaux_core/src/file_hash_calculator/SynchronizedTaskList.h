#pragma once

#include <QList>
#include <QMutex>

namespace qtaux_core_file_hash_calculator_impl {

class FileHashCalculatorTask;

// The tasks being served, in the order of adding, with a rotating cursor.
// Every operation holds the mutex throughout.
class SynchronizedTaskList {
public:
    SynchronizedTaskList() = default;
    // Deletes every task still listed; the worker thread has ended by then.
    ~SynchronizedTaskList();
    SynchronizedTaskList(const SynchronizedTaskList&) = delete;
    SynchronizedTaskList& operator=(const SynchronizedTaskList&) = delete;

    void add(FileHashCalculatorTask* task);
    // The task at the cursor (or null when there is none), moving the cursor on
    // and back to the first task after the last.
    FileHashCalculatorTask* next();
    void remove(FileHashCalculatorTask* task);

private:
    QMutex m_mutex;
    QList<FileHashCalculatorTask*> m_tasks;
    int m_currentIndex = 0;
};

} // namespace qtaux_core_file_hash_calculator_impl
