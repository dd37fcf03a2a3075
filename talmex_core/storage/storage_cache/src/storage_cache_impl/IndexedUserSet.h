#pragma once

#include "user/UserSet.h"

#include <QHash>
#include <QString>

#include <set>

namespace storage_cache_impl {

// Every user, sorted by id, with an exact index from user name to user id,
// one from mailbox (emailAddressKey of the first e-mail address) to the
// ids of its users, and the ids of the administrators. The name index holds one entry per user of the set; a
// user's mailbox key is made when the user is inserted with an address it
// did not hold before, never on a look-up.
class IndexedUserSet {
public:
    explicit IndexedUserSet(const UserSet& users);

    // Inserts or replaces by id; a rename drops the old name, a new address
    // the old mailbox.
    void insert(const User& user);
    void removeByUserId(qint64 userId);

    // The user with the name, or the null user.
    User getByUserName(const QString& userName) const;
    // The user of least id whose first address names the mailbox the given
    // address names, or the null user.
    User getByEmailAddress(const QString& emailAddress) const;
    // The administrators; costs their number, not that of all users.
    UserSet admins() const;
    const UserSet& userSet() const { return m_userSet; }

private:
    void removeMailboxOf(qint64 userId);

    UserSet m_userSet;
    QHash<QString, qint64> m_userNameToUserIdHash;
    // Users whose address names no mailbox (longer than one can be) are in
    // neither.
    QHash<QString, std::set<qint64>> m_mailboxToUserIds;
    QHash<qint64, QString> m_userIdToMailbox;
    std::set<qint64> m_adminUserIds;
};

} // namespace storage_cache_impl
