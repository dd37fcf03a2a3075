// Feeds arbitrary bytes to ArgMap::fromByteArray; every accepted map must write
// a byte form that reads back to the same map.
#include "FuzzSupport.h"
#include "serialization/ArgMap.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz_support::bytesOf(data, size);
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        require(map.toByteArray().isEmpty(), "failed read changed the map");
        return 0;
    }
    const QByteArray written = map.toByteArray();
    ArgMap reread;
    require(ArgMap::fromByteArray(written, &reread), "written map does not read back");
    require(reread.toByteArray() == written, "map changed on a second round trip");

    // Look every key up with every value type.
    ArgList pairs;
    require(ArgList::fromByteArray(bytes, &pairs), "map bytes are no list");
    for (qint64 i = 0; i < pairs.size(); i += 2) {
        qint16 key = 0;
        require(pairs.getInt16(i, &key), "key is no Int16");
        int hits = 0;
        bool b;
        qint8 i8;
        qint32 i32;
        qint64 i64;
        QList<qint64> i64s;
        QByteArray ba;
        QString s;
        QStringList sl;
        hits += map.get(key, &b) + map.get(key, &i8) + map.get(key, &i32) + map.get(key, &i64)
            + map.get(key, &i64s) + map.get(key, &ba) + map.get(key, &s) + map.get(key, &sl);
        require(hits <= 1, "two types read one entry");
        (void)map.value(key, QString());
    }

    // Inserting into a copy leaves the original as it was.
    ArgMap copy = map;
    copy.insert(qint16(size % 7), QString("x"));
    require(map.toByteArray() == written, "insert into a copy changed the original");
    return 0;
}
