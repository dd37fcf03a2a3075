/*
 * Sorts socket errors into kinds of connection failure and maps those kinds onto the client's
 * public error codes. fromSocketError turns a socket's error into a kind, isTransient decides
 * whether that kind is followed by a new connection, and toSmtpClientError gives the code reported
 * for the messages the failure ends.
 */
#include "email_kit_impl/SmtpSocketError.h"

namespace email_kit_impl {

SmtpSocketError SmtpSocketError::fromSocketError(QAbstractSocket::SocketError socketError)
{
    // UnknownSocketError gives the null error, whose kind stays None: isTransient counts it as
    // transient and toSmtpClientError reports it as NoError.
    switch (socketError) {
    case QAbstractSocket::UnknownSocketError:
        return {};
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::OperationError:
    case QAbstractSocket::TemporaryError:
        return SmtpSocketError(TransientNetworkError);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return SmtpSocketError(TlsError);
    // Any error not listed, host not found for one, becomes OtherSocketError, which isTransient
    // rejects and which maps to InconsistentStateError.
    default:
        return SmtpSocketError(OtherSocketError);
    }
}

bool SmtpSocketError::isTransient() const
{
    return m_isNull || m_kind == None || m_kind == TransientNetworkError || m_kind == Timeout
        || m_kind == TransientServerError;
}

SmtpClientError SmtpSocketError::toSmtpClientError() const
{
    switch (m_kind) {
    case None:
        return SmtpClientError::NoError;
    case TransientNetworkError:
    case TlsError:
    case Timeout:
        return SmtpClientError::ConnectionError;
    case ServerProtocolError:
    case TransientServerError:
        return SmtpClientError::SmtpServerError;
    case AuthenticationError:
        return SmtpClientError::AuthError;
    case OtherSocketError:
        return SmtpClientError::InconsistentStateError;
    }
    // Reached only for a value outside the enum, such as one cast from an integer.
    return SmtpClientError::InconsistentStateError;
}

} // namespace email_kit_impl
