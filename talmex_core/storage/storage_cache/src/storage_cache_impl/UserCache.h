#pragma once

#include "storage_api/UserDao.h"

#include <memory>

class QString;

namespace storage_cache_impl {

class IndexedUserSet;

// Holds the whole USER table once first needed and answers every read from
// it; writes reach the database first and memory only after they succeeded.
class UserCache : public UserDao {
public:
    explicit UserCache(UserDao* dao);
    ~UserCache() override;

    qint64 nextUserId() override;
    void insertOrReplaceUser(const User& user) override;
    void deleteUserByUserId(qint64 userId) override;
    User selectUserByUserId(qint64 userId) override;
    User selectUserByUserName(const QString& userName) override;
    User selectUserByEmailAddress(const QString& emailAddress) override;
    UserSet selectAllUsers() override;
    UserSet selectUsersByIsAdmin(bool isAdmin) override;

    void clear();
    QString toString() const;

private:
    IndexedUserSet& users();

    UserDao* m_dao;
    std::unique_ptr<IndexedUserSet> m_userSetPtr;
};

} // namespace storage_cache_impl
