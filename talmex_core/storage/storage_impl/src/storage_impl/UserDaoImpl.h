/*
 * Declares the USER-table implementation of UserDao. Each method works through the DaoContext
 * passed to the constructor, which must stay alive as long as this object does.
 */
#pragma once

#include "storage_api/UserDao.h"

namespace storage_impl {

class DaoContext;

// Users in the table USER.
class UserDaoImpl : public UserDao {
public:
    explicit UserDaoImpl(DaoContext* context);

    qint64 nextUserId() override;
    void insertOrReplaceUser(const User& user) override;
    void deleteUserByUserId(qint64 userId) override;
    User selectUserByUserId(qint64 userId) override;
    User selectUserByUserName(const QString& userName) override;
    User selectUserByEmailAddress(const QString& emailAddress) override;
    UserSet selectAllUsers() override;
    UserSet selectUsersByIsAdmin(bool isAdmin) override;

private:
    // Not owned here. The same context is shared with the other DAOs.
    DaoContext* m_context;
};

} // namespace storage_impl
