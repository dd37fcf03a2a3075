#include "impl/UserPopulators.h"

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "impl/DefaultAccounts.h"
#include "impl/RandomPick.h"
#include "impl/TestDataFillerContext.h"
#include "misc/DirectoryWalker.h"
#include "misc/FileUtil.h"
#include "misc/RandomUtil.h"
#include "prime/StringUtil.h"
#include "room/Room.h"
#include "room/RoomProperties.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "user/User.h"
#include "user/UserPictureProperties.h"
#include "user/UserProperties.h"
#include "user/UserSet.h"

#include <QDateTime>

namespace initial_data_filler_impl {

namespace {
constexpr double kRelationFlagProbability = 0.2;
}

UserPopulator::UserPopulator(TestDataFillerContext* context)
    : Populator(context, QStringLiteral("### Creating users..."), 0)
    , m_characterSource(context->config().charactersDirs())
{
}

void UserPopulator::prepare()
{
    m_progress = ProgressCounter(QStringLiteral("users"), config().totalNumberOfUsers());
    createUser(Character(adminLogin(), capitalized(adminLogin()), QString()));
}

bool UserPopulator::isDone() const
{
    return m_progress.count() >= config().totalNumberOfUsers();
}

void UserPopulator::createItem()
{
    createUser(m_characterSource.next());
}

void UserPopulator::createUser(const Character& character)
{
    // A repeated name gets the next number whose name is still free: a
    // numbered name may be another character's plain one ("person1" and 1
    // make "person11"), and the database refuses a second user of one name.
    int n = m_usedUserNames.value(character.userName(), 0);
    QString userName;
    for (;; ++n) {
        userName = n > 0 ? character.userName() + QString::number(n) : character.userName();
        if (engine()->userEngine()->getUserByUserName(userName).isNull())
            break;
    }
    m_usedUserNames.insert(character.userName(), n + 1);
    QString displayName = character.displayName();
    if (n > 0)
        displayName += QStringLiteral(" ") + QString::number(n);
    UserProperties properties;
    properties.m_nickname = displayName;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool isAdmin = character.userName() == adminLogin();
    const QString passwordHash = User::hashPassword(character.userName());
    const qint64 userId = engine()->userEngine()->nextUserId();
    engine()->userEngine()->createUser(
        User(userId, userName, passwordHash, UserStatus::Active, isAdmin, properties, now, now));
    const QByteArray picture = character.readPicture();
    if (!picture.isEmpty())
        engine()->userPictureEngine()->setUserPicture(userId, picture, UserPictureProperties());
}

PrivateRoomPopulator::PrivateRoomPopulator(TestDataFillerContext* context)
    : Populator(context, QStringLiteral("### Creating private rooms..."), 0)
{
}

QSet<QPair<qint64, qint64>> PrivateRoomPopulator::makeRandomUserPairs(const QList<qint64>& userIds, int roomsPerUser)
{
    QSet<QPair<qint64, qint64>> pairs;
    const qint64 n = userIds.size();
    if (n < 2 || roomsPerUser <= 0)
        return pairs;
    const qint64 target = qMin(n * (n - 1) / 2, qint64(roomsPerUser) * n / 2);
    while (pairs.size() < target) {
        const qint64 a = userIds.at(randomIndex(n));
        const qint64 b = userIds.at(randomIndex(n));
        if (a != b)
            pairs.insert(qMakePair(qMin(a, b), qMax(a, b)));
    }
    return pairs;
}

void PrivateRoomPopulator::prepare()
{
    const QList<qint64> userIds = engine()->userEngine()->getAllUsers().userIds().values();
    const auto pairs = makeRandomUserPairs(userIds, config().numberOfPrivateRoomsPerUser());
    m_userIdPairs = QList<QPair<qint64, qint64>>(pairs.begin(), pairs.end());
    m_progress = ProgressCounter(QStringLiteral("private rooms"), int(m_userIdPairs.size()));
}

bool PrivateRoomPopulator::isDone() const
{
    return m_userIdPairs.isEmpty();
}

void PrivateRoomPopulator::createItem()
{
    const QPair<qint64, qint64> pair = m_userIdPairs.takeLast();
    engine()->roomEngine()->createPrivateRoom(pair.first, pair.second);
}

PublicRoomPopulator::PublicRoomPopulator(TestDataFillerContext* context)
    : Populator(context, QStringLiteral("### Creating public rooms..."), 0)
{
    m_progress = ProgressCounter(QStringLiteral("public rooms"), config().totalNumberOfPublicRooms());
}

void PublicRoomPopulator::prepare()
{
    m_publicRoomNames = loadPublicRoomNames();
}

bool PublicRoomPopulator::isDone() const
{
    return m_publicRoomNames.isEmpty();
}

void PublicRoomPopulator::createItem()
{
    createPublicRoom(m_publicRoomNames.takeFirst());
}

QStringList PublicRoomPopulator::loadPublicRoomNames() const
{
    QStringList names;
    DirectoryWalker walker(config().publicRoomNamesDirs());
    for (QFileInfo entry = walker.next(); !entry.filePath().isEmpty(); entry = walker.next()) {
        if (entry.isFile() && entry.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
            names += readNamesFile(entry.absoluteFilePath());
    }
    const int total = config().totalNumberOfPublicRooms();
    // Without any name no room can be named: none is made.
    if (names.isEmpty() || total <= 0)
        return QStringList();
    names = shuffled(names);
    QStringList repeated = names;
    while (repeated.size() < total)
        repeated += names;
    return shuffled(repeated.mid(0, total));
}

QStringList PublicRoomPopulator::readNamesFile(const QString& filePath)
{
    QByteArray bytes;
    if (!FileUtil::readAll(filePath, &bytes))
        return QStringList();
    QStringList names = StringUtil::splitLines(QString::fromUtf8(bytes));
    names.removeAll(QString());
    return names;
}

void PublicRoomPopulator::createPublicRoom(const QString& roomName)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 roomId = engine()->roomEngine()->nextRoomId();
    const Room room(roomId, RoomType::Public, roomName, RoomProperties(), now, now);
    UserToRoomRelationSet relations;
    const UserSet members = pickRandomMembers();
    for (const User& member : members.users())
        relations.insert(randomizeRelationFlags(UserToRoomRelation(member.userId(), roomId, {})));
    engine()->roomEngine()->createRoom(room, relations);
}

UserSet PublicRoomPopulator::pickRandomMembers() const
{
    const UserSet users = engine()->userEngine()->getAllUsers();
    const int k = randomBetween(config().minUsersInPublicRoom(), config().maxUsersInPublicRoom());
    if (users.size() < k)
        return users;
    UserSet members;
    while (members.size() < k)
        members.insert(users.users().at(randomIndex(users.size())));
    return members;
}

UserToRoomRelation randomizeRelationFlags(const UserToRoomRelation& relation)
{
    UserToRoomRelationProperties properties = relation.properties();
    if (RandomUtil::randomBool(kRelationFlagProbability))
        properties.m_isModerator = true;
    if (RandomUtil::randomBool(kRelationFlagProbability))
        properties.m_isNotificationsMuted = true;
    if (RandomUtil::randomBool(kRelationFlagProbability))
        properties.m_isPinned = true;
    if (RandomUtil::randomBool(kRelationFlagProbability))
        properties.m_isArchived = true;
    return UserToRoomRelation(relation.userId(), relation.roomId(), properties);
}

} // namespace initial_data_filler_impl
