#pragma once

#include "user/UserSet.h"

#include <QHash>
#include <QString>

namespace storage_cache_impl {

// Every user, sorted by id, with an exact index from user name to user id.
// The index holds one entry per user of the set.
class IndexedUserSet {
public:
    explicit IndexedUserSet(const UserSet& users);

    // Inserts or replaces by id; a rename drops the old name.
    void insert(const User& user);
    void removeByUserId(qint64 userId);

    // The user with the name, or the null user.
    User getByUserName(const QString& userName) const;
    const UserSet& userSet() const { return m_userSet; }

private:
    UserSet m_userSet;
    QHash<QString, qint64> m_userNameToUserIdHash;
};

} // namespace storage_cache_impl
