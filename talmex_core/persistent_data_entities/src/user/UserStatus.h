#pragma once

#include <QList>
#include <QString>

// The state of an account.
class UserStatus {
public:
    enum Value : quint8 {
        Active = 0,
        Suspended = 1,
        DeletionInProgress = 2,
    };

    constexpr UserStatus(Value value = Active) : m_value(value) {}
    static UserStatus fromInt(int intValue);
    static const QList<UserStatus>& allValues();

    constexpr Value value() const { return m_value; }
    QString name() const;

    // Whether an account in this status may be put into newValue.
    bool isTransitionAllowed(UserStatus newValue) const;

    friend constexpr bool operator==(UserStatus a, UserStatus b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
