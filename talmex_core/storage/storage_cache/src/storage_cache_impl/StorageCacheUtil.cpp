/*
 * Converts the snapshot's id-keyed hashes to value-list bytes and back. hashToByteArray appends a
 * key and its value bytes for each entry. hashFromByteArray reads the pairs through readEach into
 * a local hash, which replaces the caller's hash only when every pair reads and converts. The
 * nested form encodes each inner hash with the flat form and stores those bytes as the outer
 * value.
 */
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
        // Key then value for each entry, with no count, so the reader simply reads pairs until no
        // value is left.
        args.append(it.key());
        args.append(valueToBytes(it.value()));
    }
    return args.toByteArray();
}

// Reads (Int64 key, ByteArray value) pairs; valueFromBytes turns each value's
// bytes into the hash's value and may refuse them.
template <typename Value, typename ValueFromBytes>
bool hashFromByteArray(const QByteArray& bytes, QHash<qint64, Value>* hash, ValueFromBytes valueFromBytes)
{
    QHash<qint64, Value> result;
    // readEach stops at the first refused pair; result is then discarded and the caller's hash
    // stays as it was.
    const bool read = StorageCacheUtil::readEach(bytes, [&](ArgReader& reader) {
        const qint64 key = reader.readInt64();
        const QByteArray valueBytes = reader.readByteArray();
        Value value;
        if (reader.hasError() || !valueFromBytes(valueBytes, &value))
            return false;
        result.insert(key, value);
        return true;
    });
    if (!read)
        return false;
    *hash = result;
    return true;
}

} // namespace

bool StorageCacheUtil::readEach(const QByteArray& bytes, const std::function<bool(ArgReader& reader)>& readOne)
{
    ArgReader reader(bytes);
    while (reader.hasNext()) {
        // A false caused by a failed read falls through to the error check below, which logs it; a
        // false without a reader error is a refusal and returns without logging.
        if (!readOne(reader) && !reader.hasError())
            return false;
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    return true;
}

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
