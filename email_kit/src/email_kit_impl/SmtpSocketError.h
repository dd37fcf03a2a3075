#pragma once

#include "email_kit/SmtpClientError.h"

#include <QAbstractSocket>

namespace email_kit_impl {

// Why an SMTP connection ended. Transient kinds are followed by a new
// connection; the others end the client's attempts for good.
class SmtpSocketError {
public:
    enum Kind : qint32 {
        None = 0,
        TransientNetworkError = 1,
        TlsError = 2,
        ServerProtocolError = 3,
        AuthenticationError = 4,
        OtherSocketError = 5,
        // The connection did not come up, or a reply did not come, in time.
        Timeout = 6,
        // The server refused the set-up for now (a 4xx reply).
        TransientServerError = 7,
    };

    // The null error.
    SmtpSocketError() = default;
    explicit SmtpSocketError(Kind kind) : m_isNull(false), m_kind(kind) {}
    // UnknownSocketError gives the null error.
    static SmtpSocketError fromSocketError(QAbstractSocket::SocketError socketError);

    bool isNull() const { return m_isNull; }
    Kind kind() const { return m_kind; }
    bool isTransient() const;
    SmtpClientError toSmtpClientError() const;

private:
    bool m_isNull = true;
    Kind m_kind = None;
};

} // namespace email_kit_impl
