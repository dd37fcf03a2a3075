#pragma once

#include <QString>
#include <QtGlobal>

// Severity of a log record; lower values are more severe. A stored value
// outside the known levels is kept and printed as its number.
class LogLevel {
public:
    enum Value { Fatal = 0, Critical = 1, Warning = 2, Info = 3, Debug = 4 };

    constexpr LogLevel() = default;
    constexpr LogLevel(Value value)
        : m_value(value)
    {
    }
    static constexpr LogLevel fromInt(int value)
    {
        LogLevel level;
        level.m_value = value;
        return level;
    }
    static LogLevel fromQtMsgType(QtMsgType type);

    constexpr int value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(LogLevel a, LogLevel b) { return a.m_value == b.m_value; }
    friend constexpr auto operator<=>(LogLevel a, LogLevel b) { return a.m_value <=> b.m_value; }

private:
    int m_value = Debug;
};
