#pragma once

#include "file_hash_calculator/FileHashCalculatorError.h"

#include <QByteArray>
#include <QObject>

namespace qtaux_core_file_hash_calculator_impl {
class FileHashCalculatorImpl;
}

// Digest of a file, or of the byte range [startPos, endPos) of it, computed on
// the process's shared file-hashing thread. Signals arrive on the thread that
// owns the calculator. Destroying it during a run stops that run.
class FileHashCalculator : public QObject {
    Q_OBJECT
public:
    // algorithm: a QCryptographicHash::Algorithm number (2 = SHA-1);
    // endPos -1: the end of the file.
    FileHashCalculator(int algorithm, const QString& filePath, qint64 startPos, qint64 endPos,
                       QObject* parent = nullptr);

    void start();
    // Outcome of the last finished run; NoError and empty before any run and
    // during a run.
    FileHashCalculatorError error() const;
    // The raw digest; empty unless the last run ended with NoError.
    QByteArray result() const;

Q_SIGNALS:
    void progress(qint64 bytesProcessed, qint64 bytesTotal);
    void finished();

private:
    qtaux_core_file_hash_calculator_impl::FileHashCalculatorImpl* m_impl;
};
