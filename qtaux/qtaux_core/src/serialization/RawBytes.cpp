/*
 * Appends raw values to a byte array with no type tags or lengths, writing integers in
 * little-endian order whatever the host's byte order.
 */
#include "serialization/RawBytes.h"

#include <QtEndian>

namespace {

template <typename T>
void appendLittleEndian(QByteArray* target, T value)
{
    // Going through a stack buffer gives the target exactly sizeof(T) bytes in a single append.
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    target->append(bytes, sizeof(T));
}

} // namespace

void RawBytes::appendInt8(QByteArray* target, qint8 value)
{
    target->append(char(value));
}

void RawBytes::appendInt16(QByteArray* target, qint16 value)
{
    appendLittleEndian(target, value);
}

void RawBytes::appendInt64(QByteArray* target, qint64 value)
{
    appendLittleEndian(target, value);
}

void RawBytes::appendByteArray(QByteArray* target, const QByteArray& value)
{
    target->append(value);
}
