/*
 * Wraps a one-byte enum of client platforms. The numbers 0 to 6 are the ints that fromInt accepts,
 * and isMobile groups Android and iOS.
 */
#pragma once

#include <QString>

// The kind of client a session belongs to.
class ClientType {
public:
    enum Value : quint8 {
        Unknown = 0,
        Windows = 1,
        MacOS = 2,
        LinuxDesktop = 3,
        Android = 4,
        iOS = 5,
        Web = 6,
    };

    // Non-explicit with a default, so a default-constructed or plainly assigned ClientType works;
    // the default is Unknown.
    constexpr ClientType(Value value = Unknown) : m_value(value) {}
    static ClientType fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;
    // Android and iOS.
    bool isMobile() const { return m_value == Android || m_value == iOS; }

    // Compares the enum values only.
    friend constexpr bool operator==(ClientType a, ClientType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
