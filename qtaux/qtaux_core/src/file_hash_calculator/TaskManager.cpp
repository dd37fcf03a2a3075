/*
 * Lazily creates one process-wide manager that owns a worker thread and the carousel living in it;
 * tasks handed to addTask move to that thread, and a Qt post routine tears the manager down when
 * the application object is destroyed.
 */
#include "file_hash_calculator/TaskManager.h"

#include "file_hash_calculator/FileHashCalculatorTask.h"
#include "file_hash_calculator/TaskCarousel.h"

#include "MonitoredThread.h"

#include <QCoreApplication>
#include <QMutex>

#include <utility>

namespace qtaux_core_file_hash_calculator_impl {

namespace {

// The instance lives until the application object goes; a later call, under
// a later application object, creates a new one.
QBasicMutex g_taskManagerMutex;
TaskManager* g_instance = nullptr;

void destroyTaskManagerInstance()
{
    TaskManager* instance = nullptr;
    {
        const QMutexLocker locker(&g_taskManagerMutex);
        std::swap(instance, g_instance);
    }
    // Deleted outside the lock, since the destructor waits for the worker thread.
    delete instance;
}

} // namespace

TaskManager* TaskManager::instance()
{
    const QMutexLocker locker(&g_taskManagerMutex);
    if (g_instance == nullptr) {
        g_instance = new TaskManager();
        qAddPostRoutine(&destroyTaskManagerInstance);
    }
    return g_instance;
}

TaskManager::TaskManager()
    : m_workerThread(new MonitoredThread())
{
    m_workerThread->setObjectName(QStringLiteral("qtaux_core_file_hash_calculator_impl::TaskManager::m_workerThread"));
    m_workerThread->start(QThread::InheritPriority);
    m_carousel = new TaskCarousel(m_workerThread);
    m_carousel->moveToThread(m_workerThread);
}

TaskManager::~TaskManager()
{
    m_workerThread->quit();
    // Waiting before deleting the carousel means no service turn runs while the carousel and its
    // listed tasks are destroyed.
    m_workerThread->wait();
    delete m_carousel;
    delete m_workerThread;
}

void TaskManager::addTask(FileHashCalculatorTask* task)
{
    task->moveToThread(m_workerThread);
    m_carousel->addTask(task);
}

} // namespace qtaux_core_file_hash_calculator_impl
