#include "storage_cache_impl/StorageCacheUtil.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

namespace storage_cache_impl {

namespace {

template <typename Value, typename ValueToBytes>
QByteArray hashToByteArray(const QHash<qint64, Value>& hash, ValueToBytes valueToBytes)
{
    ArgList args;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        args.append(it.key());
        args.append(valueToBytes(it.value()));
    }
    return args.toByteArray();
}

// Reads (Int64 key, ByteArray value) pairs; valueFromBytes turns each value's
// bytes into the hash's value and may refuse them (its own failure is not
// logged here again).
template <typename Value, typename ValueFromBytes>
bool hashFromByteArray(const QByteArray& bytes, QHash<qint64, Value>* hash, ValueFromBytes valueFromBytes)
{
    ArgReader reader(bytes);
    QHash<qint64, Value> result;
    while (reader.hasNext()) {
        const qint64 key = reader.readInt64();
        const QByteArray valueBytes = reader.readByteArray();
        if (reader.hasError())
            break;
        Value value;
        if (!valueFromBytes(valueBytes, &value))
            return false;
        result.insert(key, value);
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    *hash = result;
    return true;
}

} // namespace

QByteArray StorageCacheUtil::toByteArray(const ByteArrayHash& hash)
{
    return hashToByteArray(hash, [](const QByteArray& value) { return value; });
}

QByteArray StorageCacheUtil::toByteArray(const NestedByteArrayHash& hash)
{
    return hashToByteArray(hash, [](const ByteArrayHash& value) { return toByteArray(value); });
}

bool StorageCacheUtil::fromByteArray(const QByteArray& bytes, ByteArrayHash* hash)
{
    return hashFromByteArray(bytes, hash, [](const QByteArray& valueBytes, QByteArray* value) {
        *value = valueBytes;
        return true;
    });
}

bool StorageCacheUtil::fromByteArray(const QByteArray& bytes, NestedByteArrayHash* hash)
{
    return hashFromByteArray(bytes, hash, [](const QByteArray& valueBytes, ByteArrayHash* value) {
        return fromByteArray(valueBytes, value);
    });
}

} // namespace storage_cache_impl
