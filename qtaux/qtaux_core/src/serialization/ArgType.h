#pragma once

#include <QString>

// The one-byte type tag of every value in an ArgList byte form.
class ArgType {
public:
    enum Value : quint8 {
        Invalid = 0,
        Bool = 1,
        Int8 = 2,
        UInt8 = 3,
        Int16 = 4,
        UInt16 = 5,
        Int32 = 6,
        UInt32 = 7,
        Int64 = 8,
        UInt64 = 9,
        Float = 10,
        Double = 11,
        Int8List = 12,
        UInt8List = 13,
        Int16List = 14,
        UInt16List = 15,
        Int32List = 16,
        UInt32List = 17,
        Int64List = 18,
        UInt64List = 19,
        FloatList = 20,
        DoubleList = 21,
        ArgList = 22,
        BitArray = 23,
        ByteArray = 24,
        ByteArrayList = 25,
        String = 26,
        StringList = 27,
        Point = 28,
        PointF = 29,
        Size = 30,
        SizeF = 31,
        Line = 32,
        LineF = 33,
        Rect = 34,
        RectF = 35,
    };

    ArgType() = delete;

    // 1..35 give the type with that tag; anything else is Invalid. Logs nothing.
    static Value fromInt(int value);
    // The enumerator's name ("Invalid" .. "RectF"); "Invalid" for out-of-range values.
    static QString name(Value value);
};
