#pragma once

#include <QList>
#include <QString>

// How a message's text is rendered.
class TextMarkupType {
public:
    enum Value : quint8 {
        TextPlain = 1,
        TextHtml = 2,
        TextMarkdown = 3,
        TextCode = 4,
        TextLatex = 5,
    };

    constexpr TextMarkupType(Value value = TextPlain) : m_value(value) {}
    static TextMarkupType fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(TextMarkupType a, TextMarkupType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
