#pragma once

#include <QList>
#include <QSslError>
#include <QString>

// Compact texts of TLS certificate errors for log lines.
QString sslErrorName(QSslError::SslError error);
// QSslError[error=<name>, errorString=<text>]
QString sslErrorToString(const QSslError& error);
// {<error>, <error>, ...}
QString sslErrorsToString(const QList<QSslError>& errors);
