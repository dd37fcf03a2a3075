/*
 * Public face of a file hash run that forwards all its work to a FileHashCalculatorImpl. That
 * object is a QObject child of the calculator, so it is deleted with it, and its destructor
 * interrupts a running task.
 */
#include "file_hash_calculator/FileHashCalculator.h"

#include "file_hash_calculator/FileHashCalculatorImpl.h"

using qtaux_core_file_hash_calculator_impl::FileHashCalculatorImpl;

FileHashCalculator::FileHashCalculator(int algorithm, const QString& filePath, qint64 startPos, qint64 endPos,
                                       QObject* parent)
    : QObject(parent)
    , m_impl(new FileHashCalculatorImpl(algorithm, filePath, startPos, endPos, this))
{
    // Signal-to-signal connections re-emit the impl's progress and finished as the calculator's
    // own.
    connect(m_impl, &FileHashCalculatorImpl::progress, this, &FileHashCalculator::progress);
    connect(m_impl, &FileHashCalculatorImpl::finished, this, &FileHashCalculator::finished);
}

void FileHashCalculator::start()
{
    m_impl->start();
}

FileHashCalculatorError FileHashCalculator::error() const
{
    return m_impl->error();
}

QByteArray FileHashCalculator::result() const
{
    return m_impl->result();
}
