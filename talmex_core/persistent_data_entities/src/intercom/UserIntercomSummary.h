/*
 * Value type grouping one user's four intercom peer sets, split by audio versus camera and by
 * receiving versus streaming; it is read through const getters and compared field by field.
 */
#pragma once

#include "intercom/IntercomPeers.h"

#include <QString>

// Whom one user's intercom exchanges audio and camera pictures with.
class UserIntercomSummary {
public:
    // Null, user id 0 and four default, empty peer sets.
    UserIntercomSummary() = default;
    UserIntercomSummary(qint64 userId, const IntercomPeers& peersToReceiveAudioFrom,
                        const IntercomPeers& peersToStreamAudioTo, const IntercomPeers& peersToReceiveCameraFrom,
                        const IntercomPeers& peersToStreamCameraTo);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    const IntercomPeers& peersToReceiveAudioFrom() const { return m_peersToReceiveAudioFrom; }
    const IntercomPeers& peersToStreamAudioTo() const { return m_peersToStreamAudioTo; }
    const IntercomPeers& peersToReceiveCameraFrom() const { return m_peersToReceiveCameraFrom; }
    const IntercomPeers& peersToStreamCameraTo() const { return m_peersToStreamCameraTo; }

    QString toString() const;

    friend bool operator==(const UserIntercomSummary& a, const UserIntercomSummary& b)
    {
        // m_isNull takes part, so a default summary never equals one built by the full
        // constructor, even with id 0 and empty peers.
        return a.m_isNull == b.m_isNull && a.m_userId == b.m_userId
            && a.m_peersToReceiveAudioFrom == b.m_peersToReceiveAudioFrom
            && a.m_peersToStreamAudioTo == b.m_peersToStreamAudioTo
            && a.m_peersToReceiveCameraFrom == b.m_peersToReceiveCameraFrom
            && a.m_peersToStreamCameraTo == b.m_peersToStreamCameraTo;
    }

private:
    // True by default; the full constructor clears it.
    bool m_isNull = true;
    qint64 m_userId = 0;
    IntercomPeers m_peersToReceiveAudioFrom;
    IntercomPeers m_peersToStreamAudioTo;
    IntercomPeers m_peersToReceiveCameraFrom;
    IntercomPeers m_peersToStreamCameraTo;
};
