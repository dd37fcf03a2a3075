/*
 * Wraps a one-byte enum of announced presence states. Its numbers are the ints that fromInt
 * accepts.
 */
#pragma once

#include <QString>

// The presence a user announces (there is no 4).
class PresenceStatus {
public:
    enum Value : quint8 {
        Undefined = 0,
        Offline = 1,
        Available = 2,
        Away = 3,
        BusyWorking = 5,
        Sleeping = 6,
        BusyMeeting = 7,
    };

    // Non-explicit with a default, so a default-constructed status is Undefined.
    constexpr PresenceStatus(Value value = Undefined) : m_value(value) {}
    static PresenceStatus fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(PresenceStatus a, PresenceStatus b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
