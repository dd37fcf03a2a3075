#pragma once

#include <QList>
#include <QString>

// A private room of two users or a named public room.
class RoomType {
public:
    enum Value : quint8 {
        Private = 0,
        Public = 1,
    };

    constexpr RoomType(Value value = Private) : m_value(value) {}
    static RoomType fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(RoomType a, RoomType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
