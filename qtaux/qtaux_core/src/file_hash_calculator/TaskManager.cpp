#include "file_hash_calculator/TaskManager.h"

#include "file_hash_calculator/FileHashCalculatorTask.h"
#include "file_hash_calculator/TaskCarousel.h"

#include "MonitoredThread.h"

#include <QCoreApplication>

namespace qtaux_core_file_hash_calculator_impl {

namespace {

TaskManager* g_instance = nullptr;

void destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

} // namespace

TaskManager* TaskManager::instance()
{
    static TaskManager* const created = [] {
        g_instance = new TaskManager();
        qAddPostRoutine(&destroyInstance);
        return g_instance;
    }();
    return created;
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
