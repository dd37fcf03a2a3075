/*
 * Tests the file hash calculator in two ways. FileHashCalculator is started and then waited on
 * until its finished signal arrives. FileHashCalculatorTask is driven by calling onService
 * directly, so the effect of each call can be seen. Digests are checked against the system sha1sum
 * tool, or against QCryptographicHash over the same bytes. Input files are generated from a byte
 * pattern inside a per-test temporary directory, and captured log output shows the messages for
 * refused ranges, repeated starts and task deletion. The last test covers the error type's names
 * and its handling of unknown values.
 */
#include "file_hash_calculator/FileHashCalculator.h"
#include "file_hash_calculator/FileHashCalculatorTask.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using qtaux_core_file_hash_calculator_impl::FileHashCalculatorTask;

namespace {

// The algorithm passed to every calculator and task here, so each digest is 20 bytes and can be
// compared with sha1sum.
constexpr int kSha1 = int(QCryptographicHash::Sha1);
// One mebibyte, the amount the task hashes per service call. Sizes of kChunk and kChunk + 1 sit on
// either side of a chunk boundary.
constexpr qint64 kChunk = 1048576;

QByteArray patternBytes(qint64 size)
{
    // Uninitialized skips zero-filling because the loop writes every byte. A size of 0 gives an
    // empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        // 7 is odd, so 7 * i alone would cycle through all 256 values with period 256. The i / 251
        // term adds one more every 251 bytes, so byte 251 is (1757 + 1) & 0xff = 222. As a result,
        // bytes a mebibyte apart differ, and a chunk hashed twice or skipped changes the digest.
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate matters where a test rewrites a path that held more bytes, as the change cases do
    // after the append case.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An ASSERT inside a void helper returns only from the helper. gtest records the failure, but
    // the calling test goes on.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The digest that the system's own sha1sum computes for the file.
QByteArray sha1sumOf(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("sha1sum"), {path});
    // sha1sum prints the 40 hex digits first, then the file name. left(40) keeps the digits, and
    // fromHex turns them into the 20 raw bytes the calculator returns. If the tool fails, the
    // output is empty, the result is empty, and the comparison fails.
    EXPECT_TRUE(process.waitForFinished(30000));
    const QByteArray hex = process.readAllStandardOutput().left(40);
    return QByteArray::fromHex(hex);
}

// Everything a run leaves behind, copied out before the calculator goes out of scope.
struct Outcome {
    FileHashCalculatorError error;
    QByteArray result;
    QList<QPair<qint64, qint64>> progress;
};

// Runs one calculation to its end on the shared hashing thread.
Outcome run(const QString& path, qint64 startPos = 0, qint64 endPos = -1)
{
    // The lambdas capture locals by reference. They stay valid because the calculator, and with it
    // its connections, is destroyed at the end of this function.
    FileHashCalculator calculator(kSha1, path, startPos, endPos);
    Outcome outcome;
    bool finished = false;
    QObject::connect(&calculator, &FileHashCalculator::progress,
                     [&](qint64 done, qint64 total) { outcome.progress.append({done, total}); });
    QObject::connect(&calculator, &FileHashCalculator::finished, [&] { finished = true; });
    calculator.start();
    // start returns before any result exists. Right after it, the error is still NoError and the
    // result is empty, even in cases that end in an error.
    EXPECT_EQ(calculator.error(), FileHashCalculatorError::NoError);
    EXPECT_TRUE(calculator.result().isEmpty());
    // finished is set only by the finished signal, so the error and result are read only after
    // that signal has been delivered.
    EXPECT_TRUE(test_support::waitUntil([&] { return finished; }, 30000));
    outcome.error = calculator.error();
    outcome.result = calculator.result();
    return outcome;
}

class FileHashCalculatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(FileHashCalculatorTest, WholeFileDigestsMatchSha1sum)
{
    // 0 is the empty file, kChunk fills exactly one chunk, and kChunk + 1 spills one byte into a
    // second chunk.
    for (qint64 size : {qint64(0), kChunk, kChunk + 1}) {
        SCOPED_TRACE(size);
        const QString file = path(QStringLiteral("f%1.bin").arg(size));
        writeFile(file, patternBytes(size));
        const Outcome outcome = run(file);
        EXPECT_EQ(outcome.error, FileHashCalculatorError::NoError);
        EXPECT_EQ(outcome.result.size(), 20);
        EXPECT_EQ(outcome.result, sha1sumOf(file));
        // The last report carries the end position and the file size.
        ASSERT_FALSE(outcome.progress.isEmpty());
        EXPECT_EQ(outcome.progress.last(), qMakePair(size, size));
    }
}

TEST_F(FileHashCalculatorTest, RangesAndFailuresAtTheStart)
{
    const QString file = path(QStringLiteral("range.bin"));
    const QByteArray bytes = patternBytes(1000);
    writeFile(file, bytes);

    // digestOf holds the bytes the range covers. The expected digest is computed here because
    // sha1sum only hashes whole files.
    struct Case {
        const char* name;
        QString path;
        qint64 startPos;
        qint64 endPos;
        FileHashCalculatorError error;
        QByteArray digestOf; // expected input of the digest when NoError
        QString log;
    };
    // Ranges are half-open, [startPos, endPos), and an endPos of -1 means the end of the file. 10
    // to 500 covers bytes.mid(10, 490), 400 to 400 digests no bytes, and 999 to -1 is the last
    // byte alone. An end past the 1000-byte size or below the start is refused with a logged
    // message, as is a start past the size or below zero. A missing path and a directory both give
    // NoSuchFileError.
    const QList<Case> cases = {
        {"middle range", file, 10, 500, FileHashCalculatorError::NoError, bytes.mid(10, 490), QString()},
        {"start equals end", file, 400, 400, FileHashCalculatorError::NoError, QByteArray(), QString()},
        {"up to the end", file, 999, -1, FileHashCalculatorError::NoError, bytes.mid(999), QString()},
        {"end beyond the file", file, 0, 1001, FileHashCalculatorError::RangeIsOutOfBoundsError, {},
         QStringLiteral("Invalid m_endPos= 1001 ; m_startPos= 0 , m_fileSize= 1000")},
        {"end before start", file, 10, 5, FileHashCalculatorError::RangeIsOutOfBoundsError, {},
         QStringLiteral("Invalid m_endPos= 5 ; m_startPos= 10 , m_fileSize= 1000")},
        {"start beyond the file", file, 1001, -1, FileHashCalculatorError::RangeIsOutOfBoundsError, {},
         QStringLiteral("Invalid m_startPos= 1001 ; m_fileSize= 1000")},
        {"negative start", file, -1, -1, FileHashCalculatorError::RangeIsOutOfBoundsError, {},
         QStringLiteral("Invalid m_startPos= -1 ; m_fileSize= 1000")},
        {"missing file", path(QStringLiteral("missing.bin")), 0, -1, FileHashCalculatorError::NoSuchFileError, {},
         QString()},
        {"directory", m_dir.path(), 0, -1, FileHashCalculatorError::NoSuchFileError, {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case, so contains sees only this run's messages.
        test_support::LogCapture log;
        const Outcome outcome = run(c.path, c.startPos, c.endPos);
        EXPECT_EQ(outcome.error, c.error) << qPrintable(outcome.error.name());
        if (c.error == FileHashCalculatorError::NoError) {
            EXPECT_EQ(outcome.result, QCryptographicHash::hash(c.digestOf, QCryptographicHash::Sha1));
            // A partial range reports the end position and the file size last.
            const qint64 end = c.endPos == -1 ? 1000 : c.endPos;
            ASSERT_FALSE(outcome.progress.isEmpty());
            // The middle range, for example, ends with (500, 1000), not with the 490 bytes it
            // hashed.
            EXPECT_EQ(outcome.progress.last(), qMakePair(end, qint64(1000)));
        } else {
            EXPECT_TRUE(outcome.result.isEmpty());
            // A refused start emits neither progress nor a digest.
            EXPECT_TRUE(outcome.progress.isEmpty());
        }
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(log.contains(c.log)) << qPrintable(log.messages().join(QLatin1Char('\n')));
        }
    }
}

TEST_F(FileHashCalculatorTest, SecondStartWhileRunningIsRefusedAndLaterRunsAnew)
{
    const QString file = path(QStringLiteral("twice.bin"));
    // Three chunks need three service turns, so the first run is not over when start is called
    // again.
    writeFile(file, patternBytes(3 * kChunk));
    FileHashCalculator calculator(kSha1, file, 0, -1);
    int finishedCount = 0;
    QObject::connect(&calculator, &FileHashCalculator::finished, [&] { ++finishedCount; });
    test_support::LogCapture log;
    calculator.start();
    // The second start is refused with one log line. It adds no finished signal, as the count of 1
    // shows.
    calculator.start();
    EXPECT_EQ(log.messages().count(QStringLiteral("Already started;")), 1);
    ASSERT_TRUE(test_support::waitUntil([&] { return finishedCount == 1; }, 30000));
    EXPECT_EQ(calculator.result(), sha1sumOf(file));

    // Started again after finishing: the previous outcome is cleared first.
    ASSERT_TRUE(QFile::remove(file));
    // With the file removed, the second run can only end with NoSuchFileError, which tells its
    // outcome apart from the first run's.
    calculator.start();
    // The previous digest is emptied inside start itself, before the new run does anything.
    EXPECT_TRUE(calculator.result().isEmpty());
    ASSERT_TRUE(test_support::waitUntil([&] { return finishedCount == 2; }, 30000));
    EXPECT_EQ(calculator.error(), FileHashCalculatorError::NoSuchFileError);
    // Delivering any still-queued events shows that no further finished signal was pending from
    // either run.
    QCoreApplication::processEvents();
    EXPECT_EQ(finishedCount, 2);
}

TEST_F(FileHashCalculatorTest, DestroyedCalculatorInterruptsItsTask)
{
    const QString file = path(QStringLiteral("big.bin"));
    // Sixteen chunks need sixteen service turns, which the test relies on to keep the task running
    // when the scope closes right after start.
    writeFile(file, patternBytes(16 * kChunk));
    test_support::LogCapture log;
    bool finished = false;
    {
        FileHashCalculator calculator(kSha1, file, 0, -1);
        QObject::connect(&calculator, &FileHashCalculator::finished, [&] { finished = true; });
        calculator.start();
    }
    // The worker ends the task at its next turn and deletes it.
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("Deleted")); }, 30000));
    // Delivering queued events shows that no finished signal reaches the destroyed calculator's
    // connection.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    // It was stopped, not completed: no digest was logged.
    const QByteArray digestLog = '"' + QCryptographicHash::hash(patternBytes(16 * kChunk), QCryptographicHash::Sha1).toHex() + '"';
    EXPECT_FALSE(log.contains(QString::fromLatin1(digestLog)));
}

TEST_F(FileHashCalculatorTest, DestroyingAfterTheTaskEndedIsHarmless)
{
    // The task finishes and is deleted on the worker before the calculator
    // hears of it; destroying the calculator then must not touch the task.
    const QString file = path(QStringLiteral("small.bin"));
    writeFile(file, patternBytes(10));
    test_support::LogCapture log;
    // Held in a unique_ptr so it can be destroyed at a chosen moment, after the worker has deleted
    // the task.
    auto calculator = std::make_unique<FileHashCalculator>(kSha1, file, 0, -1);
    calculator->start();
    // A 30-second deadline bounds the loop in case the deletion is never logged.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(30);
    while (!log.contains(QStringLiteral("Deleted")) && QDateTime::currentDateTimeUtc() < deadline) {
        QThread::msleep(5); // no event processing: the queued finished stays pending
    }
    ASSERT_TRUE(log.contains(QStringLiteral("Deleted")));
    // The calculator is destroyed while the task's finished signal may still be queued. The test
    // passes if this step and the event processing after it do not crash.
    calculator.reset();
    QCoreApplication::processEvents();
}

// The following drive one task by hand, one service call at a time, to
// control what happens between chunks.
struct TaskProbe {
    // With onService called on this thread, the task's signals reach these lambdas during that
    // call.
    explicit TaskProbe(FileHashCalculatorTask& task)
    {
        QObject::connect(&task, &FileHashCalculatorTask::finished, [this](int error, const QByteArray& result) {
            finishedError = error;
            this->result = result;
        });
        QObject::connect(&task, &FileHashCalculatorTask::progress,
                         [this](qint64 done, qint64 total) { progress.append({done, total}); });
    }
    // Stays -1 until finished is emitted, a value none of the error values 0 to 7 takes.
    int finishedError = -1;
    QByteArray result;
    QList<QPair<qint64, qint64>> progress;
};

int serviceCallsToFinish(FileHashCalculatorTask& task)
{
    // Counts onService calls until the task reports finished. The cap of 100 keeps a task that
    // never finishes from hanging the test, and the function then returns 100.
    int calls = 0;
    while (!task.isFinished() && calls < 100) {
        task.onService();
        ++calls;
    }
    return calls;
}

TEST_F(FileHashCalculatorTest, OneChunkPerServiceCall)
{
    // One call per chunk, rounded up, with a minimum of one: 0 bytes take 1 call, kChunk takes 1,
    // kChunk + 1 takes 2, and 3 * kChunk takes 3. So the call that reads the last full chunk also
    // finishes the task.
    for (auto [size, calls] : {std::pair<qint64, int>{0, 1}, {kChunk, 1}, {kChunk + 1, 2}, {3 * kChunk, 3}}) {
        SCOPED_TRACE(size);
        const QString file = path(QStringLiteral("c%1.bin").arg(size));
        writeFile(file, patternBytes(size));
        FileHashCalculatorTask task(kSha1, file, 0, -1);
        TaskProbe probe(task);
        EXPECT_EQ(serviceCallsToFinish(task), calls);
        EXPECT_EQ(probe.finishedError, int(FileHashCalculatorError::NoError));
        EXPECT_EQ(probe.result, sha1sumOf(file));
    }
}

TEST_F(FileHashCalculatorTest, ChangesBetweenChunksEndTheRun)
{
    const QString file = path(QStringLiteral("changing.bin"));
    const QByteArray bytes = patternBytes(2 * kChunk);
    struct Case {
        const char* name;
        std::function<void()> change;
        FileHashCalculatorError error;
    };
    // Each change comes after the first of the file's two chunks. Deleting the file, or putting a
    // directory in its place, counts as deletion. A one-byte append, or a new modification time on
    // unchanged content, counts as modification.
    const QList<Case> cases = {
        {"deleted", [&] { ASSERT_TRUE(QFile::remove(file)); }, FileHashCalculatorError::FileDeletedDuringProcessingError},
        {"replaced by a directory",
         [&] {
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QDir().mkdir(file));
         },
         FileHashCalculatorError::FileDeletedDuringProcessingError},
        {"appended",
         [&] {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("x");
         },
         FileHashCalculatorError::FileModifiedDuringProcessingError},
        {"same size, new time",
         [&] {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                       QFileDevice::FileModificationTime));
         },
         FileHashCalculatorError::FileModifiedDuringProcessingError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the directory the second case leaves at the path. On a regular file or a missing
        // path, the call just fails.
        QDir().rmdir(file);
        writeFile(file, bytes);
        FileHashCalculatorTask task(kSha1, file, 0, -1);
        TaskProbe probe(task);
        // The first call hashes chunk one, and the second call, made after the change, ends the
        // run with the error.
        task.onService();
        ASSERT_FALSE(task.isFinished());
        c.change();
        task.onService();
        ASSERT_TRUE(task.isFinished());
        // Compared as an int because the probe stores the raw int carried by the signal.
        EXPECT_EQ(probe.finishedError, int(c.error.value()));
        EXPECT_TRUE(probe.result.isEmpty());
    }
    QDir().rmdir(file);

    // A change before the first service call is the reference, not a change.
    writeFile(file, bytes);
    FileHashCalculatorTask task(kSha1, file, 0, -1);
    TaskProbe probe(task);
    // The file grows to 2 * kChunk + 4 bytes before any call, so the run hashes three chunks and
    // ends without error.
    writeFile(file, bytes + "tail");
    EXPECT_EQ(serviceCallsToFinish(task), 3);
    EXPECT_EQ(probe.finishedError, int(FileHashCalculatorError::NoError));
}

TEST_F(FileHashCalculatorTest, ProgressIsPacedAndInterruptionStopsTheTask)
{
    const QString file = path(QStringLiteral("paced.bin"));
    writeFile(file, patternBytes(4 * kChunk + 10));
    // The range starts at 5, so the task covers 4 * kChunk + 5 bytes.
    FileHashCalculatorTask task(kSha1, file, 5, -1);
    TaskProbe probe(task);
    // The first call falls within the interval counted from the task's creation, so it reports
    // nothing even though a chunk was hashed.
    task.onService();
    // Nothing within the first 500 ms after creation.
    EXPECT_TRUE(probe.progress.isEmpty());
    QThread::msleep(FileHashCalculatorTask::kProgressIntervalMs + 20);
    task.onService();
    ASSERT_EQ(probe.progress.size(), 1);
    // At task level, the pair is the bytes hashed so far, two chunks, against the range length
    // from offset 5 to the end of the 4 * kChunk + 10 byte file.
    EXPECT_EQ(probe.progress.first(), qMakePair(2 * kChunk, 4 * kChunk + 5));
    task.onService();
    EXPECT_EQ(probe.progress.size(), 1); // at most one report per 500 ms

    *task.interruptedFlag() = true;
    task.onService();
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(probe.finishedError, int(FileHashCalculatorError::InterruptedError));
    // Ending by interruption adds no progress report.
    EXPECT_EQ(probe.progress.size(), 1);
}

TEST(FileHashCalculatorErrorTest, NamesAndUnknownValues)
{
    // Listed in the order of their int values, 0 to 7.
    const QStringList names = {"NoError", "NoSuchFileError", "FileReadError", "FileModifiedDuringProcessingError",
                               "FileDeletedDuringProcessingError", "RangeIsOutOfBoundsError", "InterruptedError",
                               "UnspecifiedError"};
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(FileHashCalculatorError::fromInt(i).value(), i);
        EXPECT_EQ(FileHashCalculatorError::fromInt(i).name(), names.at(i));
    }
    test_support::LogCapture log;
    // 8 is one past the last value. fromInt maps it to UnspecifiedError and logs it.
    EXPECT_EQ(FileHashCalculatorError::fromInt(8), FileHashCalculatorError::UnspecifiedError);
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected intValue: 8")));
    // A value forced in by a cast has no name, so name() returns its number as text and logs it.
    EXPECT_EQ(FileHashCalculatorError(static_cast<FileHashCalculatorError::Value>(42)).name(), QStringLiteral("42"));
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected m_value: 42")));
}

} // namespace
