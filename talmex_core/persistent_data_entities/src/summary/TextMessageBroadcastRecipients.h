#pragma once

#include <QByteArray>
#include "sets/EqualLists.h"

#include <QList>
#include <QString>

// The users and rooms that an administrator's broadcast text message goes to.
class TextMessageBroadcastRecipients {
public:
    TextMessageBroadcastRecipients() = default;
    TextMessageBroadcastRecipients(const QList<qint64>& userIdsToSendTo, bool isSendToAllUsers,
                                   const QList<qint64>& roomIdsToSendTo, bool isSendToAllRooms);

    bool isNull() const { return m_isNull; }
    const QList<qint64>& userIdsToSendTo() const { return m_userIdsToSendTo; }
    bool isSendToAllUsers() const { return m_isSendToAllUsers; }
    const QList<qint64>& roomIdsToSendTo() const { return m_roomIdsToSendTo; }
    bool isSendToAllRooms() const { return m_isSendToAllRooms; }

    // Empty for the null value.
    QByteArray toByteArray() const;
    static TextMessageBroadcastRecipients fromByteArray(const QByteArray& bytes);
    QString toString() const;

    friend bool operator==(const TextMessageBroadcastRecipients& a, const TextMessageBroadcastRecipients& b)
    {
        return a.m_isNull == b.m_isNull && equalLists(a.m_userIdsToSendTo, b.m_userIdsToSendTo)
            && a.m_isSendToAllUsers == b.m_isSendToAllUsers && equalLists(a.m_roomIdsToSendTo, b.m_roomIdsToSendTo)
            && a.m_isSendToAllRooms == b.m_isSendToAllRooms;
    }

private:
    bool m_isNull = true;
    QList<qint64> m_userIdsToSendTo;
    bool m_isSendToAllUsers = false;
    QList<qint64> m_roomIdsToSendTo;
    bool m_isSendToAllRooms = false;
};
