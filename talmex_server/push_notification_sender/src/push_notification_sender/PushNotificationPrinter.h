#pragma once

#include "prime/ToStringBuilder.h"
#include "session/ClientType.h"

#include <QByteArray>
#include <QString>

namespace push_notification_printer {

// Feeds the members that a push record names in its visitMembers into one
// ToStringBuilder; byte values print in hex, the client type by name, and a
// secret (the session's encryption key, the device token that addresses one
// phone) only by its length, so log files never hold them.
class Visitor {
public:
    explicit Visitor(ToStringBuilder& builder) : m_builder(builder) {}

    void field(const char* name, const ClientType& value) { m_builder.add(QLatin1String(name), value.name()); }
    void field(const char* name, const QByteArray& value)
    {
        m_builder.add(QLatin1String(name), QString::fromLatin1(value.toHex()));
    }
    void secret(const char* name, const QByteArray& value)
    {
        m_builder.add(QLatin1String(name), QStringLiteral("(%1 bytes)").arg(value.size()));
    }
    void secret(const char* name, const QString& value)
    {
        m_builder.add(QLatin1String(name), QStringLiteral("(%1 characters)").arg(value.size()));
    }
    template<typename T>
    void field(const char* name, const T& value)
    {
        m_builder.add(QLatin1String(name), value);
    }

private:
    ToStringBuilder& m_builder;
};

template<typename Record>
QString toString(const char* className, const Record& record)
{
    ToStringBuilder builder{QString::fromLatin1(className)};
    Visitor visitor(builder);
    Record::visitMembers(record, visitor);
    return builder.toString();
}

} // namespace push_notification_printer
