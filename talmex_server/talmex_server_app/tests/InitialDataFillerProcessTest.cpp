// The test-data filler as the last step of the real server's start-up: the
// default data of an empty database, a configured fill, a database that
// already holds a user, and a configuration that is missing.
#include "ServerCertificate.h"
#include "ServerProcess.h"

#include "attachment/AttachmentSet.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "room/Room.h"
#include "room/RoomSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "user/User.h"
#include "user/UserProperties.h"
#include "user/UserSet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using talmex_server_app_test::ServerProcess;

class FillerProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A database that holds only the server's certificate is still empty
        // to the filler (it has no user), and no start makes a key of its own.
        const std::unique_ptr<Engine> engine = openEngine();
        talmex_server_app_test::storeSharedServerCertificate(engine.get());
    }

    QString storage() const { return m_dir.filePath(QStringLiteral("storage")); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("xdg")); }
    QStringList serverArgs(const QString& configPath = QString()) const
    {
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"),
                         storage()};
        if (!configPath.isEmpty())
            args << QStringLiteral("--test-data-filler-config") << configPath;
        return args;
    }

    // The database as the server left it, opened while no server runs.
    std::unique_ptr<Engine> openEngine() const
    {
        QDir().mkpath(storage());
        auto* storageImpl = new storage_impl::StorageImpl(storage() + QStringLiteral("/talmex_server_database_v9.db"));
        return std::make_unique<engine_impl::EngineImpl>(newStorageCacheImpl(storageImpl), nullptr);
    }

    // Runs the server until the fragment is logged, then quits it in order.
    void runUntil(const QStringList& args, const QString& fragment)
    {
        ServerProcess server(dataHome());
        server.start(args);
        ASSERT_TRUE(server.waitForOutput(fragment, 120000)) << server.output().toStdString();
        EXPECT_EQ(server.terminate(), 0) << server.output().toStdString();
        m_output = server.output();
    }

    QString writeFile(const QString& relativePath, const QByteArray& content) const
    {
        const QString filePath = m_dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile file(filePath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return filePath;
    }

    QTemporaryDir m_dir;
    QString m_output;
};

TEST_F(FillerProcessTest, EmptyDatabaseGetsTheDefaultAccountsWhichMustChangeTheirPasswords)
{
    // The very first start: no database file yet.
    ASSERT_TRUE(QDir(storage()).removeRecursively());
    runUntil(serverArgs(), QStringLiteral("Successfully bound to 127.0.0.1:"));
    EXPECT_TRUE(m_output.contains(QStringLiteral("must change its password at the first log-in")));

    const std::unique_ptr<Engine> engine = openEngine();
    const UserSet users = engine->userEngine()->getAllUsers();
    ASSERT_EQ(users.size(), 3);
    for (const User& user : users.users())
        EXPECT_TRUE(user.properties().m_isUserForcedToChangeItsPassword) << user.userName().toStdString();
    EXPECT_EQ(engine->roomEngine()->getAllRooms().size(), 3);
    EXPECT_EQ(engine->textMessageEngine()->getTextMessageCount(), 3);
}

// The warning comes back at each start while a default account keeps its
// initial password, and names only those that do.
TEST_F(FillerProcessTest, EveryStartWarnsOfTheDefaultAccountsThatKeepTheirInitialPasswords)
{
    const QString warning = QStringLiteral("Default accounts admin alice bob still have their logins as initial passwords");
    runUntil(serverArgs(), warning);
    runUntil(serverArgs(), warning);
    runUntil(serverArgs() + QStringList{QStringLiteral("--change-password"), QStringLiteral("--username"),
                                        QStringLiteral("admin"), QStringLiteral("--password"),
                                        QStringLiteral("Admin-new!pass")},
             QStringLiteral("Successfully bound to 127.0.0.1:"));
    runUntil(serverArgs(), QStringLiteral("Default accounts alice bob still have"));
}

TEST_F(FillerProcessTest, ConfiguredFillMakesTheCountsWithTheFilesOfTheirDigests)
{
    writeFile(QStringLiteral("fill/chars/Dana_Reed.jpg"), "picture");
    writeFile(QStringLiteral("fill/rooms/names.txt"), "Ops\nLab\n");
    writeFile(QStringLiteral("fill/texts/t.txt"), "a line\nanother line\n");
    writeFile(QStringLiteral("fill/files/report.txt"), "the report");
    const QString config = writeFile(
        QStringLiteral("fill/config.json"),
        R"({"characters_dirs": ["chars"], "public_room_names_dirs": ["rooms"], "texts_dirs": ["texts"],
            "attachments_dirs": ["files"], "total_number_of_users": 5, "min_users_in_public_room": 2,
            "max_users_in_public_room": 4, "number_of_private_rooms_per_user": 1,
            "total_number_of_public_rooms": 2, "total_number_of_text_messages": 25,
            "total_number_of_attachments": 3})");
    runUntil(serverArgs(config), QStringLiteral("*** DONE ***"));

    const std::unique_ptr<Engine> engine = openEngine();
    // The users asked for, the administrator among them; none keeps its
    // login as password unflagged, and the administrator's lack of a
    // picture is no failure.
    const UserSet users = engine->userEngine()->getAllUsers();
    EXPECT_EQ(users.size(), 5);
    EXPECT_TRUE(engine->userEngine()->getUserByUserName(QStringLiteral("admin")).isAdmin());
    for (const User& user : users.users()) {
        if (user.passwordHash() == User::hashPassword(user.userName()))
            EXPECT_TRUE(user.properties().m_isUserForcedToChangeItsPassword) << user.userName().toStdString();
    }
    EXPECT_FALSE(m_output.contains(QStringLiteral("Not a regular file"))) << m_output.toStdString();
    EXPECT_EQ(engine->textMessageEngine()->getTextMessageCount(), 25);
    EXPECT_EQ(engine->attachmentEngine()->getAttachmentCount(), 3);
    int files = 0;
    for (QDirIterator it(storage() + QStringLiteral("/attachments"), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the report"));
        ++files;
    }
    EXPECT_EQ(files, 3);
    int withDigest = 0;
    const RoomSet rooms = engine->roomEngine()->getAllRooms();
    for (const Room& room : rooms.rooms()) {
        const QList<qint64> ids = engine->textMessageEngine()->getTextMessageIdToLastModifiedByRoomId(room.roomId()).keys();
        for (qint64 id : ids) {
            const AttachmentSet attachments = engine->attachmentEngine()->getAttachmentsByTextMessageId(id);
            for (const Attachment& a : attachments.attachments()) {
                EXPECT_EQ(a.fileChecksum(), QCryptographicHash::hash("the report", QCryptographicHash::Sha1));
                ++withDigest;
            }
        }
    }
    EXPECT_EQ(withDigest, 3);
}

TEST_F(FillerProcessTest, DatabaseWithAUserIsLeftAloneWhateverTheConfiguration)
{
    {
        const std::unique_ptr<Engine> engine = openEngine();
        engine->userEngine()->createUser(User(engine->userEngine()->nextUserId(), QStringLiteral("owner"),
                                              User::hashPassword(QStringLiteral("secret")), UserStatus::Active, true,
                                              UserProperties(), 1, 1));
    }
    // Even a configuration that does not exist goes unnoticed.
    runUntil(serverArgs(m_dir.filePath(QStringLiteral("no-such-config.json"))),
             QStringLiteral("Successfully bound to 127.0.0.1:"));
    EXPECT_FALSE(m_output.contains(QStringLiteral("Test data filler config not found")));
    const std::unique_ptr<Engine> engine = openEngine();
    EXPECT_EQ(engine->userEngine()->getAllUsers().size(), 1);
    EXPECT_TRUE(engine->roomEngine()->getAllRooms().isEmpty());
}

TEST_F(FillerProcessTest, MissingConfigurationEndsWithExitCodeOneNamingItsPath)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing/config.json"));
    ServerProcess server(dataHome());
    EXPECT_EQ(server.run(serverArgs(missing)), 1);
    EXPECT_TRUE(server.output().contains(QStringLiteral("Test data filler config not found: \"") + missing))
        << server.output().toStdString();
    const std::unique_ptr<Engine> engine = openEngine();
    EXPECT_TRUE(engine->userEngine()->getAllUsers().isEmpty());
}

// A configuration that is no regular file (a FIFO nobody writes, a device
// without end) or is larger than a configuration can be ends the start at
// once with exit code 1, naming the file; nothing is filled.
TEST_F(FillerProcessTest, AConfigurationThatIsNoBoundedRegularFileEndsWithExitCodeOneNamingIt)
{
    const QString fifo = m_dir.filePath(QStringLiteral("config.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString oversized = writeFile(QStringLiteral("big.json"), QByteArray(2 * 1024 * 1024, ' '));
    for (const QString& config : {fifo, QStringLiteral("/dev/zero"), oversized}) {
        SCOPED_TRACE(config.toStdString());
        ServerProcess server(dataHome());
        EXPECT_EQ(server.run(serverArgs(config)), 1);
        EXPECT_TRUE(server.output().contains(config)) << server.output().toStdString();
        const std::unique_ptr<Engine> engine = openEngine();
        EXPECT_TRUE(engine->userEngine()->getAllUsers().isEmpty());
    }
}

// A public-room count far beyond what memory could list is made room by
// room: the fill goes on, and the server stops cleanly when asked.
// Folders of material, each holding two links to the next one down: each
// folder is walked once (not once per path to it, 2 to the power of the
// depth), and the fill goes on.
TEST_F(FillerProcessTest, FoldersLinkedTwiceOverAreWalkedOnceEach)
{
    constexpr int kDepth = 40;
    writeFile(QStringLiteral("fill/rooms/names.txt"), "Ops\n");
    for (int level = 0; level <= kDepth; ++level) {
        const QString dir = QStringLiteral("fill/texts/d%1").arg(level);
        writeFile(dir + QStringLiteral("/t.txt"), "a line\n");
        if (level > 0) {
            const QString target = m_dir.filePath(dir);
            const QString above = m_dir.filePath(QStringLiteral("fill/texts/d%1").arg(level - 1));
            ASSERT_TRUE(QFile::link(target, above + QStringLiteral("/x")));
            ASSERT_TRUE(QFile::link(target, above + QStringLiteral("/y")));
        }
    }
    const QString config = writeFile(
        QStringLiteral("fill/config.json"),
        R"({"public_room_names_dirs": ["rooms"], "texts_dirs": ["texts/d0"], "total_number_of_users": 2,
            "min_users_in_public_room": 1, "max_users_in_public_room": 2, "total_number_of_public_rooms": 1,
            "total_number_of_text_messages": 5})");
    runUntil(serverArgs(config), QStringLiteral("*** DONE ***"));
    const std::unique_ptr<Engine> engine = openEngine();
    EXPECT_EQ(engine->textMessageEngine()->getTextMessageCount(), 5);
}

TEST_F(FillerProcessTest, AHugePublicRoomCountIsFilledRoomByRoom)
{
    writeFile(QStringLiteral("fill/rooms/names.txt"), "Ops\nLab\n");
    const QString config = writeFile(
        QStringLiteral("fill/config.json"),
        R"({"public_room_names_dirs": ["rooms"], "total_number_of_users": 2, "min_users_in_public_room": 1,
            "max_users_in_public_room": 2, "total_number_of_public_rooms": 2000000000})");
    runUntil(serverArgs(config), QStringLiteral("public rooms created"));
    EXPECT_FALSE(m_output.contains(QStringLiteral("exception"))) << m_output.toStdString();
    const std::unique_ptr<Engine> engine = openEngine();
    EXPECT_FALSE(engine->roomEngine()->getAllRooms().isEmpty());
}

} // namespace
