#include "engine_helpers/RoomsDisplayNamesWatcher.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/RoomUpdatedEngineEvent.h"
#include "engine_events/UserToRoomRelationCreatedEngineEvent.h"
#include "engine_events/UserToRoomRelationDeletedEngineEvent.h"
#include "engine_events/UserUpdatedEngineEvent.h"
#include "engine_impl/EngineLog.h"
#include "room/Room.h"
#include "user/UserSet.h"

#include <QList>
#include <QSet>
#include <algorithm>
#include <iterator>

namespace {

const QString kRoomsDisplayNamesWatcherObjectName = QStringLiteral("RoomsDisplayNamesWatcher::instance");

// A name made of the members' display names (each up to 64 KiB, thousands of
// members) holds no more than a room's own name may.
constexpr qsizetype kMaxDerivedNameLength = 1024;

// The text cut to at most the length, never between the halves of a
// surrogate pair.
QString cutTo(QString text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    text.truncate(text.at(length).isLowSurrogate() ? length - 1 : length);
    return text;
}

} // namespace

RoomsDisplayNamesWatcher::RoomsDisplayNamesWatcher(Engine* engine) : QObject(engine), m_engine(engine) {}

RoomsDisplayNamesWatcher* RoomsDisplayNamesWatcher::instance(Engine* engine)
{
    auto* watcher =
        engine->findChild<RoomsDisplayNamesWatcher*>(kRoomsDisplayNamesWatcherObjectName, Qt::FindDirectChildrenOnly);
    if (watcher)
        return watcher;
    watcher = new RoomsDisplayNamesWatcher(engine);
    connect(engine, &Engine::engineEvent, watcher, &RoomsDisplayNamesWatcher::onEngineEvent);
    watcher->setObjectName(kRoomsDisplayNamesWatcherObjectName);
    return watcher;
}

QString RoomsDisplayNamesWatcher::roomDisplayName(qint64 roomId, qint64 myUserId)
{
    QHash<qint64, QString>& names = m_roomDisplayNames[roomId];
    const auto it = names.constFind(myUserId);
    if (it != names.cend())
        return *it;
    const QString name = computeRoomDisplayName(roomId, myUserId);
    names.insert(myUserId, name);
    return name;
}

void RoomsDisplayNamesWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    switch (engineEvent.type().value()) {
    case EngineEvent::Type::UserUpdated: {
        const qint64 userId = static_cast<const UserUpdatedEngineEvent&>(engineEvent).user().userId();
        for (qint64 roomId : m_engine->userToRoomRelationEngine()->getRoomIdsByUserId(userId))
            updateRoomDisplayName(roomId);
        break;
    }
    case EngineEvent::Type::RoomUpdated:
        updateRoomDisplayName(static_cast<const RoomUpdatedEngineEvent&>(engineEvent).roomId());
        break;
    case EngineEvent::Type::RoomDeleted:
        m_roomDisplayNames.remove(static_cast<const RoomDeletedEngineEvent&>(engineEvent).roomId());
        break;
    // A member joining or leaving changes the name of a room without one.
    case EngineEvent::Type::UserToRoomRelationCreated:
        updateRoomDisplayName(static_cast<const UserToRoomRelationCreatedEngineEvent&>(engineEvent).roomId());
        break;
    case EngineEvent::Type::UserToRoomRelationDeleted:
        updateRoomDisplayName(static_cast<const UserToRoomRelationDeletedEngineEvent&>(engineEvent).roomId());
        break;
    default:
        break;
    }
}

void RoomsDisplayNamesWatcher::updateRoomDisplayName(qint64 roomId)
{
    const auto roomIt = m_roomDisplayNames.find(roomId);
    if (roomIt == m_roomDisplayNames.end())
        return;
    QHash<qint64, QString>& names = *roomIt;
    const QList<qint64> memberIds = m_engine->userToRoomRelationEngine()->getUserIdsByRoomId(roomId);
    // A former member's name would no longer follow the room: it is
    // computed afresh if that viewer asks again.
    const QSet<qint64> members(memberIds.cbegin(), memberIds.cend());
    for (auto it = names.begin(); it != names.end();)
        it = members.contains(it.key()) ? std::next(it) : names.erase(it);

    // A public room shows every viewer the same name (only a private room
    // leaves the viewer out): computed once rather than once per member, as
    // each computation reads all members and a large room cost the square.
    const bool isSameForEveryViewer = m_engine->roomEngine()->getRoomByRoomId(roomId).roomType() == RoomType::Public;
    QString nameForEveryViewer;
    QList<qint64> changedViewerIds;
    for (qint64 memberId : memberIds) {
        const auto it = names.find(memberId);
        if (it == names.end())
            continue;
        if (isSameForEveryViewer && nameForEveryViewer.isNull())
            nameForEveryViewer = computeRoomDisplayName(roomId, memberId);
        const QString name = isSameForEveryViewer ? nameForEveryViewer : computeRoomDisplayName(roomId, memberId);
        if (name == *it)
            continue;
        *it = name;
        changedViewerIds.append(memberId);
    }
    std::reverse(changedViewerIds.begin(), changedViewerIds.end());
    for (qint64 viewerId : changedViewerIds)
        Q_EMIT roomDisplayNameChanged(roomId, viewerId);
}

QString RoomsDisplayNamesWatcher::computeRoomDisplayName(qint64 roomId, qint64 myUserId) const
{
    const Room room = m_engine->roomEngine()->getRoomByRoomId(roomId);
    if (room.isNull()) {
        engine_impl::log::warning() << EngineUtil::roomNotFoundText(roomId);
        return QString::number(roomId);
    }
    if (room.roomType() == RoomType::Public && !room.roomName().isEmpty())
        return room.roomName();
    QString text;
    const UserSet members = m_engine->userEngine()->getUsersByRoomId(room.roomId());
    for (const User& member : members.users()) {
        if (text.size() > kMaxDerivedNameLength)
            break;
        if (room.roomType() == RoomType::Private && member.userId() == myUserId)
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += cutTo(member.displayName(), kMaxDerivedNameLength + 1);
    }
    return text.isEmpty() ? QString::number(roomId) : cutTo(text, kMaxDerivedNameLength);
}
