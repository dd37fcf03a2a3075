#pragma once

#include <QList>
#include <QString>

// The kind of a text message; the stored numbers are 0, 256 and 512.
class TextMessageType {
public:
    enum Value : quint16 {
        Regular = 0,
        Issue = 256,
        Meeting = 512,
    };

    constexpr TextMessageType(Value value = Regular) : m_value(value) {}
    static TextMessageType fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(TextMessageType a, TextMessageType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
