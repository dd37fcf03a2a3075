#pragma once

#include <QString>

// The answer to whether one user may carry out one operation now: granted,
// or denied with a reason (often empty). A grant never carries a reason.
class Permission {
public:
    Permission(bool isGranted, const QString& reason) : m_isGranted(isGranted), m_reason(reason) {}

    static Permission granted() { return Permission(true, QString()); }
    static Permission denied(const QString& reason = QString()) { return Permission(false, reason); }

    bool isGranted() const { return m_isGranted; }
    const QString& reason() const { return m_reason; }

    // "Permission granted." or "Permission denied[: reason]." (no second dot
    // after a reason that ends with one).
    QString toString() const;

    // Reasons compare character for character, letter case included.
    friend bool operator==(const Permission&, const Permission&) = default;

private:
    bool m_isGranted;
    QString m_reason;
};
