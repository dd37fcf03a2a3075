#pragma once

#include <QtGlobal>

class QString;
class User;
class UserSet;

// Users. Every database failure throws DataLayerException.
class UserDao {
public:
    virtual ~UserDao() = default;

    // A fresh id from the id counter.
    virtual qint64 nextUserId() = 0;
    // Creates the user or rewrites every column of the stored one; a user
    // name that another user holds fails.
    virtual void insertOrReplaceUser(const User& user) = 0;
    virtual void deleteUserByUserId(qint64 userId) = 0;
    virtual User selectUserByUserId(qint64 userId) = 0;
    virtual User selectUserByUserName(const QString& userName) = 0;
    // The user of least id whose first e-mail address names the mailbox the
    // given address names (emailAddressKey), or the null user; an address
    // that names none (longer than a mailbox can be) finds nobody.
    virtual User selectUserByEmailAddress(const QString& emailAddress) = 0;
    virtual UserSet selectAllUsers() = 0;
    virtual UserSet selectUsersByIsAdmin(bool isAdmin) = 0;
};
