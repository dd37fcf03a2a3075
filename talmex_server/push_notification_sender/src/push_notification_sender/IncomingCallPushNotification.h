#pragma once

#include "session/ClientType.h"

#include <QByteArray>
#include <QString>

// A push that wakes the callee's session for an incoming call. m_deviceToken
// is the session's incoming-call push token (the VoIP token on iOS).
struct IncomingCallPushNotification {
    ClientType m_clientType;
    QByteArray m_callId; // 16 bytes, sent as a UUID text
    QByteArray m_serverId;
    QString m_deviceToken;
    QString m_callerUserName;
    qint64 m_callerUserId = 0;
    qint64 m_calleeUserId = 0;
    qint64 m_roomId = 0;
    bool m_isClientSignedByProductionCertificate = false;
    QByteArray m_encryptionKey;

    QString toString() const;

    template<typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field("m_clientType", self.m_clientType);
        visitor.field("m_callId", self.m_callId);
        visitor.field("m_serverId", self.m_serverId);
        visitor.secret("m_deviceToken", self.m_deviceToken);
        visitor.field("m_callerUserName", self.m_callerUserName);
        visitor.field("m_callerUserId", self.m_callerUserId);
        visitor.field("m_calleeUserId", self.m_calleeUserId);
        visitor.field("m_roomId", self.m_roomId);
        visitor.field("m_isClientSignedByProductionCertificate", self.m_isClientSignedByProductionCertificate);
        visitor.secret("m_encryptionKey", self.m_encryptionKey);
    }
};
