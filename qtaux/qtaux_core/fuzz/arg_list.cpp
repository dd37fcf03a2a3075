// Feeds arbitrary bytes to ArgList::fromByteArray; for every accepted form it
// reads every value with every getter, prints the list and removes values,
// checking that the list stays consistent.
#include "FuzzSupport.h"
#include "serialization/ArgList.h"

#include <QSize>

using fuzz_support::require;

namespace {

// Calls every getter on one index; at most one may succeed, since each reads
// its own tag only.
int readWithEveryGetter(const ArgList& list, qint64 index)
{
    bool b;
    qint8 i8;
    qint16 i16;
    quint16 u16;
    qint32 i32;
    quint32 u32;
    qint64 i64;
    double d;
    QList<qint16> i16s;
    QList<qint32> i32s;
    QList<quint32> u32s;
    QList<qint64> i64s;
    QList<quint64> u64s;
    QList<float> floats;
    QList<double> doubles;
    ArgList nested;
    QByteArray bytes;
    QString string;
    QStringList strings;
    QSize size;
    int hits = list.getBool(index, &b) + list.getInt8(index, &i8) + list.getInt16(index, &i16)
        + list.getUInt16(index, &u16) + list.getInt32(index, &i32) + list.getUInt32(index, &u32)
        + list.getInt64(index, &i64) + list.getDouble(index, &d) + list.getInt16List(index, &i16s)
        + list.getInt32List(index, &i32s) + list.getUInt32List(index, &u32s)
        + list.getInt64List(index, &i64s) + list.getUInt64List(index, &u64s)
        + list.getFloatList(index, &floats) + list.getDoubleList(index, &doubles)
        + list.getByteArray(index, &bytes) + list.getString(index, &string)
        + list.getStringList(index, &strings) + list.getSize(index, &size);
    if (list.getArgList(index, &nested)) {
        ++hits;
        for (qint64 i = 0; i < nested.size(); ++i)
            readWithEveryGetter(nested, i);
    }
    return hits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz_support::bytesOf(data, size);
    ArgList list;
    if (!ArgList::fromByteArray(bytes, &list)) {
        require(list.size() == 0 && list.toByteArray().isEmpty(), "failed check changed the list");
        return 0;
    }
    require(list.toByteArray() == bytes, "accepted bytes not kept");
    require(list.size() <= bytes.size(), "more values than bytes");
    for (qint64 i = 0; i < list.size(); ++i)
        require(readWithEveryGetter(list, i) <= 1, "two getters read one value");
    require(readWithEveryGetter(list, -1) == 0 && readWithEveryGetter(list, list.size()) == 0,
            "getter read out of range");
    (void)list.toString();

    // Removing values keeps the rest a valid list of one value less.
    ArgList copy = list;
    while (copy.size() > 0) {
        const qint64 before = copy.size();
        require(copy.remove(before / 2), "remove in range failed");
        ArgList reread;
        require(ArgList::fromByteArray(copy.toByteArray(), &reread), "list invalid after remove");
        require(reread.size() == before - 1, "remove did not take one value");
        if (before > 8)
            break;
    }
    require(list.toByteArray() == bytes, "remove on a copy changed the original");

    // The list nests into another and reads back unchanged.
    ArgList outer;
    outer.append(list);
    ArgList inner;
    require(outer.getArgList(0, &inner) && inner.toByteArray() == bytes, "nesting round trip");
    return 0;
}
