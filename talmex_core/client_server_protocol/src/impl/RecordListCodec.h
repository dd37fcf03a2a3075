#pragma once

// The record conventions the serialisers share: a null record travels as empty
// bytes; a list travels as an ArgList of one ByteArray per record, in order,
// with no count; a failing reader logs, returns false and leaves its output.

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QByteArray>
#include <QDebug>
#include <QList>

namespace client_server_protocol_impl {

// Reads one record with readValues(reader), which reads the fields in order
// and builds the record. Empty bytes give the null record.
template <typename T, typename ReadValues>
bool readRecord(const QByteArray& bytes, T* out, ReadValues readValues, bool logsErrors = true)
{
    if (bytes.isEmpty()) {
        *out = T();
        return true;
    }
    ArgReader reader(bytes);
    const T value = readValues(reader);
    if (reader.hasError()) {
        if (logsErrors)
            qCritical().noquote() << reader.errorText();
        return false;
    }
    *out = value;
    return true;
}

template <typename T, typename WriteOne>
QByteArray writeRecordList(const QList<T>& records, WriteOne writeOne)
{
    ArgList args;
    for (const T& record : records)
        args.append(writeOne(record));
    return args.toByteArray();
}

// Reads every value as a ByteArray holding one record. A value that is not a
// ByteArray is logged; a record the record reader refuses was logged there.
template <typename T, typename ReadOne>
bool readRecordList(const QByteArray& bytes, QList<T>* out, ReadOne readOne)
{
    ArgList args;
    if (!ArgList::fromByteArray(bytes, &args)) {
        qCritical().noquote() << ArgReader(bytes).errorText();
        return false;
    }
    ArgReader reader(args);
    QList<T> records;
    records.reserve(args.size());
    while (reader.hasNext()) {
        const QByteArray recordBytes = reader.readByteArray();
        if (reader.hasError()) {
            qCritical().noquote() << reader.errorText();
            return false;
        }
        T record;
        if (!readOne(recordBytes, &record))
            return false;
        records.append(record);
    }
    *out = records;
    return true;
}

} // namespace client_server_protocol_impl
