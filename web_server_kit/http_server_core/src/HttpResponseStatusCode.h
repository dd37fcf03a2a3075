#pragma once

#include <QString>

// An HTTP status code; any integer may be stored.
class HttpResponseStatusCode {
public:
    constexpr HttpResponseStatusCode(int value = 200) : m_value(value) {}

    constexpr int value() const { return m_value; }
    // The standard phrase of a known code, else the phrase of its class; a
    // code outside 100..599 logs "Unexpected m_value:" and gives its digits.
    QString reasonPhrase() const;

    friend constexpr bool operator==(HttpResponseStatusCode a, HttpResponseStatusCode b)
    {
        return a.m_value == b.m_value;
    }

private:
    int m_value;
};
