#include "handlers/users/UserImport.h"

#include "TalmexServer.h"
#include "TcpConnectionFinder.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/RoomUpdatedEngineEvent.h"
#include "handlers/HandlerScope.h"
#include "input_validators/PasswordInputValidator.h"
#include "input_validators/UserNameInputValidator.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "misc/RandomUtil.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "tcp_connection/TcpConnectionList.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QDebug>
#include <QSignalBlocker>

namespace network_message_processor_impl {

namespace {

using client_server_protocol::UserToImport;

// A record without a password gets one nobody knows: the user logs in once an
// administrator sets one or forces a change.
constexpr int kGeneratedPasswordBytes = 16;

QString normalisedPassword(const QString& password)
{
    const QString trimmed = password.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return QString::fromLatin1(RandomUtil::randomBytes(kGeneratedPasswordBytes).toHex());
}

// Whether the account can be created under the name; logs why not.
bool isImportableUserName(Engine* engine, const QString& userName)
{
    if (userName.isEmpty()) {
        qCritical() << "The userName required";
        return false;
    }
    const InputValidationResult validation = UserNameInputValidator(nullptr).validate(userName);
    if (!validation.isValid()) {
        qCritical() << "The user" << userName << "has an unsupported user name. Ignored:" << validation.message();
        return false;
    }
    if (!engine->userEngine()->getUserByUserName(userName).isNull()) {
        qCritical() << "The user" << userName << "already exists. Ignored.";
        return false;
    }
    return true;
}

class UserImport {
public:
    explicit UserImport(Engine* engine) : m_engine(engine) {}

    void importUser(const UserToImport& record)
    {
        const QString userName = record.userName().toLower().trimmed();
        if (!isImportableUserName(m_engine, userName))
            return;
        UserEngine* userEngine = m_engine->userEngine();
        const qint64 userId = userEngine->nextUserId();
        const qint64 now = handlerNowUtcMillis();
        // Refused (an id in use): the rooms are not another user's to join.
        if (!userEngine->createUser(User(userId, userName, User::hashPassword(normalisedPassword(record.password())),
                                         record.status(), record.isAdmin(), record.properties(), now, now)))
            return;
        // A room in both sets is joined once, as moderator.
        FlatSet<qint64> memberRoomIds = record.memberRoomIds();
        for (qint64 roomId : record.moderatorRoomIds().values()) {
            memberRoomIds.remove(roomId);
            const Room room = roomOf(roomId);
            if (room.isNull())
                continue;
            if (room.roomType() != RoomType::Public) {
                qCritical() << "Public room expected";
                continue;
            }
            join(userId, roomId, true);
        }
        for (qint64 roomId : memberRoomIds.values()) {
            if (!roomOf(roomId).isNull())
                join(userId, roomId, false);
        }
    }

    const FlatSet<qint64>& joinedRoomIds() const { return m_joinedRoomIds; }

private:
    Room roomOf(qint64 roomId)
    {
        const Room room = m_engine->roomEngine()->getRoomByRoomId(roomId);
        if (room.isNull())
            qCritical() << "No such Room:" << roomId;
        return room;
    }

    void join(qint64 userId, qint64 roomId, bool isModerator)
    {
        UserToRoomRelationProperties properties;
        properties.m_isModerator = isModerator;
        m_engine->userToRoomRelationEngine()->createUserToRoomRelation(UserToRoomRelation(userId, roomId, properties));
        m_joinedRoomIds.insert(roomId);
    }

    Engine* m_engine;
    FlatSet<qint64> m_joinedRoomIds;
};

} // namespace

void importUsers(const QList<UserToImport>& usersToImport, Engine* engine)
{
    UserImport userImport(engine);
    {
        // Restores the previous state also when a storage exception ends the
        // import.
        const QSignalBlocker blocker(engine);
        for (const UserToImport& record : usersToImport)
            userImport.importUser(record);
    }
    // The new users are announced by the data sync that follows; a room's
    // new members change its display name and its members' rights.
    for (qint64 roomId : userImport.joinedRoomIds().values())
        Q_EMIT engine->engineEvent(RoomUpdatedEngineEvent(roomId));
}

QString importRefusal(const QList<UserToImport>& usersToImport)
{
    // A given password keeps to the length a created user's must have; the
    // character and strength checks are the importing administrator's.
    const PasswordInputValidator passwordValidator(0, nullptr);
    for (qsizetype i = 0; i < usersToImport.size(); ++i) {
        const QString password = usersToImport.at(i).password().trimmed();
        if (password.isEmpty())
            continue;
        const InputValidationResult result = passwordValidator.validate(password);
        if (!result.isValid())
            return QStringLiteral("usersToImport[%1].password: %2").arg(i).arg(result.message());
    }
    return {};
}

client_server_protocol::Response* ImportUsersRequestHandler::handle()
{
    if (const QString refusal = importRefusal(m_request.usersToImport()); !refusal.isEmpty()) {
        qWarning().noquote() << "User import refused:" << refusal;
        return new client_server_protocol::ImportUsersResponse(m_request.requestId(),
                                                               client_server_protocol::ResponseError(refusal));
    }
    const QList<qint64> userIdsBefore = engine()->userEngine()->getAllUsers().userIds().values();
    importUsers(m_request.usersToImport(), engine());
    TcpConnectionFinder(m_server).allByUserIds(userIdsBefore).sendToClients(
        client_server_protocol::DataSyncRequiredEvent());
    return new client_server_protocol::ImportUsersResponse(m_request.requestId());
}

} // namespace network_message_processor_impl
