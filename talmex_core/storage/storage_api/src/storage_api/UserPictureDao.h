#pragma once

#include <QList>

class QByteArray;
class UserPicture;

// User pictures, one per user at most.
class UserPictureDao {
public:
    virtual ~UserPictureDao() = default;

    virtual void insertOrReplaceUserPicture(const UserPicture& userPicture) = 0;
    virtual void deleteUserPictureByUserId(qint64 userId) = 0;
    virtual UserPicture selectUserPictureByUserId(qint64 userId) = 0;
    // SHA-1 over (user id, last modified) of those users' pictures in user id
    // order, each as 8 little-endian bytes.
    virtual QByteArray selectUserPictureLastModifiedByUserIds(const QList<qint64>& userIds) = 0;
    // -1 when the user has no picture.
    virtual qint64 selectUserPictureLastModifiedByUserId(qint64 userId) = 0;
    virtual qint64 selectUserPictureCount() = 0;
};
