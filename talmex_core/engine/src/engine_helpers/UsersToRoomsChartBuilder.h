#pragma once

#include <QtGlobal>

class Engine;
class UserSet;
class UsersToRoomsChart;

// The chart of one user: the users that user may know of and the rooms the
// user belongs to, each with its last-modified time, and every membership of
// those rooms. Made for one request on the main thread; the chart is a value
// that may then go to another thread.
class UsersToRoomsChartBuilder {
public:
    UsersToRoomsChartBuilder(qint64 userId, Engine* engine) : m_userId(userId), m_engine(engine) {}

    UsersToRoomsChart build();

private:
    // Every user for an administrator; otherwise the members of the user's
    // rooms and the authors of their messages (former members included).
    // Always the user, when stored.
    UserSet visibleUsers();

    qint64 m_userId;
    Engine* m_engine;
};
