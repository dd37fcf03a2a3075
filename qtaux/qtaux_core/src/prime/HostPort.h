#pragma once

#include <QString>

// A network address as the user writes it: a host text (never resolved here)
// and a port. The default value is the null address.
class HostPort {
public:
    HostPort() = default;
    HostPort(const QString& host, quint16 port);

    // Parses "HOST:PORT" at the last colon, so "::1:7000" gives host "::1".
    // Any failure gives the null address.
    static HostPort fromString(const QString& text);

    // Not null, a host that is not blank, and a port other than 0.
    bool isValid() const;

    bool isNull() const { return m_isNull; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    // "host:port"
    QString toHostPortString() const;
    QString toString() const;

    bool operator==(const HostPort&) const = default;

private:
    bool m_isNull = true;
    QString m_host;
    quint16 m_port = 0;
};
