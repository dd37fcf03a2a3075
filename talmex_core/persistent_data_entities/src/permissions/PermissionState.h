#pragma once

#include <QList>
#include <QString>

// One right at one layer: refused, given, or left to the layers below.
class PermissionState {
public:
    enum Value : quint8 {
        Denied = 0,
        Granted = 1,
        Inherited = 2,
    };

    constexpr PermissionState(Value value = Inherited) : m_value(value) {}
    // true gives Granted, false gives Denied.
    explicit constexpr PermissionState(bool granted) : m_value(granted ? Granted : Denied) {}
    static PermissionState fromInt(int intValue);
    static const QList<PermissionState>& allValues();

    constexpr Value value() const { return m_value; }
    QString name() const;

    // The other state, unless it is Inherited, in which case this one.
    PermissionState overriddenBy(PermissionState other) const
    {
        return other.m_value == Inherited ? *this : other;
    }

    friend constexpr bool operator==(PermissionState a, PermissionState b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
