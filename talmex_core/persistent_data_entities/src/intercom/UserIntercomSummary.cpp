/*
 * Constructs a user's intercom summary from a user id and four peer sets, and prints it as debug
 * text. Each peer set is stringified by its own toString and nested as one field.
 */
#include "intercom/UserIntercomSummary.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

// Copies the four peer sets and clears m_isNull; a summary with user id 0 and empty peer sets made
// here is still non-null.
UserIntercomSummary::UserIntercomSummary(qint64 userId, const IntercomPeers& peersToReceiveAudioFrom,
                                         const IntercomPeers& peersToStreamAudioTo,
                                         const IntercomPeers& peersToReceiveCameraFrom,
                                         const IntercomPeers& peersToStreamCameraTo)
    : m_isNull(false),
      m_userId(userId),
      m_peersToReceiveAudioFrom(peersToReceiveAudioFrom),
      m_peersToStreamAudioTo(peersToStreamAudioTo),
      m_peersToReceiveCameraFrom(peersToReceiveCameraFrom),
      m_peersToStreamCameraTo(peersToStreamCameraTo)
{
}

QString UserIntercomSummary::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("UserIntercomSummary::toString")));
    // The null flag is printed first, matching the order in which the equality operator compares.
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_userId"), m_userId);
    builder.add(QStringLiteral("m_peersToReceiveAudioFrom"), m_peersToReceiveAudioFrom.toString());
    builder.add(QStringLiteral("m_peersToStreamAudioTo"), m_peersToStreamAudioTo.toString());
    builder.add(QStringLiteral("m_peersToReceiveCameraFrom"), m_peersToReceiveCameraFrom.toString());
    builder.add(QStringLiteral("m_peersToStreamCameraTo"), m_peersToStreamCameraTo.toString());
    return builder.toString();
}
