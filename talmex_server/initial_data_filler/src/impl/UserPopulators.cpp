/*
 * Runs three populating steps against the engine: users, then private rooms between them, then
 * public rooms with random members. Each step overrides Populator's prepare, isDone and
 * createItem: prepare sets the ProgressCounter's target, isDone compares the attempted count with
 * it, and createItem makes one item and reports success by reading it back from the engine. The
 * room steps read the users already stored, so they depend on the user step having run before
 * them.
 */
#include "impl/UserPopulators.h"

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "impl/DefaultAccounts.h"
#include "impl/FillerFiles.h"
#include "impl/RandomPick.h"
#include "impl/TestDataFillerContext.h"
#include "misc/DirectoryWalker.h"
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
// Each of the four relation flags is drawn on its own: a member gets all four with probability
// 0.2^4 = 0.0016 and none with 0.8^4, about 0.41.
constexpr double kRelationFlagProbability = 0.2;
}

UserPopulator::UserPopulator(TestDataFillerContext* context)
    : Populator(context, QStringLiteral("### Creating users..."), 0)
    , m_characterSource(context->config().charactersDirs(), context->quitRequest())
{
}

void UserPopulator::prepare()
{
    // A total of 0 or less makes isDone true at once, so no user is made, not even the
    // administrator.
    m_progress = ProgressCounter(QStringLiteral("users"), config().totalNumberOfUsers());
}

bool UserPopulator::isDone() const
{
    // Counts attempts rather than successes, so a user the engine refused still uses up one of the
    // total and the step always ends.
    return m_progress.attempted() >= config().totalNumberOfUsers();
}

bool UserPopulator::createItem()
{
    // The administrator is the first of the users asked for.
    if (m_progress.attempted() == 0)
        return createUser(Character(adminLogin(), capitalized(adminLogin()), QString()));
    return createUser(m_characterSource.next());
}

bool UserPopulator::createUser(const Character& character)
{
    // A repeated name gets the next number whose name is still free: a
    // numbered name may be another character's plain one ("person1" and 1
    // make "person11"), and the database refuses a second user of one name.
    int n = m_usedUserNames.value(character.userName(), 0);
    QString userName;
    // Example: after one "ann", the map holds 1, so the second "ann" tries "ann1" first, and
    // "ann2" if that is taken.
    for (;; ++n) {
        userName = n > 0 ? character.userName() + QString::number(n) : character.userName();
        if (engine()->userEngine()->getUserByUserName(userName).isNull())
            break;
    }
    // Stores one past the number used, so the next repeat starts its search there rather than at
    // the plain name again.
    m_usedUserNames.insert(character.userName(), n + 1);
    QString displayName = character.displayName();
    // The display name carries the same number after a space: the second user of a character gets
    // its display name plus " 1".
    if (n > 0)
        displayName += QStringLiteral(" ") + QString::number(n);
    UserProperties properties;
    properties.m_nickname = displayName;
    // A password anyone can guess from the login must be changed at the
    // first log-in.
    properties.m_isUserForcedToChangeItsPassword = userName == character.userName();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool isAdmin = character.userName() == adminLogin();
    // The hash is of the character's plain name, not of userName: a numbered user's password is
    // therefore not its login, which is why only unnumbered users are forced to change it.
    const QString passwordHash = User::hashPassword(character.userName());
    // The id is taken before createUser so that the read-back below can find the user by it.
    const qint64 userId = engine()->userEngine()->nextUserId();
    engine()->userEngine()->createUser(
        User(userId, userName, passwordHash, UserStatus::Active, isAdmin, properties, now, now));
    // The engine refuses a user without a word: what is read back tells.
    if (engine()->userEngine()->getUserByUserId(userId).isNull())
        return false;
    const QByteArray picture = character.readPicture();
    // An empty picture stores nothing and the user still counts as made.
    if (!picture.isEmpty())
        engine()->userPictureEngine()->setUserPicture(userId, picture, UserPictureProperties());
    return true;
}

PrivateRoomPopulator::PrivateRoomPopulator(TestDataFillerContext* context)
    : Populator(context, QStringLiteral("### Creating private rooms..."), 0)
{
}

void PrivateRoomPopulator::prepare()
{
    // The users are shuffled once, so the dense walk, which follows the order of this list, also
    // meets the pairs in random order.
    m_userIds = shuffled(engine()->userEngine()->getAllUsers().userIds().values());
    const qint64 n = m_userIds.size();
    const qint64 roomsPerUser = config().numberOfPrivateRoomsPerUser();
    // Example: 10 users give 45 pairs. Two rooms per user gives min(45, 2*10/2) = 10, which is
    // sparse since 20 <= 45. Eight per user gives 40, which is dense since 80 > 45. The products
    // are 64-bit, so 2147483647 per user for 10 users gives 10737418235, capped at 45.
    m_pairCount = n * (n - 1) / 2;
    m_targetCount = roomsPerUser <= 0 ? 0 : qMin(m_pairCount, roomsPerUser * n / 2);
    m_isDense = m_targetCount * 2 > m_pairCount;
    m_progress = ProgressCounter(QStringLiteral("private rooms"), m_targetCount);
}

bool PrivateRoomPopulator::isDone() const
{
    // m_targetCount never exceeds the number of pairs, so either picker finds a pair for every
    // room asked for.
    return m_progress.attempted() >= m_targetCount;
}

bool PrivateRoomPopulator::createItem()
{
    // The dense walk yields pairs in shuffled-list order, not ascending, so both ids are ordered
    // here for the create and for the read-back.
    const QPair<qint64, qint64> pair = m_isDense ? nextSelectedPair() : nextRandomFreePair();
    const qint64 userId1 = qMin(pair.first, pair.second);
    const qint64 userId2 = qMax(pair.first, pair.second);
    engine()->roomEngine()->createPrivateRoom(userId1, userId2);
    return !engine()->roomEngine()->getPrivateRoomByUserIds(userId1, userId2).isNull();
}

QPair<qint64, qint64> PrivateRoomPopulator::nextRandomFreePair()
{
    // At most half of the pairs are taken: two draws on average.
    const qint64 n = m_userIds.size();
    for (;;) {
        const qint64 a = m_userIds.at(randomIndex(n));
        const qint64 b = m_userIds.at(randomIndex(n));
        // A user never pairs with itself; the draw is simply repeated.
        if (a == b)
            continue;
        // The smaller id goes first, so (a, b) and (b, a) are one key in m_takenPairs.
        const QPair<qint64, qint64> pair(qMin(a, b), qMax(a, b));
        if (!m_takenPairs.contains(pair)) {
            m_takenPairs.insert(pair);
            return pair;
        }
    }
}

QPair<qint64, qint64> PrivateRoomPopulator::nextSelectedPair()
{
    // Each pair passed is taken with the share of the remaining pairs still
    // wanted, which takes exactly the wanted number, uniformly; more than
    // half are wanted, so two pairs are passed per room on average.
    const qint64 n = m_userIds.size();
    // wanted is derived from the attempted count, so a room the engine refused still counts as
    // taken, and the walk never returns to its pair.
    const qint64 wanted = m_targetCount - m_progress.attempted();
    for (;;) {
        const QPair<qint64, qint64> pair(m_userIds.at(m_walkI), m_userIds.at(m_walkJ));
        // remaining includes this pair. Example: with 45 pairs and 40 wanted, the first pair is
        // taken when randomIndex(45) < 40, a chance of 40/45. Once wanted equals remaining, every
        // pair passed is taken.
        const qint64 remaining = m_pairCount - m_walkedCount;
        ++m_walkedCount;
        // Advances j; when j reaches n, it moves to the next row with j = i + 1. For n = 3 the
        // order is (0,1), (0,2), (1,2).
        if (++m_walkJ == n) {
            ++m_walkI;
            m_walkJ = m_walkI + 1;
        }
        if (randomIndex(remaining) < wanted)
            return pair;
    }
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
    // The empty-list test comes first because createItem takes the attempted count modulo the list
    // size.
    return m_publicRoomNames.isEmpty() || m_progress.attempted() >= config().totalNumberOfPublicRooms();
}

bool PublicRoomPopulator::createItem()
{
    // Names are used in turn in their shuffled order: 3 names and 4 rooms give the first name to
    // the fourth room as well.
    return createPublicRoom(m_publicRoomNames.at(m_progress.attempted() % m_publicRoomNames.size()));
}

QStringList PublicRoomPopulator::loadPublicRoomNames() const
{
    QStringList names;
    DirectoryWalker walker(config().publicRoomNamesDirs());
    for (QFileInfo entry = walker.next(); !entry.filePath().isEmpty(); entry = walker.next()) {
        if (isMaterialFile(entry, QStringLiteral("txt")))
            names += readNamesFile(entry.absoluteFilePath());
    }
    // Without any name no room can be named: none is made.
    if (config().totalNumberOfPublicRooms() <= 0)
        return QStringList();
    return shuffled(names);
}

QStringList PublicRoomPopulator::readNamesFile(const QString& filePath)
{
    QByteArray bytes;
    // A failed read gives no names from this file; the names from the other files still count.
    if (!readRegularFile(filePath, kMaxNamesFileBytes, &bytes))
        return QStringList();
    QStringList names = StringUtil::splitLines(QString::fromUtf8(bytes));
    // Blank lines come out as empty strings and are dropped: "Sales\nDesign\n\nSupport\n" yields
    // three names.
    names.removeAll(QString());
    return names;
}

bool PublicRoomPopulator::createPublicRoom(const QString& roomName)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 roomId = engine()->roomEngine()->nextRoomId();
    // The room id comes from nextRoomId before creation, so the relations can refer to the room in
    // the same createRoom call.
    const Room room(roomId, RoomType::Public, roomName, RoomProperties(), now, now);
    UserToRoomRelationSet relations;
    const UserSet members = pickRandomMembers();
    for (const User& member : members.users())
        relations.insert(randomizeRelationFlags(UserToRoomRelation(member.userId(), roomId, {})));
    engine()->roomEngine()->createRoom(room, relations);
    // Success is judged by reading the room back from the engine.
    return !engine()->roomEngine()->getRoomByRoomId(roomId).isNull();
}

UserSet PublicRoomPopulator::pickRandomMembers() const
{
    const UserSet users = engine()->userEngine()->getAllUsers();
    const int k = randomBetween(config().minUsersInPublicRoom(), config().maxUsersInPublicRoom());
    // With fewer users than the drawn size, every user joins, so a room can end up smaller than
    // the configured minimum.
    if (users.size() < k)
        return users;
    UserSet members;
    // Draws user indexes at random until the set holds k members.
    while (members.size() < k)
        members.insert(users.users().at(randomIndex(users.size())));
    return members;
}

UserToRoomRelation randomizeRelationFlags(const UserToRoomRelation& relation)
{
    // Starts from the relation's own properties; flags are only ever turned on here, never
    // cleared.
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
