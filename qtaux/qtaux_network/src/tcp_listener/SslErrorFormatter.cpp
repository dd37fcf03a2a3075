/*
 * Turns TLS errors into log text. Each error becomes its Qt enumerator name and Qt's message, and
 * a list is joined with commas inside braces.
 */
#include "tcp_listener/SslErrorFormatter.h"

#include <QMetaEnum>

QString sslErrorName(QSslError::SslError error)
{
    // Qt's own enumerator names; their spelling (e.g. "OcspSigRequred") is kept.
    const char* name = QMetaEnum::fromType<QSslError::SslError>().valueToKey(int(error));
    // A value with no enumerator name is printed as its plain number.
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}

QString sslErrorToString(const QSslError& error)
{
    return QStringLiteral("QSslError[") + QStringLiteral("error=") + sslErrorName(error.error())
        + QStringLiteral(", errorString=") + error.errorString() + QStringLiteral("]");
}

QString sslErrorsToString(const QList<QSslError>& errors)
{
    QString items;
    for (const QSslError& error : errors) {
        if (!items.isEmpty())
            items += QStringLiteral(", ");
        items += sslErrorToString(error);
    }
    // An empty list gives "{}".
    return QStringLiteral("{") + items + QStringLiteral("}");
}
