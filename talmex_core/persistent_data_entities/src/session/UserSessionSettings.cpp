/*
 * Serialises a session's three echo flags through ArgList in a fixed order and reads them back. A
 * null value is returned when parsing or reading fails, and the video flag is allowed to be
 * missing.
 */
#include "session/UserSessionSettings.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

UserSessionSettings::UserSessionSettings(bool isVoiceEchoEnabled, bool isScreenSharingEchoEnabled,
                                         bool isVideoEchoEnabled)
    : m_isNull(false),
      m_isVoiceEchoEnabled(isVoiceEchoEnabled),
      m_isScreenSharingEchoEnabled(isScreenSharingEchoEnabled),
      m_isVideoEchoEnabled(isVideoEchoEnabled)
{
}

QByteArray UserSessionSettings::toByteArray() const
{
    // The append order is the wire order, so it must match the reads in fromByteArray. Reordering
    // either side swaps the flags.
    ArgList args;
    args.append(m_isVoiceEchoEnabled);
    args.append(m_isScreenSharingEchoEnabled);
    args.append(m_isVideoEchoEnabled);
    return args.toByteArray();
}

UserSessionSettings UserSessionSettings::fromByteArray(const QByteArray& bytes)
{
    ArgList args;
    // Bytes that are not an ArgList at all give the null value, with a log line.
    if (!ArgList::fromByteArray(bytes, &args)) {
        qCritical() << "Cannot create ArgList from QByteArray";
        return UserSessionSettings();
    }
    ArgReader reader(&args);
    const bool isVoiceEchoEnabled = reader.readBool();
    const bool isScreenSharingEchoEnabled = reader.readBool();
    // hasNext lets a two-bool encoding that has no video flag decode, with video set to false.
    const bool isVideoEchoEnabled = reader.hasNext() ? reader.readBool() : false;
    // Errors are checked once, after all reads. A failed read of either of the first two flags
    // lands here and gives the null value.
    if (reader.hasError()) {
        qCritical() << "Wrong args:" << args.toString();
        return UserSessionSettings();
    }
    // Only a fully read list reaches the constructor, so only then is the result non-null.
    return UserSessionSettings(isVoiceEchoEnabled, isScreenSharingEchoEnabled, isVideoEchoEnabled);
}

QString UserSessionSettings::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("UserSessionSettings::toString")));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_isVoiceEchoEnabled"), m_isVoiceEchoEnabled);
    builder.add(QStringLiteral("m_isScreenSharingEchoEnabled"), m_isScreenSharingEchoEnabled);
    builder.add(QStringLiteral("m_isVideoEchoEnabled"), m_isVideoEchoEnabled);
    return builder.toString();
}
