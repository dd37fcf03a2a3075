#pragma once

#include "misc/DataLayerException.h"

#include <QString>

namespace storage_cache_impl {

// A guarded write that the cache refused (the row it needs is missing, or is
// there already) fails like a database write: the caller gets the text it
// was logged with. location names the operation and line, "Class::op:123".
[[noreturn]] inline void throwRefusedWrite(const char* operation, int line, const char* text)
{
    throw DataLayerException(QString::fromLatin1(operation) + QLatin1Char(':') + QString::number(line),
                             QString::fromLatin1(text));
}

} // namespace storage_cache_impl
