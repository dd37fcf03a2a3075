/*
 * Declares the USER_PICTURE implementation of UserPictureDao. Every call goes through the
 * non-owned DaoContext. Change checks can use the count, the single timestamp or the multi-user
 * hash without reading image blobs.
 */
#pragma once

#include "storage_api/UserPictureDao.h"

namespace storage_impl {

class DaoContext;

// User pictures in the table USER_PICTURE.
class UserPictureDaoImpl : public UserPictureDao {
public:
    explicit UserPictureDaoImpl(DaoContext* context);

    void insertOrReplaceUserPicture(const UserPicture& userPicture) override;
    void deleteUserPictureByUserId(qint64 userId) override;
    UserPicture selectUserPictureByUserId(qint64 userId) override;
    QByteArray selectUserPictureLastModifiedByUserIds(const QList<qint64>& userIds) override;
    qint64 selectUserPictureLastModifiedByUserId(qint64 userId) override;
    qint64 selectUserPictureCount() override;

private:
    // Not owned; must outlive this object.
    DaoContext* m_context;
};

} // namespace storage_impl
