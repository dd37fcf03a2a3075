#pragma once

#include <QByteArray>
#include <QHash>

#include <functional>

class ArgReader;

namespace storage_cache_impl {

// Byte forms of the id-keyed hashes inside the snapshot: per entry the key as
// an Int64 and the value as a ByteArray of the value list, in the hash's
// iteration order, without header or count; an empty hash gives no bytes.
class StorageCacheUtil {
public:
    using ByteArrayHash = QHash<qint64, QByteArray>;
    using NestedByteArrayHash = QHash<qint64, QHash<qint64, QByteArray>>;

    static QByteArray toByteArray(const ByteArrayHash& hash);
    static QByteArray toByteArray(const NestedByteArrayHash& hash);

    // Replace the caller's hash only when the whole form reads; a reader
    // error is logged.
    static bool fromByteArray(const QByteArray& bytes, ByteArrayHash* hash);
    static bool fromByteArray(const QByteArray& bytes, NestedByteArrayHash* hash);

    // Runs readOne while values remain. False when readOne refuses what it
    // read, or (logged) when the bytes are no value list or a read failed;
    // readOne may return anything after a failed read.
    static bool readEach(const QByteArray& bytes, const std::function<bool(ArgReader& reader)>& readOne);
};

} // namespace storage_cache_impl
