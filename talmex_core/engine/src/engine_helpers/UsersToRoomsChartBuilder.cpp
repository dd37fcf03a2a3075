/*
 * Builds a user's chart from three reads: the user's rooms, the users visible to that user, and
 * all memberships of those rooms; users and rooms are reduced to id-to-last-modified maps before
 * the chart is made.
 */
#include "engine_helpers/UsersToRoomsChartBuilder.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_impl/EngineLog.h"
#include "pages/UsersToRoomsChart.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelationSet.h"
#include "user/UserSet.h"

UsersToRoomsChart UsersToRoomsChartBuilder::build()
{
    const RoomSet rooms = m_engine->roomEngine()->getRoomsByUserId(m_userId);
    EntityIdToLastModifiedMap userIdToLastModified;
    const UserSet users = visibleUsers();
    for (const User& user : users.users())
        userIdToLastModified.insert(user.userId(), user.lastModifiedUtcMillis());
    EntityIdToLastModifiedMap roomIdToLastModified;
    for (const Room& room : rooms.rooms())
        roomIdToLastModified.insert(room.roomId(), room.lastModifiedUtcMillis());
    // Memberships are read only for the rooms found above, including those of the other members.
    const UserToRoomRelationSet relations =
        m_engine->userToRoomRelationEngine()->getUserToRoomRelationsByRoomIds(rooms.roomIds().values());
    return UsersToRoomsChart(m_userId, userIdToLastModified, roomIdToLastModified, relations);
}

UserSet UsersToRoomsChartBuilder::visibleUsers()
{
    UserEngine* userEngine = m_engine->userEngine();
    UserSet users;
    if (userEngine->getUserByUserId(m_userId).isAdmin()) {
        users = userEngine->getAllUsers();
    } else {
        const QList<qint64> roomIds = m_engine->userToRoomRelationEngine()->getRoomIdsByUserId(m_userId);
        QList<qint64> userIds;
        for (qint64 roomId : roomIds)
            userIds += m_engine->userToRoomRelationEngine()->getUserIdsByRoomId(roomId);
        for (qint64 roomId : roomIds)
            userIds += m_engine->textMessageEngine()->getAuthorUserIdsByRoomId(roomId);
        // Members and authors repeat across rooms; FlatSet drops the duplicates so
        // getUsersByUserIds gets each id once, in one batch read.
        users = userEngine->getUsersByUserIds(FlatSet<qint64>(userIds).values());
    }
    // Read again and inserted so the chart contains the user even with no rooms or messages; a
    // user missing from storage is only logged and left out.
    const User user = userEngine->getUserByUserId(m_userId);
    if (user.isNull())
        engine_impl::log::warning() << EngineUtil::userNotFoundText(m_userId);
    else
        users.insert(user);
    return users;
}
