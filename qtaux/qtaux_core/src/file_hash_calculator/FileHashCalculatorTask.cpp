/*
 * Hashes a byte range of a file, reading one chunk per onService call. While m_fileSize is still
 * -1 the file has not been measured: that pass requires the file to exist, records its size and
 * modification time, turns an endPos of -1 into the file size and checks the range. On every pass
 * the file is checked again, and a deleted or changed file ends the run. The file is then reopened
 * at m_currentPos, and at most kChunkSize bytes are added to the hash. Progress is throttled to
 * one report per kProgressIntervalMs. finish stores the outcome and emits it with the digest only
 * on success.
 */
#include "file_hash_calculator/FileHashCalculatorTask.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace qtaux_core_file_hash_calculator_impl {

FileHashCalculatorTask::FileHashCalculatorTask(int algorithm, const QString& filePath, qint64 startPos,
                                               qint64 endPos)
    : m_filePath(filePath)
    , m_startPos(startPos)
    , m_endPos(endPos)
    , m_interrupted(std::make_shared<std::atomic_bool>(false))
    , m_nextProgressTimeMs(QDateTime::currentMSecsSinceEpoch() + kProgressIntervalMs)
    , m_hash(static_cast<QCryptographicHash::Algorithm>(algorithm))
{
}

FileHashCalculatorTask::~FileHashCalculatorTask()
{
    qDebug() << "Deleted";
}

void FileHashCalculatorTask::onService()
{
    // Checked before any file access, so an interrupted run ends without touching the file.
    if (*m_interrupted) {
        finish(FileHashCalculatorError::InterruptedError);
        return;
    }

    // A fresh look each time: QFileInfo caches what it has read.
    const QFileInfo info(m_filePath);
    const bool isFile = info.exists() && info.isFile();

    if (m_fileSize == -1) {
        if (!isFile) {
            finish(FileHashCalculatorError::NoSuchFileError);
            return;
        }
        m_fileSize = info.size();
        if (m_endPos == -1) {
            // For example, startPos 10 and endPos -1 on a 100-byte file give the range [10, 100).
            m_endPos = m_fileSize;
        }
        m_fileModifiedMs = info.lastModified().toMSecsSinceEpoch();
        // A startPos equal to the file size is allowed: the range is then empty, the first read
        // takes 0 bytes and the run ends with NoError and the digest of empty input.
        if (m_startPos < 0 || m_startPos > m_fileSize) {
            qCritical() << "Invalid m_startPos=" << m_startPos << "; m_fileSize=" << m_fileSize;
            finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
            return;
        }
        m_currentPos = m_startPos;
        if (m_endPos < m_startPos || m_endPos > m_fileSize) {
            qCritical() << "Invalid m_endPos=" << m_endPos << "; m_startPos=" << m_startPos
                        << ", m_fileSize=" << m_fileSize;
            finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
            return;
        }
    }

    // After the first pass, a missing file means it was deleted during the run, not that it never
    // existed.
    if (!isFile) {
        finish(FileHashCalculatorError::FileDeletedDuringProcessingError);
        return;
    }
    // Any change in size, or in modification time to the millisecond, since the first pass stops
    // the run.
    if (info.size() != m_fileSize || info.lastModified().toMSecsSinceEpoch() != m_fileModifiedMs) {
        finish(FileHashCalculatorError::FileModifiedDuringProcessingError);
        return;
    }
    if (m_currentPos < 0 || m_currentPos > m_fileSize) {
        qCritical() << "Invalid m_currentPos=" << m_currentPos << "; m_fileSize=" << m_fileSize;
        finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
        return;
    }

    // Opened anew for every chunk, so a replaced or deleted file is noticed
    // and nothing is held open between turns.
    QFile file(m_filePath);
    // The position is compared after seeking, so a seek that does not land exactly fails as a read
    // error.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_currentPos) || file.pos() != m_currentPos) {
        finish(FileHashCalculatorError::FileReadError);
        return;
    }
    // Reads at most the rest of the range or one chunk. A short read is allowed, because the
    // position advances by the bytes actually read.
    const QByteArray chunk = file.read(qMin(m_endPos - m_currentPos, kChunkSize));
    file.close();
    m_currentPos += chunk.size();
    m_hash.addData(chunk);

    if (m_endPos < m_currentPos) {
        qCritical() << "m_endPos < m_currentPos";
        finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
        return;
    }
    // A last progress report is sent before finished.
    if (m_endPos == m_currentPos) {
        Q_EMIT progress(m_currentPos, m_fileSize);
        finish(FileHashCalculatorError::NoError);
        qDebug() << QString::fromLatin1(m_hash.result().toHex());
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Throttled reports count bytes from startPos against the range's length, not the file's.
    if (m_nextProgressTimeMs < now) {
        m_nextProgressTimeMs = now + kProgressIntervalMs;
        Q_EMIT progress(m_currentPos - m_startPos, m_endPos - m_startPos);
    }
}

void FileHashCalculatorTask::finish(FileHashCalculatorError error)
{
    m_error = error;
    m_finished = true;
    // Only NoError carries the digest; every other outcome sends an empty QByteArray.
    Q_EMIT finished(int(error.value()), error == FileHashCalculatorError::NoError ? m_hash.result() : QByteArray());
}

} // namespace qtaux_core_file_hash_calculator_impl
