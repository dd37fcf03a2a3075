#pragma once

#include <QString>

// The request methods the kit accepts; any other name ends the connection.
class HttpMethod {
public:
    enum Value : quint8 {
        Get = 0,
        Head = 1,
        Post = 2,
        Put = 3,
        Delete = 4,
        Connect = 5,
        Options = 6,
        Trace = 7,
        Patch = 8,
    };

    constexpr HttpMethod(Value value = Get) : m_value(value) {}
    static HttpMethod fromInt(int intValue);
    // Case-insensitive match of the names above; false for any other text.
    static bool fromString(const QString& text, HttpMethod* method);

    constexpr Value value() const { return m_value; }
    QString name() const;
    // Methods whose request may carry a body: Post, Put, Delete, Patch.
    bool mayHaveBody() const { return m_value == Post || m_value == Put || m_value == Delete || m_value == Patch; }

    friend constexpr bool operator==(HttpMethod a, HttpMethod b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
