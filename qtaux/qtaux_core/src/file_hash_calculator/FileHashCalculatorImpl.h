#pragma once

#include "file_hash_calculator/FileHashCalculatorError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace qtaux_core_file_hash_calculator_impl {

class FileHashCalculatorImpl : public QObject {
    Q_OBJECT
public:
    FileHashCalculatorImpl(int algorithm, const QString& filePath, qint64 startPos, qint64 endPos, QObject* parent);
    // Interrupts a running task; its report reaches nobody.
    ~FileHashCalculatorImpl() override;

    void start();
    FileHashCalculatorError error() const { return m_error; }
    QByteArray result() const { return m_result; }

Q_SIGNALS:
    void progress(qint64 bytesProcessed, qint64 bytesTotal);
    void finished();

private Q_SLOTS:
    void onProgress(qint64 bytesProcessed, qint64 bytesTotal);
    void onFinished(int fileHashCalculatorError, const QByteArray& result);

private:
    int m_algorithm;
    QString m_filePath;
    qint64 m_startPos;
    qint64 m_endPos;
    // The interrupted flag of the running task, null while idle. Shared with
    // the task, so it stays valid even after the worker has deleted the task.
    std::shared_ptr<std::atomic_bool> m_runningTaskInterrupted;
    FileHashCalculatorError m_error = FileHashCalculatorError::NoError;
    QByteArray m_result;
};

} // namespace qtaux_core_file_hash_calculator_impl
