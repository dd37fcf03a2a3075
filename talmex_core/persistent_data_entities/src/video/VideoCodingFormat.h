/*
 * Wraps the codec enum in a small value type that defaults to Undefined and compares by value.
 */
#pragma once

#include <QString>

// The codec of an encoded video frame.
class VideoCodingFormat {
public:
    // Stored in one byte; the numbers are the ones fromInt maps through its table.
    enum Value : quint8 {
        Undefined = 0,
        H264 = 1,
        H265 = 2,
        VP9 = 3,
    };

    constexpr VideoCodingFormat(Value value = Undefined) : m_value(value) {}
    static VideoCodingFormat fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(VideoCodingFormat a, VideoCodingFormat b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
