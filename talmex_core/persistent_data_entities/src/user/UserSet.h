#pragma once

#include "sets/FlatSet.h"
#include "user/User.h"

#include <QList>

// Users in ascending order of user id, one per id. Copies share the list.
class UserSet {
public:
    UserSet() = default;
    // Sorts by user id; of repeated ids one user remains.
    explicit UserSet(const QList<User>& users);

    // A copy of the user, or the null user.
    User getByUserId(qint64 userId) const;
    // Replaces a user with the same id.
    void insert(const User& user);
    void removeByUserId(qint64 userId);

    FlatSet<qint64> userIds() const;
    UserSet filterByIsAdmin(bool isAdmin) const;
    UserSet filterByUserIds(const QList<qint64>& userIds) const;
    // Users whose user name, else display name, contains the text (letter
    // case ignored), earliest match first, at most maxCount of them. The
    // result keeps that order and is meant for iteration only. Costs the
    // length of the names looked through plus that of the text, whatever
    // both hold.
    UserSet search(const QString& text, int maxCount) const;

    void clearPasswordHashes();
    // Empties the names, date of birth, job and contact details of every user
    // not in userIds; rights and flags stay.
    void hidePersonalDetailsExcept(const QList<qint64>& userIds);

    const QList<User>& users() const { return m_users; }
    qsizetype size() const { return m_users.size(); }
    bool isEmpty() const { return m_users.isEmpty(); }

    // The user ids only.
    QString toString() const;

private:
    QList<User> m_users;
};
