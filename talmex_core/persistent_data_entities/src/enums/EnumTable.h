#pragma once

#include <QDebug>
#include <QList>
#include <QString>

#include <span>

// The one mechanism behind every enumeration class of the data entities.
//
// Each class keeps a table of its enumerators with their names and states its
// own rules: the enumerator that an unknown number falls back to and the log
// texts for an unknown number and for printing a value outside the table.
// The class's fromInt(), name() and allValues() are one-line calls into here.

template <typename Value>
struct EnumEntry {
    Value value;
    const char* name;
};

template <typename Value>
struct EnumRules {
    std::span<const EnumEntry<Value>> entries;
    Value fallback;                     // what fromInt() gives for an unknown number
    const char* unexpectedIntText;      // "Unexpected value:" or "Unexpected intValue:"
    const char* unexpectedValueText = "Unexpected m_value:"; // name() of a value outside the table
};

// The enumerator numbered intValue; an unknown number is logged with the
// class's text and gives the class's fallback.
template <typename Value>
Value enumFromInt(const EnumRules<Value>& rules, int intValue)
{
    for (const EnumEntry<Value>& entry : rules.entries) {
        if (static_cast<int>(entry.value) == intValue)
            return entry.value;
    }
    qCritical() << rules.unexpectedIntText << intValue;
    return rules.fallback;
}

// The enumerator's name; a value outside the table is logged and printed as
// its decimal number.
template <typename Value>
QString enumName(const EnumRules<Value>& rules, Value value)
{
    for (const EnumEntry<Value>& entry : rules.entries) {
        if (entry.value == value)
            return QString::fromLatin1(entry.name);
    }
    const QString number = QString::number(static_cast<qint64>(value));
    qCritical() << rules.unexpectedValueText << number;
    return number;
}

// Every enumerator in table order (tables are written in numeric order).
template <typename EnumClass, typename Value>
QList<EnumClass> enumAllValues(const EnumRules<Value>& rules)
{
    QList<EnumClass> values;
    values.reserve(qsizetype(rules.entries.size()));
    for (const EnumEntry<Value>& entry : rules.entries)
        values.append(EnumClass(entry.value));
    return values;
}
