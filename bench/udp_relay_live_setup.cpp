// Set-up side of the live UDP relay load (bench/udp_relay_live_bench.sh):
//   prepare STORAGE_DIR TALKERS: a database with TALKERS users (user1 ...,
//     password "userN-password"), all members of room 1, for the real server;
//   login PORT TALKERS SESSIONS_FILE: logs every user in over TLS through the
//     server's request road, takes its UDP key from the key event, sets its
//     intercom summary (talk and listen in room 1) by request, writes one line
//     "USER_ID SESSION_ID_HEX KEY_HEX" per talker to SESSIONS_FILE, prints
//     "ready" and keeps the connections (and so the sessions) until killed.
// Its own main, not a Google Benchmark program.
#include "BinaryProtocolClient.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "prime/HostPort.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

namespace csp = client_server_protocol;
using talmex_server_app_test::BinaryProtocolClient;

// Room id used both by prepare, which makes every user a member of it, and by logIn, which sets it
// as each talker's talk and listen room. The two modes must agree on it.
constexpr qint64 kLiveRelayRoomId = 1;

// Serves both as the login name and, with "-password" appended, as the password. prepare stores
// the hash of that password and logIn sends the plain text, so both must build it the same way:
// user 7 logs in as "user7" with "user7-password".
QString liveUserName(qint64 userId)
{
    return QStringLiteral("user%1").arg(userId);
}

// Creates users and room through the engine rather than the raw storage. mkpath creates the
// directory when it is missing. With TALKERS of zero or less, no user is created and the room gets
// no members. Returns 0 in every case.
int prepare(const QString& storageDir, int talkers)
{
    QDir().mkpath(storageDir);
    auto* engine = new engine_impl::EngineImpl(
        new storage_impl::StorageImpl(storageDir + QStringLiteral("/talmex_server_database_v9.db")), nullptr);
    // The memberships are gathered first and given to createRoom as one set, so the room is
    // created once with all its members.
    QList<UserToRoomRelation> relations;
    for (qint64 userId = 1; userId <= talkers; ++userId) {
        engine->userEngine()->createUser(User(userId, liveUserName(userId),
                                              User::hashPassword(liveUserName(userId) + QStringLiteral("-password")),
                                              UserStatus::Active, false, UserProperties(), 1, 1));
        relations.append(UserToRoomRelation(userId, kLiveRelayRoomId, UserToRoomRelationProperties()));
    }
    engine->roomEngine()->createRoom(
        Room(kLiveRelayRoomId, RoomType::Public, QStringLiteral("Intercom"), RoomProperties(), 1, 1),
        UserToRoomRelationSet(relations));
    delete engine;
    return 0;
}

// Handles one user at a time: connect, handshake, log in, wait for the UDP key event, then set the
// intercom summary. Any failure prints the user and returns 1, dropping the connections made so
// far. The lines are written only after every talker has succeeded.
int logIn(quint16 port, int talkers, const QString& sessionsFile)
{
    // The clients live in this vector until the process is killed, because the sessions last only
    // as long as their connections.
    std::vector<std::unique_ptr<BinaryProtocolClient>> clients;
    QByteArray lines;
    for (qint64 userId = 1; userId <= talkers; ++userId) {
        auto client = std::make_unique<BinaryProtocolClient>(port);
        if (!client->connectToServer(10000)) {
            std::fprintf(stderr, "user %lld: no connection\n", userId);
            return 1;
        }
        const auto handshake = client->exchange<csp::HandshakeResponse>(csp::HandshakeRequest(
            csp::Request::nextRequestId(), 21, HostPort(QStringLiteral("127.0.0.1"), port), QList<qint16>()));
        const auto login = client->exchange<csp::LoginResponse>(
            csp::LoginRequest(csp::Request::nextRequestId(), liveUserName(userId),
                              liveUserName(userId) + QStringLiteral("-password"), ClientType::LinuxDesktop, QString(),
                              false));
        if (handshake.isNull() || login.isNull() || login->status() != LoginResponseStatus::Success) {
            std::fprintf(stderr, "user %lld: login failed\n", userId);
            return 1;
        }
        // The UDP key comes as an event after login, not in the login response, so it is waited
        // for on its own. The last message returned is cast to that event type.
        const auto keyed = client->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::UdpCryptKeyChangedEvent));
        if (keyed.isEmpty()) {
            std::fprintf(stderr, "user %lld: no UDP key\n", userId);
            return 1;
        }
        const QByteArray key = keyed.last().staticCast<csp::UdpCryptKeyChangedEvent>()->udpCryptKey();
        // The same one-room set is passed as both the talk and the listen rooms, so every talker
        // hears every other. The two empty sets leave the other summary fields empty.
        const FlatSet<qint64> room({kLiveRelayRoomId});
        const auto summary = client->exchange<csp::SetUserIntercomSummaryResponse>(csp::SetUserIntercomSummaryRequest(
            csp::Request::nextRequestId(), room, room, FlatSet<qint64>(), FlatSet<qint64>()));
        if (summary.isNull()) {
            std::fprintf(stderr, "user %lld: summary not set\n", userId);
            return 1;
        }
        // Writes one line per talker, for example "3 <session hex> <key hex>". udp_relay_load
        // splits each line on spaces and reads fields 1 and 2 as hex, so this field order is
        // fixed.
        lines += QByteArray::number(userId) + ' ' + login->userSessionId().toHex() + ' ' + key.toHex() + '\n';
        clients.push_back(std::move(client));
    }
    QFile file(sessionsFile);
    // A short write counts as a failure too, so the load is never handed a truncated sessions
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(lines) != lines.size())
        return 1;
    file.close();
    // "ready" is printed only after the file is closed, so a driver waiting for it can read the
    // file at once. The flush matters because stdout to a pipe is block-buffered and this process
    // never exits normally.
    std::printf("ready\n");
    std::fflush(stdout);
    // pause() returns only when a caught signal arrives. The loop keeps the process and its
    // connections alive until a signal ends it.
    for (;;)
        pause();
}

} // namespace

// The QCoreApplication is created before any engine or client object. "prepare" needs exactly two
// arguments and "login" exactly three; anything else prints the usage and returns 2. toInt and
// toUInt give 0 for text that is not a number.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "prepare" && argc == 4)
        return prepare(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    if (mode == "login" && argc == 5)
        return logIn(quint16(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    std::fprintf(stderr, "usage: udp_relay_live_setup prepare STORAGE_DIR TALKERS | login PORT TALKERS SESSIONS_FILE\n");
    return 2;
}
