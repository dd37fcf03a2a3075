/*
 * Builds the control messages from values and renders them as text for logs. Each value
 * constructor first runs the default constructor, which gives the message its type and leaves it
 * null. It then sets the fields and marks the message not null. As a result, only messages built
 * from values or read from a valid ArgList are not null. Four classes print through
 * controlMessageText; the other two use ToStringBuilder and show isNull() as a field instead.
 */
#include "talmex_server_control_protocol/ControlMessages.h"

#include "prime/ToStringBuilder.h"

#include <QStringList>

namespace talmex_server_control_protocol {

namespace {

// "TypeName[label=value, ...]", or "TypeName[Null]".
QString controlMessageText(const NetworkMessage& message, const QList<std::pair<const char*, QString>>& fields)
{
    const QString name = message.type().name();
    // A null message prints no fields, since its values were never set.
    if (message.isNull())
        return name + QStringLiteral("[Null]");
    QStringList parts;
    // Example: a PingResponse with id 7 and time 1000 gives its type name followed by
    // [m_requestId=7, m_clientTimestampUtcMillis=1000].
    for (const auto& [label, value] : fields)
        parts.append(QString::fromLatin1(label) + QLatin1Char('=') + value);
    return name + QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

ServerErrorEvent::ServerErrorEvent(const QString& explanation) : ServerErrorEvent()
{
    m_explanation = explanation;
    // Without this call the message would stay null: it would print as [Null] and be treated as
    // unreadable.
    markNotNull();
}

QString ServerErrorEvent::toString() const
{
    return controlMessageText(*this, {{"m_explanation", m_explanation}});
}

PingRequest::PingRequest(qint32 requestId, qint64 clientTimestampUtcMillis, qint64 processId) : PingRequest()
{
    m_requestId = requestId;
    m_clientTimestampUtcMillis = clientTimestampUtcMillis;
    m_processId = processId;
    markNotNull();
}

QString PingRequest::toString() const
{
    return controlMessageText(*this, {{"m_requestId", QString::number(m_requestId)},
                                      {"m_clientTimestampUtcMillis", QString::number(m_clientTimestampUtcMillis)}});
}

PingResponse::PingResponse(qint32 requestId, qint64 clientTimestampUtcMillis) : PingResponse()
{
    m_requestId = requestId;
    m_clientTimestampUtcMillis = clientTimestampUtcMillis;
    markNotNull();
}

QString PingResponse::toString() const
{
    return controlMessageText(*this, {{"m_requestId", QString::number(m_requestId)},
                                      {"m_clientTimestampUtcMillis", QString::number(m_clientTimestampUtcMillis)}});
}

ServerInitialInfoRequest::ServerInitialInfoRequest(qint32 requestId) : ServerInitialInfoRequest()
{
    m_requestId = requestId;
    markNotNull();
}

QString ServerInitialInfoRequest::toString() const
{
    return controlMessageText(*this, {{"m_requestId", QString::number(m_requestId)}});
}

ServerInitialInfoResponse::ServerInitialInfoResponse(qint32 requestId, qint64 processId,
                                                     const QString& workingDirectory, const QString& host,
                                                     quint16 port)
    : ServerInitialInfoResponse()
{
    m_requestId = requestId;
    m_processId = processId;
    m_workingDirectory = workingDirectory;
    m_host = host;
    m_port = port;
    markNotNull();
}

QString ServerInitialInfoResponse::toString() const
{
    // This class writes its own name into the builder rather than using type().name(), and prints
    // isNull() as a field even for a null message.
    ToStringBuilder builder(QStringLiteral("ServerInitialInfoResponse"));
    builder.add(QStringLiteral("isNull()"), isNull());
    builder.add(QStringLiteral("requestId()"), requestId());
    builder.add(QStringLiteral("m_processId"), m_processId);
    builder.add(QStringLiteral("m_workingDirectory"), m_workingDirectory);
    builder.add(QStringLiteral("m_host"), m_host);
    builder.add(QStringLiteral("m_port"), m_port);
    return builder.toString();
}

CreateOrUpdateAdminAccountCommand::CreateOrUpdateAdminAccountCommand(const QString& userName,
                                                                     const QString& passwordHash,
                                                                     qint64 lastModifiedUtcMillis)
    : CreateOrUpdateAdminAccountCommand()
{
    m_userName = userName;
    m_passwordHash = passwordHash;
    m_lastModifiedUtcMillis = lastModifiedUtcMillis;
    markNotNull();
}

QString CreateOrUpdateAdminAccountCommand::toString() const
{
    ToStringBuilder builder(QStringLiteral("CreateOrUpdateAdminAccountCommand"));
    builder.add(QStringLiteral("isNull()"), isNull());
    builder.add(QStringLiteral("m_userName"), m_userName);
    // Only the hash's length is printed, so the log never holds the credential; this matches what
    // kArgsHoldSecrets makes the codec do.
    builder.add(QStringLiteral("m_passwordHash.size()"), m_passwordHash.size());
    builder.add(QStringLiteral("m_lastModifiedUtcMillis"), m_lastModifiedUtcMillis);
    return builder.toString();
}

} // namespace talmex_server_control_protocol
