/*
 * Builds, parses, checks and prints HostPort values. fromString splits a text at its last colon
 * and passes each trimmed half to the constructor; any failure gives the default null address.
 * isValid, toHostPortString and toString only read the three fields back.
 */
#include "prime/HostPort.h"

#include "input_validators/AbstractInputValidator.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

HostPort::HostPort(const QString& host, quint16 port)
    : m_isNull(false)
    , m_host(host)
    , m_port(port)
{
}

HostPort HostPort::fromString(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return HostPort();
    // The host is trimmed, so " host :80" gives host "host"; a text that starts with the colon has
    // an empty host and fails.
    const QString host = text.left(colon).trimmed();
    if (host.isEmpty())
        return HostPort();
    quint16 port = 0;
    if (!stringToUInt16(text.mid(colon + 1).trimmed(), &port, 10))
        return HostPort();
    return HostPort(host, port);
}

bool HostPort::isValid() const
{
    // A host of only spaces counts as blank here, although the constructor keeps whatever text it
    // is given.
    return !m_isNull && !m_host.trimmed().isEmpty() && m_port != 0;
}

QString HostPort::toHostPortString() const
{
    return m_host + QLatin1Char(':') + QString::number(m_port);
}

QString HostPort::toString() const
{
    ToStringBuilder b(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("HostPort::toString")));
    b.add(QStringLiteral("m_isNull"), m_isNull);
    b.add(QStringLiteral("m_host"), m_host);
    b.add(QStringLiteral("m_port"), QString::number(m_port));
    return b.toString();
}
