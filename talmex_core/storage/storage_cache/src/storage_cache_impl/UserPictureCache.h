#pragma once

#include "storage_api/UserPictureDao.h"

#include <QString>

namespace storage_cache_impl {

// Keeps nothing: pictures are large and read rarely, so every call reaches
// the database.
class UserPictureCache : public UserPictureDao {
public:
    explicit UserPictureCache(UserPictureDao* dao);

    void insertOrReplaceUserPicture(const UserPicture& userPicture) override;
    void deleteUserPictureByUserId(qint64 userId) override;
    UserPicture selectUserPictureByUserId(qint64 userId) override;
    QByteArray selectUserPictureLastModifiedByUserIds(const QList<qint64>& userIds) override;
    qint64 selectUserPictureLastModifiedByUserId(qint64 userId) override;
    qint64 selectUserPictureCount() override;

    QString toString() const;

private:
    UserPictureDao* m_dao;
};

} // namespace storage_cache_impl
