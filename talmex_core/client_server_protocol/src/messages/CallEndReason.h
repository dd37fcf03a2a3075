#pragma once

#include <QString>

namespace client_server_protocol {

// Why a call ended, as the call-ended event carries it (one byte).
class CallEndReason {
public:
    enum Value : int {
        Failed = 0,
        RemoteEnded = 1,
        Canceled = 2,
        Declined = 3,
        AnsweredElsewhere = 4,
        DeclinedElsewhere = 5,
        Unanswered = 6,
    };

    constexpr CallEndReason(Value value = Failed) : m_value(value) {}
    // Any other number is logged and gives Failed.
    static CallEndReason fromInt(int intValue);
    constexpr Value value() const { return m_value; }
    // A value outside the table is logged ("Unhandled m_value:") and printed
    // as its number.
    QString name() const;

    friend constexpr bool operator==(CallEndReason a, CallEndReason b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

} // namespace client_server_protocol
