/*
 * Maps raw tag numbers to ArgType values and to their printable names.
 */
#include "serialization/ArgType.h"

#include <array>

namespace {

constexpr std::array<const char*, 36> kArgTypeNames = {
    "Invalid", "Bool", "Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32", "Int64",
    "UInt64", "Float", "Double", "Int8List", "UInt8List", "Int16List", "UInt16List",
    "Int32List", "UInt32List", "Int64List", "UInt64List", "FloatList", "DoubleList",
    "ArgList", "BitArray", "ByteArray", "ByteArrayList", "String", "StringList", "Point",
    "PointF", "Size", "SizeF", "Line", "LineF", "Rect", "RectF",
};

} // namespace

ArgType::Value ArgType::fromInt(int value)
{
    // Zero and anything outside 1..35 both come back as Invalid.
    if (value < Bool || value > RectF)
        return Invalid;
    return static_cast<Value>(value);
}

QString ArgType::name(Value value)
{
    // The table is indexed by the enumerator, so its 36 names must stay in enum order; an
    // out-of-range value reads entry 0, "Invalid".
    return QString::fromLatin1(kArgTypeNames[fromInt(value)]);
}
