// Typed value list against QDataStream for one typical record of ten mixed
// values, both ways, and the stream frame reader over a buffer of many frames.
#include "serialization/ArgList.h"
#include "serialization/DataFrame.h"

#include <QDataStream>
#include <QIODevice>
#include <QSize>
#include <benchmark/benchmark.h>

namespace {

// Holds the one record that both encoders write, as ten fields. The list encoder appends them in
// declaration order, and its decoder reads them back by index 0 to 9. Adding, removing or
// reordering a field means changing the appends, the stream operators and the decode indexes
// together.
struct Record {
    qint64 id = 1234567890123;
    qint32 type = 7;
    bool isDeleted = false;
    QString name = QStringLiteral("Alexandra Smirnova");
    QString text = QStringLiteral("The quarterly report is ready; please review it before Friday.");
    QByteArray checksum = QByteArray(20, '\x5A');
    qint64 timestamp = 1765500000000;
    double score = 0.875;
    QList<qint64> userIds = {11, 22, 33, 44, 55};
    QSize size = QSize(1920, 1080);
};

// The record is built once, on the first call, and shared. The encode loops therefore time only
// serialization, with no construction of strings and lists.
const Record& record()
{
    static const Record r;
    return r;
}

// The appends run in field order, so index 0 is id and index 9 is size. The getters in the list
// decode benchmark depend on exactly this order and these types.
QByteArray toArgBytes(const Record& r)
{
    ArgList args;
    args.append(r.id);
    args.append(r.type);
    args.append(r.isDeleted);
    args.append(r.name);
    args.append(r.text);
    args.append(r.checksum);
    args.append(r.timestamp);
    args.append(r.score);
    args.append(r.userIds);
    args.append(r.size);
    return args.toByteArray();
}

QByteArray toStreamBytes(const Record& r)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream defaults to big-endian. The decode benchmark sets the same little-endian order,
    // and a mismatch would read swapped integers without any error.
    out.setByteOrder(QDataStream::LittleEndian);
    out << r.id << r.type << r.isDeleted << r.name << r.text << r.checksum << r.timestamp << r.score
        << r.userIds << r.size;
    return bytes;
}

void BM_ArgList_Encode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(toArgBytes(record()));
}
BENCHMARK(BM_ArgList_Encode);

void BM_QDataStream_Encode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(toStreamBytes(record()));
}
BENCHMARK(BM_QDataStream_Encode);

// Decoding with the indexed getters after one check of the byte form.
void BM_ArgList_Decode(benchmark::State& state)
{
    const QByteArray bytes = toArgBytes(record());
    for (auto _ : state) {
        Record r;
        ArgList args;
        // The && chain stops at the first failing step: the parse, or any getter whose index or
        // type does not match what was appended. One failure makes ok false and skips the run.
        bool ok = ArgList::fromByteArray(bytes, &args) && args.getInt64(0, &r.id) && args.getInt32(1, &r.type)
            && args.getBool(2, &r.isDeleted) && args.getString(3, &r.name) && args.getString(4, &r.text)
            && args.getByteArray(5, &r.checksum) && args.getInt64(6, &r.timestamp)
            && args.getDouble(7, &r.score) && args.getInt64List(8, &r.userIds) && args.getSize(9, &r.size);
        if (!ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ArgList_Decode);

void BM_QDataStream_Decode(benchmark::State& state)
{
    const QByteArray bytes = toStreamBytes(record());
    for (auto _ : state) {
        Record r;
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        in >> r.id >> r.type >> r.isDeleted >> r.name >> r.text >> r.checksum >> r.timestamp >> r.score
            >> r.userIds >> r.size;
        // The status is checked only once, after the whole chain, because a short or bad read sets
        // it and it stays set for the rest of the reads.
        if (in.status() != QDataStream::Ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_QDataStream_Decode);

// The stream is many copies of one record's frame placed end to end, for example 1000 frames for
// the registered argument.
void BM_DataFrame_ReadFrom(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const QByteArray message = toArgBytes(record());
    QByteArray stream;
    for (int i = 0; i < frames; ++i)
        stream += DataFrame(message).toByteArray();
    for (auto _ : state) {
        // Each iteration reads from a fresh copy. The loop below ends only when readFrom gives a
        // null frame, and that happens because it takes frames off the buffer it is given. The
        // copy is inside the timed region.
        QByteArray buffer = stream;
        int taken = 0;
        while (!DataFrame::readFrom(&buffer, 8 * 1024 * 1024).isNull())
            ++taken;
        if (taken != frames)
            state.SkipWithError("frames lost");
    }
    // Items are frames, so with 1000 frames each iteration counts 1000 items. The bytes count is
    // the whole stream's size for each iteration.
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_DataFrame_ReadFrom)->Arg(1000);

} // namespace
