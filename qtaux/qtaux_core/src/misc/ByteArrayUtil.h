#pragma once

#include <QByteArray>

namespace ByteArrayUtil {

// Strict hexadecimal decoding, two digits (either case) per byte. An odd
// length or any other character logs "Wrong hexEncoded arg:" and returns
// false with out unchanged.
bool fromHex(const QByteArray& hexEncoded, QByteArray* out);

} // namespace ByteArrayUtil
