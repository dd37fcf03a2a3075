/*
 * Converts between ints and FileHashCalculatorError values, and gives each value a name. The name
 * table's order must match the enum's numbers. Values outside the table are logged with qCritical
 * rather than rejected.
 */
#include "FileHashCalculatorError.h"

#include <QDebug>

namespace {

constexpr const char* kFileHashErrorNames[] = {
    "NoError",
    "NoSuchFileError",
    "FileReadError",
    "FileModifiedDuringProcessingError",
    "FileDeletedDuringProcessingError",
    "RangeIsOutOfBoundsError",
    "InterruptedError",
    "UnspecifiedError",
};
// Eight names, so the valid numbers are 0 to 7.
constexpr int kCount = int(sizeof(kFileHashErrorNames) / sizeof(kFileHashErrorNames[0]));

} // namespace

FileHashCalculatorError FileHashCalculatorError::fromInt(int intValue)
{
    if (intValue >= 0 && intValue < kCount) {
        return FileHashCalculatorError(static_cast<Value>(intValue));
    }
    qCritical() << "Unexpected intValue:" << intValue;
    // For example, fromInt(9) logs the number and gives UnspecifiedError.
    return UnspecifiedError;
}

QString FileHashCalculatorError::name() const
{
    const int intValue = static_cast<int>(m_value);
    if (intValue >= 0 && intValue < kCount) {
        return QString::fromLatin1(kFileHashErrorNames[intValue]);
    }
    qCritical() << "Unexpected m_value:" << intValue;
    // A value outside the table is named by its number, such as "9".
    return QString::number(intValue);
}
