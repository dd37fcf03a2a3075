#pragma once

#include <QList>
#include <QObject>

class QByteArray;
class UserPicture;
class UserPictureProperties;

// The one picture a user may have, and its 64 by 64 JPEG thumbnail.
class UserPictureEngine : public QObject {
public:
    explicit UserPictureEngine(QObject* parent) : QObject(parent) {}

    // Stores the record as it is, times included.
    virtual void setUserPicture(const UserPicture& userPicture) = 0;
    // Keeps the stored picture's creation time; modified now.
    virtual void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties) = 0;
    virtual void deleteUserPicture(qint64 userId) = 0;
    virtual UserPicture getUserPictureByUserId(qint64 userId) = 0;
    // Empty when the user has no picture that decodes.
    virtual QByteArray getUserThumbnail(qint64 userId) = 0;
    virtual QByteArray getUserPictureLastModifiedByUserIds(const QList<qint64>& userIds) = 0;
    virtual qint64 getUserPictureLastModifiedByUserId(qint64 userId) = 0;
    virtual qint64 getUserPictureCount() = 0;
};
