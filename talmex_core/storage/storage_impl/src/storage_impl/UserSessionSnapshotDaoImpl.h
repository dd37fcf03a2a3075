#pragma once

#include "storage_api/UserSessionSnapshotDao.h"

namespace storage_impl {

class DaoContext;

// Session snapshots in the table USER_SESSION_SNAPSHOT, keyed by the session id in lower-case hexadecimal, stored as a BLOB.
class UserSessionSnapshotDaoImpl : public UserSessionSnapshotDao {
public:
    explicit UserSessionSnapshotDaoImpl(DaoContext* context);

    QList<UserSessionSnapshot> selectAllUserSessionSnapshots() override;
    void insertUserSessionSnapshot(const UserSessionSnapshot& snapshot) override;
    void deleteUserSessionSnapshotByUserSessionId(const QByteArray& userSessionId) override;
    void deleteAllUserSessionSnapshots() override;

private:
    DaoContext* m_context;
};

} // namespace storage_impl
