/*
 * A data access object for users, kept as rows of the USER table. UserRow converts each User to a
 * tuple of eight columns and back, in the column order of the CREATE statement, because every read
 * uses SELECT *. Lists come back sorted by ascending USER_ID and wrapped in a UserSet. A look-up
 * by email address reuses that full, ordered list rather than its own query. Ids come from the
 * shared id counter in DaoContext, not from SQLite.
 */
#include "storage_impl/UserDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "user/EmailAddressKey.h"
#include "user/UserSet.h"

namespace storage_impl {

namespace {

// The properties travel as a serialised byte array, and the status as its integer value.
struct UserRow {
    using Columns = std::tuple<qint64, QString, QString, int, bool, QByteArray, qint64, qint64>;

    static Columns toColumns(const User& user)
    {
        return {user.userId(),
                user.userName(),
                user.passwordHash(),
                int(user.status().value()),
                user.isAdmin(),
                user.properties().toByteArray(),
                user.createdUtcMillis(),
                user.lastModifiedUtcMillis()};
    }

    static User fromColumns(const Columns& c)
    {
        return User(std::get<0>(c), std::get<1>(c), std::get<2>(c), UserStatus::fromInt(std::get<3>(c)),
                    std::get<4>(c), UserProperties::fromByteArray(std::get<5>(c)), std::get<6>(c), std::get<7>(c));
    }
};

} // namespace

UserDaoImpl::UserDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, "
        "PASSWORD_HASH TEXT NOT NULL, ACCOUNT_STATUS INTEGER NOT NULL, IS_ADMIN INTEGER NOT NULL, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)"));
    // The indexes cover the two columns that the look-ups filter on: by name and by the admin
    // flag.
    m_context->createIndexes(QStringLiteral("USER"), {QStringLiteral("USER_NAME"), QStringLiteral("IS_ADMIN")});
}

qint64 UserDaoImpl::nextUserId()
{
    // Ids come from DaoContext's counter for the User type, so a caller takes an id here before it
    // builds the User it will insert.
    return m_context->nextId(EntityType::User);
}

void UserDaoImpl::insertOrReplaceUser(const User& user)
{
    // An upsert on the id, not INSERT OR REPLACE: a user name that another
    // row holds must fail on the UNIQUE constraint instead of making SQLite
    // delete that other user.
    m_context->writeRow(
        QStringLiteral("INSERT INTO USER (USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, PROPERTIES, "
                       "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT(USER_ID) DO UPDATE SET USER_NAME = excluded.USER_NAME, "
                       "PASSWORD_HASH = excluded.PASSWORD_HASH, ACCOUNT_STATUS = excluded.ACCOUNT_STATUS, "
                       "IS_ADMIN = excluded.IS_ADMIN, PROPERTIES = excluded.PROPERTIES, "
                       "CREATED_UTC_MILLIS = excluded.CREATED_UTC_MILLIS, "
                       "LAST_MODIFIED_UTC_MILLIS = excluded.LAST_MODIFIED_UTC_MILLIS"),
        UserRow::toColumns(user));
}

void UserDaoImpl::deleteUserByUserId(qint64 userId)
{
    m_context->write(QStringLiteral("DELETE FROM USER WHERE USER_ID = ?"), userId);
}

User UserDaoImpl::selectUserByUserId(qint64 userId)
{
    return m_context->selectEntity<UserRow>(QStringLiteral("SELECT * FROM USER WHERE USER_ID = ?"), userId);
}

User UserDaoImpl::selectUserByUserName(const QString& userName)
{
    return m_context->selectEntity<UserRow>(QStringLiteral("SELECT * FROM USER WHERE USER_NAME = ?"), userName);
}

User UserDaoImpl::selectUserByEmailAddress(const QString& emailAddress)
{
    // The table has no column of keys: each user's is made here, which the
    // cache above does once per user instead.
    const QString wanted = emailAddressKey(emailAddress);
    // A null key for the wanted address returns an empty User at once, with no table scan.
    if (wanted.isNull())
        return User();
    const UserSet users = selectAllUsers();
    for (const User& user : users.users()) {
        const QString key = emailAddressKey(user.properties().firstEmailAddress());
        // A user whose first address gives a null key never matches. The scan follows ascending
        // USER_ID, so if two users share a key, the lower id wins.
        if (!key.isNull() && key == wanted)
            return user;
    }
    return User();
}

UserSet UserDaoImpl::selectAllUsers()
{
    return UserSet(m_context->selectEntities<UserRow>(QStringLiteral("SELECT * FROM USER ORDER BY USER_ID ASC")));
}

UserSet UserDaoImpl::selectUsersByIsAdmin(bool isAdmin)
{
    // Any nonzero IS_ADMIN counts as an admin, so the two queries split the table between them
    // with no row left out.
    return UserSet(m_context->selectEntities<UserRow>(
        isAdmin ? QStringLiteral("SELECT * FROM USER WHERE IS_ADMIN != 0 ORDER BY USER_ID ASC")
                : QStringLiteral("SELECT * FROM USER WHERE IS_ADMIN = 0 ORDER BY USER_ID ASC")));
}

} // namespace storage_impl
