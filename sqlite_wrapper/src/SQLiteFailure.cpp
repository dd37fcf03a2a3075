/*
 * Builds a location "operation:number", such as "SQLiteDatabase::exec:74", and throws it with the
 * message as a DataLayerException.
 */
#include "SQLiteFailure.h"

#include "misc/DataLayerException.h"

#include <QString>

namespace sqlite_wrapper_impl {

void throwFailure(const char* operation, int locationNumber, const QString& message)
{
    throw DataLayerException(QString::fromLatin1(operation) + QLatin1Char(':') + QString::number(locationNumber),
                             message);
}

} // namespace sqlite_wrapper_impl
