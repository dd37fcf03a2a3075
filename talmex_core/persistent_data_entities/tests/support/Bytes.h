#pragma once

#include <QByteArray>

// Bytes written as hex pairs with blanks, as in the tables of the tests.
inline QByteArray hexBytes(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Every strict prefix of bytes, shortest first.
template <typename F>
void forEachStrictPrefix(const QByteArray& bytes, F f)
{
    for (qsizetype n = 0; n < bytes.size(); ++n)
        f(bytes.left(n));
}
