#pragma once

#include <QList>
#include <QObject>

#include <optional>

class QByteArray;
class UserPicture;
class UserPictureProperties;

// The one picture a user may have, and its 64 by 64 JPEG thumbnail (see
// UserThumbnail.h), kept in memory once made.
class UserPictureEngine : public QObject {
public:
    explicit UserPictureEngine(QObject* parent) : QObject(parent) {}

    // Stores the record as it is, times included.
    virtual void setUserPicture(const UserPicture& userPicture) = 0;
    // Keeps the stored picture's creation time; modified now.
    virtual void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties) = 0;
    // The same, with the thumbnail made from the same picture, which is kept
    // with it, so that asking for it decodes nothing.
    virtual void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties,
                                const QByteArray& thumbnail) = 0;
    virtual void deleteUserPicture(qint64 userId) = 0;
    virtual UserPicture getUserPictureByUserId(qint64 userId) = 0;
    // Empty when the user has no picture that decodes. One that is not kept
    // yet is made on the calling thread: the request handlers use
    // findUserThumbnail and make the missing ones on the pictures' pool.
    virtual QByteArray getUserThumbnail(qint64 userId) = 0;
    // The user's thumbnail when it is known without decoding (empty for a
    // user without picture); none when its picture has to be decoded first.
    virtual std::optional<QByteArray> findUserThumbnail(qint64 userId) = 0;
    // Keeps a thumbnail made elsewhere from the user's picture as it was last
    // modified at pictureLastModified, unless it has changed since (which
    // needs no reading of the picture's bytes).
    virtual void keepUserThumbnail(qint64 userId, qint64 pictureLastModified, const QByteArray& thumbnail) = 0;
    virtual QByteArray getUserPictureLastModifiedByUserIds(const QList<qint64>& userIds) = 0;
    virtual qint64 getUserPictureLastModifiedByUserId(qint64 userId) = 0;
    virtual qint64 getUserPictureCount() = 0;
};
