/*
 * Manages one calculator's runs. start creates a FileHashCalculatorTask, keeps its shared
 * interrupted flag, connects the task's signals to this object and hands the task to the
 * TaskManager singleton. onFinished clears the flag and stores the outcome. A non-null flag marks
 * a run in progress, so a second start during a run is logged and ignored. The destructor raises
 * the flag so the task stops.
 */
#include "file_hash_calculator/FileHashCalculatorImpl.h"

#include "file_hash_calculator/FileHashCalculatorTask.h"
#include "file_hash_calculator/TaskManager.h"

#include <QDebug>

namespace qtaux_core_file_hash_calculator_impl {

FileHashCalculatorImpl::FileHashCalculatorImpl(int algorithm, const QString& filePath, qint64 startPos,
                                               qint64 endPos, QObject* parent)
    : QObject(parent)
    , m_algorithm(algorithm)
    , m_filePath(filePath)
    , m_startPos(startPos)
    , m_endPos(endPos)
{
}

FileHashCalculatorImpl::~FileHashCalculatorImpl()
{
    // The task checks this flag at the start of each onService and then ends with
    // InterruptedError.
    if (m_runningTaskInterrupted) {
        *m_runningTaskInterrupted = true;
    }
}

void FileHashCalculatorImpl::start()
{
    if (m_runningTaskInterrupted) {
        qCritical() << "Already started;";
        return;
    }
    // Cleared before the run, so error() and result() read NoError and empty while the run is
    // going.
    m_error = FileHashCalculatorError::NoError;
    m_result.clear();

    auto* task = new FileHashCalculatorTask(m_algorithm, m_filePath, m_startPos, m_endPos);
    // A shared copy of the task's flag, so it stays valid however long the task itself lives.
    m_runningTaskInterrupted = task->interruptedFlag();
    connect(task, &FileHashCalculatorTask::progress, this, &FileHashCalculatorImpl::onProgress);
    connect(task, &FileHashCalculatorTask::finished, this, &FileHashCalculatorImpl::onFinished);
    TaskManager::instance()->addTask(task);
}

void FileHashCalculatorImpl::onProgress(qint64 bytesProcessed, qint64 bytesTotal)
{
    Q_EMIT progress(bytesProcessed, bytesTotal);
}

void FileHashCalculatorImpl::onFinished(int fileHashCalculatorError, const QByteArray& result)
{
    // Cleared before finished is emitted, so a slot on finished may call start again.
    m_runningTaskInterrupted.reset();
    // The task sends the error as an int; an unknown number becomes UnspecifiedError.
    m_error = FileHashCalculatorError::fromInt(fileHashCalculatorError);
    m_result = result;
    Q_EMIT finished();
}

} // namespace qtaux_core_file_hash_calculator_impl
