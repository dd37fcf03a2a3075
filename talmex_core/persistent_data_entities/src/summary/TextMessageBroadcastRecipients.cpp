#include "summary/TextMessageBroadcastRecipients.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

TextMessageBroadcastRecipients::TextMessageBroadcastRecipients(const QList<qint64>& userIdsToSendTo,
                                                               bool isSendToAllUsers,
                                                               const QList<qint64>& roomIdsToSendTo,
                                                               bool isSendToAllRooms)
    : m_isNull(false),
      m_userIdsToSendTo(userIdsToSendTo),
      m_isSendToAllUsers(isSendToAllUsers),
      m_roomIdsToSendTo(roomIdsToSendTo),
      m_isSendToAllRooms(isSendToAllRooms)
{
}

QByteArray TextMessageBroadcastRecipients::toByteArray() const
{
    if (m_isNull)
        return {};
    ArgList args;
    args.append(m_userIdsToSendTo);
    args.append(m_isSendToAllUsers);
    args.append(m_roomIdsToSendTo);
    args.append(m_isSendToAllRooms);
    return args.toByteArray();
}

TextMessageBroadcastRecipients TextMessageBroadcastRecipients::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return TextMessageBroadcastRecipients();
    ArgReader reader(bytes);
    const QList<qint64> userIdsToSendTo = reader.readInt64List();
    const bool isSendToAllUsers = reader.readBool();
    const QList<qint64> roomIdsToSendTo = reader.readInt64List();
    const bool isSendToAllRooms = reader.readBool();
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return TextMessageBroadcastRecipients();
    }
    return TextMessageBroadcastRecipients(userIdsToSendTo, isSendToAllUsers, roomIdsToSendTo, isSendToAllRooms);
}

QString TextMessageBroadcastRecipients::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("TextMessageBroadcastRecipients::toString")));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_userIdsToSendTo"), m_userIdsToSendTo);
    builder.add(QStringLiteral("m_isSendToAllUsers"), m_isSendToAllUsers);
    builder.add(QStringLiteral("m_roomIdsToSendTo"), m_roomIdsToSendTo);
    builder.add(QStringLiteral("m_isSendToAllRooms"), m_isSendToAllRooms);
    return builder.toString();
}
