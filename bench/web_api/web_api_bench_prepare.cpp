// Prepares the web API benchmark's database before the server starts: the
// user "bench" (password "bench-password") alone in a public room holding 50
// messages of 100 characters, and the administrator's TLS certificate. Prints
// the room id. With EXTRA_MEMBERS, the users "bench1"... "benchN" (same
// password) are members of the room too, for the event-stream fan-out. With
// EXTRA_ROOMS, "bench" alone is the member of that many more public rooms,
// for sharing files into many rooms.
//
// Usage: web_api_bench_prepare STORAGE_DIR CERTIFICATE_PEM KEY_PEM [EXTRA_MEMBERS [EXTRA_ROOMS]]

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "options/ServerSslOptions.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMarkupType.h"
#include "text_message/TextMessageProperties.h"
#include "text_message/TextMessageType.h"
#include "user/User.h"
#include "user/UserProperties.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args.size() > 6) {
        std::fprintf(stderr, "usage: web_api_bench_prepare STORAGE_DIR CERTIFICATE_PEM KEY_PEM [EXTRA_MEMBERS [EXTRA_ROOMS]]\n");
        return 2;
    }
    QFile certificate(args.at(2));
    QFile key(args.at(3));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the certificate or the key\n");
        return 1;
    }
    QDir().mkpath(args.at(1));
    auto* storage = new storage_impl::StorageImpl(QDir(args.at(1)).filePath(QStringLiteral("talmex_server_database_v9.db")));
    auto* engine = new engine_impl::EngineImpl(newStorageCacheImpl(storage, nullptr), nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 userId = engine->userEngine()->nextUserId();
    engine->userEngine()->createUser(User(userId, QStringLiteral("bench"), User::hashPassword(QStringLiteral("bench-password")),
                                          UserStatus::Active, false, UserProperties(), now, now));
    const qint64 roomId = engine->roomEngine()->nextRoomId();
    QList<UserToRoomRelation> members{UserToRoomRelation(userId, roomId, UserToRoomRelationProperties())};
    const int extraMembers = args.size() >= 5 ? args.at(4).toInt() : 0;
    const QString passwordHash = User::hashPassword(QStringLiteral("bench-password"));
    for (int i = 1; i <= extraMembers; ++i) {
        const qint64 memberId = engine->userEngine()->nextUserId();
        engine->userEngine()->createUser(User(memberId, QStringLiteral("bench%1").arg(i), passwordHash, UserStatus::Active,
                                              false, UserProperties(), now, now));
        members.append(UserToRoomRelation(memberId, roomId, UserToRoomRelationProperties()));
    }
    engine->roomEngine()->createRoom(Room(roomId, RoomType::Public, QStringLiteral("Bench"), RoomProperties(), now, now),
                                     UserToRoomRelationSet(members));
    const int extraRooms = args.size() == 6 ? args.at(5).toInt() : 0;
    for (int i = 1; i <= extraRooms; ++i) {
        const qint64 extraRoomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(extraRoomId, RoomType::Public, QStringLiteral("Bench %1").arg(i), RoomProperties(), now, now),
            UserToRoomRelationSet({UserToRoomRelation(userId, extraRoomId, UserToRoomRelationProperties())}));
    }
    for (int i = 0; i < 50; ++i) {
        engine->textMessageEngine()->createTextMessage(userId, roomId, 0, TextMessageType::Regular,
                                                       TextMarkupType::TextPlain, QString(100, QLatin1Char('x')),
                                                       TextMessageProperties());
    }
    engine->serverPropertyEngine()->setServerSslOptions(
        ServerSslOptions(true, QString::fromUtf8(certificate.readAll()), QString::fromUtf8(key.readAll()), QString()));
    delete engine; // owns the cache and the storage; commits the pass
    std::printf("%lld\n", static_cast<long long>(roomId));
    return 0;
}
