/*
 * Plain data record for a nudge push aimed at one session. visitMembers hands each member to a
 * visitor in a fixed order, passing the device token and the encryption key to secret() instead of
 * field(). A printing visitor can then log those two by length only; every other member goes
 * through field().
 */
#pragma once

#include "session/ClientType.h"

#include <QByteArray>
#include <QString>

// A push that draws the attention of one target session to a room, on behalf
// of the nudging user (m_userId).
struct NudgePushNotification {
    ClientType m_clientType;
    QString m_title;
    QString m_body;
    QString m_deviceToken;
    QByteArray m_serverId;
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
    bool m_isClientSignedByProductionCertificate = false;
    QByteArray m_encryptionKey;

    QString toString() const;

    template<typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field("m_clientType", self.m_clientType);
        visitor.field("m_title", self.m_title);
        visitor.field("m_body", self.m_body);
        visitor.secret("m_deviceToken", self.m_deviceToken);
        visitor.field("m_serverId", self.m_serverId);
        visitor.field("m_userId", self.m_userId);
        visitor.field("m_roomId", self.m_roomId);
        visitor.field("m_isClientSignedByProductionCertificate", self.m_isClientSignedByProductionCertificate);
        visitor.secret("m_encryptionKey", self.m_encryptionKey);
    }
};
