#pragma once

#include <QByteArray>

// Appends untagged little-endian integers and raw bytes to a byte array.
namespace RawBytes {

void appendInt8(QByteArray* target, qint8 value);
void appendInt16(QByteArray* target, qint16 value);
void appendInt64(QByteArray* target, qint64 value);
// The bytes unchanged, with no length in front.
void appendByteArray(QByteArray* target, const QByteArray& value);

} // namespace RawBytes
