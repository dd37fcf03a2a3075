// Writes through the storage pass after pass until it is killed: each pass
// stores N users named "p<pass>_<i>" and created at time <pass>. Once a later pass sees, through a
// separate connection, that a pass's rows are all committed, it prints
// "committed <pass>" on stdout.
//
// Usage: storage_crash_writer <database file> <rows per pass>

#include "storage_api/UserDao.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

namespace {

qint64 committedRowCount(sqlite3* probe, int pass)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(probe, "SELECT COUNT(*) FROM USER WHERE CREATED_UTC_MILLIS = ?", -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, pass);
    qint64 count = -1;
    if (sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int rowsPerPass = atoi(argv[2]);
    storage_impl::StorageImpl storage(path);
    sqlite3* probe = nullptr;
    sqlite3_open_v2(argv[1], &probe, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(probe, 60000);

    int pass = 0;
    QTimer passTimer;
    passTimer.setInterval(0);
    QObject::connect(&passTimer, &QTimer::timeout, [&] {
        // The previous pass's commit timer ran before this pass.
        if (pass > 0 && committedRowCount(probe, pass) == rowsPerPass) {
            std::printf("committed %d\n", pass);
            std::fflush(stdout);
        }
        ++pass;
        UserDao* users = storage.userDao();
        for (int i = 0; i < rowsPerPass; ++i) {
            const qint64 id = users->nextUserId();
            users->insertOrReplaceUser(User(id, QStringLiteral("p%1_%2").arg(pass).arg(i), QStringLiteral("h"),
                                            UserStatus::Active, false, UserProperties(), pass, pass));
        }
    });
    passTimer.start();
    return app.exec();
}
