/*
 * A small value type wrapping the Value enum. The constructor is implicit, with NoError as the
 * default, so an enumerator converts to the wrapper and compares with one through operator==.
 */
#pragma once

#include <QString>

// Outcome of one file hash calculation.
class FileHashCalculatorError {
public:
    // These numbers travel as plain ints from the task's finished signal and are mapped back by
    // fromInt, so they must stay in step with the name table.
    enum Value : int {
        NoError = 0,
        NoSuchFileError = 1,
        FileReadError = 2,
        FileModifiedDuringProcessingError = 3,
        FileDeletedDuringProcessingError = 4,
        RangeIsOutOfBoundsError = 5,
        InterruptedError = 6,
        UnspecifiedError = 7,
    };

    constexpr FileHashCalculatorError(Value value = NoError) : m_value(value) {}
    // An unknown number is logged and gives UnspecifiedError.
    static FileHashCalculatorError fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(FileHashCalculatorError a, FileHashCalculatorError b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};
