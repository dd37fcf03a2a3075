/*
 * Turns an SmtpClientError into a name and a description by linear search of one table. Values
 * missing from the table, possible through fromInt, get "Unknown(n)" with a critical log entry, or
 * "Unhandled case: n" as the description.
 */
#include "email_kit/SmtpClientError.h"

#include <QDebug>

namespace {

struct SmtpClientErrorText {
    SmtpClientError::Value value;
    const char* name;
    const char* description;
};

constexpr SmtpClientErrorText kSmtpClientErrorTexts[] = {
    {SmtpClientError::NoError, "NoError", ""},
    {SmtpClientError::ConnectionError, "ConnectionError", "Connection to SMTP server failed"},
    {SmtpClientError::AuthError, "AuthError", "Authentication to SMTP server failed"},
    {SmtpClientError::SmtpServerError, "SmtpServerError", "SMTP server internal error occurred"},
    {SmtpClientError::InconsistentStateError, "InconsistentStateError", "Inconsistent state error"},
};

const SmtpClientErrorText* findSmtpClientErrorText(SmtpClientError::Value value)
{
    for (const SmtpClientErrorText& text : kSmtpClientErrorTexts) {
        if (text.value == value)
            return &text;
    }
    return nullptr;
}

} // namespace

QString SmtpClientError::name() const
{
    if (const SmtpClientErrorText* text = findSmtpClientErrorText(m_value))
        return QString::fromLatin1(text->name);
    // Logged on every call, so a repeated unknown value is logged each time.
    qCritical() << "Unexpected SmtpClientError::m_value:" << qint32(m_value);
    return QStringLiteral("Unknown(%1)").arg(qint32(m_value));
}

QString SmtpClientError::description() const
{
    if (const SmtpClientErrorText* text = findSmtpClientErrorText(m_value))
        return QString::fromLatin1(text->description);
    return QStringLiteral("Unhandled case: ") + QString::number(qint32(m_value));
}

QDebug operator<<(QDebug debug, SmtpClientError error)
{
    // Restores the stream's quoting after noquote, so the caller's later output keeps its
    // settings.
    QDebugStateSaver saver(debug);
    debug.noquote() << error.name();
    return debug;
}
