#pragma once

#include <QByteArray>

namespace RandomUtil {

// Bytes from the kernel's cryptographic generator: session ids, keys and
// codes are made of them. A length of 0 or less gives an empty array.
QByteArray randomBytes(int length);

// True with the given probability, clamped to [0, 1] (NaN counts as 0).
bool randomBool(double probability);

} // namespace RandomUtil
