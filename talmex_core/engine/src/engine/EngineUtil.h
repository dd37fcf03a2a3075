#pragma once

#include <QString>

// The not-found and already-exists texts shared by the engines, the
// permission watchers and the request handlers.
namespace EngineUtil {

QString attachmentNotFoundText(qint64 attachmentId);
QString roomNotFoundText(qint64 roomId);
QString textMessageAlreadyExistsText(qint64 textMessageId);
QString textMessageNotFoundText(qint64 textMessageId);
QString topLevelTextMessageExpectedText(qint64 textMessageId);
QString userNotFoundText(qint64 userId);
QString userToRoomRelationNotFoundText(qint64 userId, qint64 roomId);

// Whether the application object is a QGuiApplication (never, in the server).
bool isGuiApplication();
bool isNotGuiApplication();

} // namespace EngineUtil
