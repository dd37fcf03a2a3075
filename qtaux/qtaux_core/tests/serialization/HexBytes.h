#pragma once

#include <QByteArray>

// Bytes written as hex digits (spaces allowed), as the serialization tests
// spell their expected byte forms.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
