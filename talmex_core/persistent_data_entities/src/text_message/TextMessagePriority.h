/*
 * Wraps a one-byte priority that converts from the bare enum, defaults to Normal and compares by
 * value.
 */
#pragma once

#include <QList>
#include <QString>

// Priority of a message; lower numbers are more urgent.
class TextMessagePriority {
public:
    // The stored form is qint8, so values must stay within 0 to 127.
    enum Value : quint8 {
        Blocker = 0,
        Critical = 1,
        High = 2,
        Normal = 3,
        Low = 4,
        Trivial = 5,
    };

    // Not explicit, so a bare value such as High passes where a TextMessagePriority is expected.
    constexpr TextMessagePriority(Value value = Normal) : m_value(value) {}
    static TextMessagePriority fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(TextMessagePriority a, TextMessagePriority b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
