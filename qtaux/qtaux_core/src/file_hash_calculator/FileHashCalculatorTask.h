#pragma once

#include "file_hash_calculator/FileHashCalculatorError.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace qtaux_core_file_hash_calculator_impl {

// One run of a calculation, served chunk by chunk on the worker thread.
class FileHashCalculatorTask : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kChunkSize = 1048576;
    static constexpr qint64 kProgressIntervalMs = 500;

    FileHashCalculatorTask(int algorithm, const QString& filePath, qint64 startPos, qint64 endPos);
    ~FileHashCalculatorTask() override;

    // Validates the file at the first call, then hashes at most one chunk.
    void onService();

    bool isFinished() const { return m_finished; }
    FileHashCalculatorError error() const { return m_error; }
    // Set by the calculator's side; outlives whichever side ends first.
    const std::shared_ptr<std::atomic_bool>& interruptedFlag() const { return m_interrupted; }

Q_SIGNALS:
    void finished(int fileError, const QByteArray& result);
    void progress(qint64 bytesProcessed, qint64 bytesTotal);

private:
    void finish(FileHashCalculatorError error);

    QString m_filePath;
    qint64 m_startPos;
    qint64 m_endPos;
    qint64 m_fileSize = -1;
    qint64 m_fileModifiedMs = -1;
    qint64 m_currentPos = -1;
    std::shared_ptr<std::atomic_bool> m_interrupted;
    bool m_finished = false;
    FileHashCalculatorError m_error = FileHashCalculatorError::UnspecifiedError;
    qint64 m_nextProgressTimeMs;
    QCryptographicHash m_hash;
};

} // namespace qtaux_core_file_hash_calculator_impl
