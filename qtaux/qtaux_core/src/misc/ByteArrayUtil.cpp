/*
 * Decodes hexadecimal text strictly: each pair of characters becomes one byte, high digit first,
 * and the caller's output is touched only once the whole input has proved valid.
 */
#include "misc/ByteArrayUtil.h"

#include <QDebug>

namespace {

// Value of one hex digit in either case; -1 marks any other character, which makes the whole input
// invalid.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

namespace ByteArrayUtil {

bool fromHex(const QByteArray& hexEncoded, QByteArray* out)
{
    QByteArray decoded;
    bool valid = hexEncoded.size() % 2 == 0;
    if (valid) {
        decoded.reserve(hexEncoded.size() / 2);
        // Only plain digits: unlike a number parser, no sign or blank may slip in.
        for (qsizetype i = 0; i < hexEncoded.size(); i += 2) {
            const int high = hexDigitValue(hexEncoded.at(i));
            const int low = hexDigitValue(hexEncoded.at(i + 1));
            if (high < 0 || low < 0) {
                valid = false;
                break;
            }
            // For "4F": 4 * 16 + 15 = 79.
            decoded.append(char(high * 16 + low));
        }
    }
    if (!valid) {
        qCritical() << "Wrong hexEncoded arg:" << hexEncoded;
        return false;
    }
    *out = decoded;
    return true;
}

} // namespace ByteArrayUtil
