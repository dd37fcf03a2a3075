#pragma once

#include <QString>

class QDebug;

// The outcome of one message handed to the SMTP client.
class SmtpClientError {
public:
    enum Value : qint32 {
        NoError = 0,
        ConnectionError = 1,
        AuthError = 2,
        SmtpServerError = 3,
        InconsistentStateError = 4,
    };

    constexpr SmtpClientError(Value value = NoError) : m_value(value) {}
    // Any number, also one outside the enumeration (printed as Unknown(n)).
    static constexpr SmtpClientError fromInt(qint32 value)
    {
        SmtpClientError error;
        error.m_value = static_cast<Value>(value);
        return error;
    }

    constexpr Value value() const { return m_value; }
    QString name() const;
    // The text shown to people.
    QString description() const;

    friend constexpr bool operator==(SmtpClientError a, SmtpClientError b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

QDebug operator<<(QDebug debug, SmtpClientError error);
