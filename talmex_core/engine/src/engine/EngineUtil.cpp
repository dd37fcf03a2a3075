/*
 * Builds the texts the engines use for missing or conflicting entities, each ending with the
 * decimal id and a period, and tells whether the running application object is a GUI one.
 */
#include "engine/EngineUtil.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

// For example, a prefix of "Room not found by roomId=" with id 7 gives "Room not found by
// roomId=7."
QString idText(const char* prefix, qint64 id)
{
    return QLatin1String(prefix) + QString::number(id) + QLatin1Char('.');
}

} // namespace

namespace EngineUtil {

QString attachmentNotFoundText(qint64 attachmentId)
{
    return idText("Attachment not found by attachmentId=", attachmentId);
}

QString roomNotFoundText(qint64 roomId)
{
    return idText("Room not found by roomId=", roomId);
}

QString textMessageAlreadyExistsText(qint64 textMessageId)
{
    return idText("TextMessage already exists with textMessageId=", textMessageId);
}

QString textMessageNotFoundText(qint64 textMessageId)
{
    return idText("TextMessage not found by textMessageId=", textMessageId);
}

QString topLevelTextMessageExpectedText(qint64 textMessageId)
{
    return idText("Top level TextMessage expected by textMessageId=", textMessageId);
}

QString userNotFoundText(qint64 userId)
{
    return idText("User not found by userId=", userId);
}

// Two ids need their own concatenation, since idText takes only one.
QString userToRoomRelationNotFoundText(qint64 userId, qint64 roomId)
{
    return QStringLiteral("UserToRoomRelation not found by userId=") + QString::number(userId)
        + QStringLiteral(" and roomId=") + QString::number(roomId) + QLatin1Char('.');
}

bool isGuiApplication()
{
    // qobject_cast yields null when no application object exists or it is only a QCoreApplication,
    // so both count as non-GUI.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool isNotGuiApplication()
{
    return !isGuiApplication();
}

} // namespace EngineUtil
