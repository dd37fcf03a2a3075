// The launcher of the filler against a real database: the default data, a
// configured fill with exact counts and real attachment files, and a
// database that already holds a user.
#include "FillerFixture.h"

#include "attachment/AttachmentSet.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "impl/FillerFiles.h"
#include "impl/InitialTestDataFiller.h"
#include "room/Room.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessage.h"
#include "user/User.h"
#include "user/UserPicture.h"
#include "user/UserProperties.h"
#include "user/UserSet.h"
#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

using initial_data_filler_impl::InitialTestDataFiller;

namespace {

using FillerTest = FillerFixture;

// Collects every message by walking all rooms, taking the ids from each room's id-to-last-modified
// map and making one engine call per message.
QList<TextMessage> allTextMessages(Engine* engine)
{
    QList<TextMessage> messages;
    const RoomSet rooms = engine->roomEngine()->getAllRooms();
    for (const Room& room : rooms.rooms()) {
        const auto ids = engine->textMessageEngine()->getTextMessageIdToLastModifiedByRoomId(room.roomId()).keys();
        for (qint64 id : ids)
            messages.append(engine->textMessageEngine()->getTextMessageByTextMessageId(id));
    }
    return messages;
}

TEST_F(FillerTest, EmptyDatabaseWithoutConfigurationGetsTheDefaultData)
{
    test_support::LogCapture log;
    // An empty configFilePath selects the default data; isCloud false keeps the creation times
    // real.
    ASSERT_TRUE(initial_data_filler_impl::fillDatabaseIfEmpty(QString(), false, m_host.get(), m_engine.get()));

    const UserSet users = m_engine->userEngine()->getAllUsers();
    // The default data has three users, the administrator among them, and three rooms, only one of
    // them public.
    ASSERT_EQ(users.size(), 3);
    for (const User& user : users.users()) {
        // The initial password is the login: the first log-in must change it.
        EXPECT_EQ(user.passwordHash(), User::hashPassword(user.userName()));
        EXPECT_TRUE(user.properties().m_isUserForcedToChangeItsPassword) << user.userName().toStdString();
        EXPECT_FALSE(m_engine->userPictureEngine()->getUserPictureByUserId(user.userId()).isNull());
        // Only the user named admin is an administrator.
        EXPECT_EQ(user.isAdmin(), user.userName() == QStringLiteral("admin"));
        EXPECT_GT(user.createdUtcMillis(), 0);
    }
    // The log must tell that a password change is needed.
    EXPECT_TRUE(log.contains(QStringLiteral("must change its password")));

    const RoomSet rooms = m_engine->roomEngine()->getAllRooms();
    ASSERT_EQ(rooms.size(), 3);
    int publicRooms = 0;
    for (const Room& room : rooms.rooms()) {
        if (room.roomType() != RoomType::Public)
            continue;
        ++publicRooms;
        EXPECT_EQ(room.roomName(), QStringLiteral("Welcome!"));
        const UserToRoomRelationSet relations =
            m_engine->userToRoomRelationEngine()->getUserToRoomRelationsByRoomId(room.roomId());
        ASSERT_EQ(relations.size(), 3);
        // Every member of the welcome room has that room pinned.
        for (const UserToRoomRelation& member : relations.relations())
            EXPECT_TRUE(member.properties().m_isPinned);
    }
    EXPECT_EQ(publicRooms, 1);

    const QList<TextMessage> messages = allTextMessages(m_engine.get());
    ASSERT_EQ(messages.size(), 3);
    // The welcome message, the one with the h2 heading, must be by alice.
    const qint64 firstTestUserId = m_engine->userEngine()->getUserByUserName(QStringLiteral("alice")).userId();
    for (const TextMessage& message : messages) {
        EXPECT_EQ(message.textMarkupType(), TextMarkupType::TextHtml);
        if (message.text().contains(QStringLiteral("<h2>Welcome")))
            EXPECT_EQ(message.userId(), firstTestUserId);
    }
}

TEST_F(FillerTest, CloudAdministratorIsStampedZero)
{
    ASSERT_TRUE(initial_data_filler_impl::fillDatabaseIfEmpty(QString(), true, m_host.get(), m_engine.get()));
    // In cloud mode only the administrator's creation time is 0; the other users keep the real
    // time.
    EXPECT_EQ(m_engine->userEngine()->getUserByUserName(QStringLiteral("admin")).createdUtcMillis(), 0);
    EXPECT_GT(m_engine->userEngine()->getUserByUserName(QStringLiteral("bob")).createdUtcMillis(), 0);
}

TEST_F(FillerTest, DatabaseWithAUserIsLeftAlone)
{
    const qint64 id = m_engine->userEngine()->nextUserId();
    // A single user is enough to make the database count as not empty.
    m_engine->userEngine()->createUser(
        User(id, QStringLiteral("carol"), User::hashPassword(QStringLiteral("x")), UserStatus::Active, true,
             UserProperties(), 1, 1));
    // Neither the default data nor a configuration, not even a missing one.
    ASSERT_TRUE(initial_data_filler_impl::fillDatabaseIfEmpty(QString(), false, m_host.get(), m_engine.get()));
    // Once a user exists, the missing configuration file is never looked at, so this call also
    // returns true.
    ASSERT_TRUE(initial_data_filler_impl::fillDatabaseIfEmpty(path(QStringLiteral("missing.json")), false,
                                                              m_host.get(), m_engine.get()));
    // Still only carol, and no rooms at all.
    EXPECT_EQ(m_engine->userEngine()->getAllUsers().size(), 1);
    EXPECT_TRUE(m_engine->roomEngine()->getAllRooms().isEmpty());
}

TEST_F(FillerTest, MissingConfigurationIsRefused)
{
    // An empty database with a missing configuration file is refused, and nothing is written.
    EXPECT_FALSE(initial_data_filler_impl::fillDatabaseIfEmpty(path(QStringLiteral("missing.json")), false,
                                                               m_host.get(), m_engine.get()));
    EXPECT_TRUE(m_engine->userEngine()->getAllUsers().isEmpty());
}

class ConfiguredFillTest : public FillerFixture {
protected:
    // Runs a configured fill to its end.
    void fill(const QByteArray& json)
    {
        // Each fill rewrites fill/config.json, so the material folders named in it resolve below
        // fill/.
        const QString config = writeFile(QStringLiteral("fill/config.json"), json);
        InitialTestDataFiller* filler = nullptr;
        // The last argument receives the filler that keeps running on the event loop, so the fill
        // is not yet finished when this call returns.
        ASSERT_TRUE(initial_data_filler_impl::fillDatabaseIfEmpty(config, false, m_host.get(), m_engine.get(),
                                                                  &filler));
        ASSERT_NE(filler, nullptr);
        // Waits for the filler to finish, with 120000 as the bound, then for its writes to commit,
        // before the test reads the database.
        ASSERT_TRUE(test_support::waitUntil([&] { return filler->isDone(); }, 120000));
        ASSERT_TRUE(test_support::waitUntil([&] { return !m_engine->hasUncommittedWrites(); }));
    }

    void writeMaterial()
    {
        // Three characters, each picture file holding only text that names it.
        for (const char* name : {"Ann_Lee.jpg", "Bo_Chan.jpg", "Cy.jpg"})
            writeFile(QStringLiteral("fill/chars/") + QLatin1String(name), QByteArray("picture of ") + name);
        // Four lines, one of them blank, make three room names.
        writeFile(QStringLiteral("fill/rooms/names.txt"), "Sales\nDesign\n\nSupport\n");
        writeFile(QStringLiteral("fill/texts/t.txt"), "first line\nsecond line\nthird line\n");
        writeFile(QStringLiteral("fill/files/one.txt"), "attachment one");
        // Two attachment files of different sizes, 14 and 5000 bytes.
        writeFile(QStringLiteral("fill/files/two.bin"), QByteArray(5000, 'x'));
    }
};

TEST_F(ConfiguredFillTest, CountsMatchAndEachAttachmentFileHasItsDigest)
{
    writeMaterial();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    test_support::LogCapture log;
    // The minimum is above the maximum on purpose: the member check below expects such bounds to
    // act as [2, 5].
    fill(R"({"characters_dirs": ["chars"], "public_room_names_dirs": ["rooms"], "texts_dirs": ["texts"],
             "attachments_dirs": ["files"], "total_number_of_users": 7, "min_users_in_public_room": 5,
             "max_users_in_public_room": 2, "number_of_private_rooms_per_user": 2,
             "total_number_of_public_rooms": 4, "total_number_of_text_messages": 40,
             "total_number_of_attachments": 9})");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // Seven users as asked: the administrator and six made from the three
    // characters, each serving twice, numbered the second time. Whoever has
    // its login as password must change it; the administrator has no
    // picture, and reading none is no failure.
    const UserSet users = m_engine->userEngine()->getAllUsers();
    EXPECT_EQ(users.size(), 7);
    const User admin = m_engine->userEngine()->getUserByUserName(QStringLiteral("admin"));
    ASSERT_FALSE(admin.isNull());
    EXPECT_TRUE(admin.isAdmin());
    // The administrator plus the three characters twice over, the second round numbered 1.
    for (const char* name : {"admin", "ann", "bo", "cy", "ann1", "bo1", "cy1"}) {
        const User user = m_engine->userEngine()->getUserByUserName(QString::fromLatin1(name));
        ASSERT_FALSE(user.isNull()) << name;
        // A user is forced to change its password exactly when the password is its login: true for
        // the plain names, false for the numbered ones.
        EXPECT_EQ(user.properties().m_isUserForcedToChangeItsPassword,
                  user.passwordHash() == User::hashPassword(user.userName()))
            << name;
    }
    // No material file may have been skipped.
    EXPECT_FALSE(log.contains(QStringLiteral("Not a regular file"))) << log.messages().join('\n').toStdString();

    int publicRooms = 0;
    int privateRooms = 0;
    const RoomSet rooms = m_engine->roomEngine()->getAllRooms();
    for (const Room& room : rooms.rooms()) {
        if (room.roomType() == RoomType::Public) {
            ++publicRooms;
            // Inverted bounds count as [2, 5].
            const int members = int(m_engine->userToRoomRelationEngine()->getUserIdsByRoomId(room.roomId()).size());
            EXPECT_GE(members, 2);
            EXPECT_LE(members, 5);
        } else {
            ++privateRooms;
        }
    }
    // Four rooms from three names, so one name serves twice.
    EXPECT_EQ(publicRooms, 4);
    EXPECT_EQ(privateRooms, 7); // 2 per user for 7 users: 7 pairs

    const QList<TextMessage> messages = allTextMessages(m_engine.get());
    ASSERT_EQ(messages.size(), 40);
    qint64 latest = 0;
    for (const TextMessage& message : messages) {
        EXPECT_FALSE(message.text().isEmpty());
        // No message may carry a timestamp later than the end of the fill.
        EXPECT_LE(message.createdUtcMillis(), after);
        EXPECT_LE(message.lastModifiedUtcMillis(), after);
        latest = qMax(latest, message.createdUtcMillis());
    }
    // The last one is stamped at the time it was made.
    EXPECT_GE(latest, before);

    // Each stored attachment must have its file in the storage, with the size and SHA-1 digest
    // that the database records.
    AttachmentFileStorage* files = AttachmentFileStorage::instance(m_host.get());
    ASSERT_NE(files, nullptr);
    int attachments = 0;
    for (const TextMessage& message : messages) {
        const AttachmentSet ofMessage = m_engine->attachmentEngine()->getAttachmentsByTextMessageId(message.textMessageId());
        for (const Attachment& attachment : ofMessage.attachments()) {
            ++attachments;
            EXPECT_EQ(attachment.attachmentState(), AttachmentState::ReadyForDownloadFromServerToClient);
            QFile file(files->filePath(attachment.attachmentId()));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray bytes = file.readAll();
            EXPECT_EQ(bytes.size(), attachment.fileSize());
            EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1), attachment.fileChecksum());
        }
    }
    // Nine attachments from two files handed out in turn.
    EXPECT_EQ(attachments, 9);
}

TEST_F(ConfiguredFillTest, NumberedNamesSkipNamesThatAreTaken)
{
    // "p1" used twice would be "p11", the plain name of another character.
    for (const char* name : {"P1.jpg", "P11.jpg"})
        writeFile(QStringLiteral("fill/chars/") + QLatin1String(name), "picture");
    test_support::LogCapture log;
    // Six users: the administrator and five from P1 and P11 in turn. If P1 is served first, that
    // gives p1, p11, p12 (p11 is taken), p111 and p13.
    fill(R"({"characters_dirs": ["chars"], "total_number_of_users": 6})");
    EXPECT_EQ(m_engine->userEngine()->getAllUsers().size(), 6);
    // A name clash would show up in the log as the database's constraint error.
    EXPECT_FALSE(log.contains(QStringLiteral("constraint failed")));
}

TEST_F(ConfiguredFillTest, ZeroTotalsAndMissingMaterialMakeNothingAndEnd)
{
    // No names, no texts, no files, no characters: the fill still ends.
    fill(R"({"total_number_of_users": 0, "total_number_of_public_rooms": 3, "total_number_of_text_messages": 0,
             "total_number_of_attachments": 2, "number_of_private_rooms_per_user": 3})");
    EXPECT_TRUE(m_engine->userEngine()->getAllUsers().isEmpty()); // not even the administrator
    EXPECT_TRUE(m_engine->roomEngine()->getAllRooms().isEmpty());
    EXPECT_TRUE(allTextMessages(m_engine.get()).isEmpty());
    // No attachment and no file for the attachments that found no message.
    QDirIterator it(path(QStringLiteral("db/attachments")), QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext());
}

// However many private rooms per user are asked for, each pair of users gets
// at most one, and the count is exact: min(n(n-1)/2, perUser * n / 2).
TEST_F(ConfiguredFillTest, PrivateRoomsJoinDistinctPairsInTheExactCount)
{
    // Ten users, the administrator among them: 45 pairs.
    const struct {
        const char* perUser;
        int expected;
    } cases[] = {{"2", 10}, {"8", 40}, {"2147483647", 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perUser);
        // Each case fills a database of its own.
        TearDown();
        ASSERT_TRUE(QDir(path(QStringLiteral("db"))).removeRecursively());
        SetUp();
        // One character serves all nine non-admin users, the repeats numbered.
        writeFile(QStringLiteral("fill/chars/Ann_Lee.jpg"), "picture");
        fill(QByteArray(R"({"characters_dirs": ["chars"], "total_number_of_users": 10,
                            "number_of_private_rooms_per_user": )")
             + c.perUser + "}");
        QSet<QPair<qint64, qint64>> pairs;
        const RoomSet rooms = m_engine->roomEngine()->getAllRooms();
        for (const Room& room : rooms.rooms()) {
            ASSERT_EQ(room.roomType(), RoomType::Private);
            const QList<qint64> members = m_engine->userToRoomRelationEngine()->getUserIdsByRoomId(room.roomId());
            ASSERT_EQ(members.size(), 2);
            EXPECT_NE(members.at(0), members.at(1));
            // Members are keyed smaller id first, so a repeated pair would leave the set smaller
            // than the room count.
            pairs.insert(qMakePair(qMin(members.at(0), members.at(1)), qMax(members.at(0), members.at(1))));
        }
        EXPECT_EQ(rooms.size(), c.expected);
        EXPECT_EQ(pairs.size(), c.expected);
    }
}

// Files that cannot serve (a FIFO, one over the size bound) are skipped
// naming the file, and the progress lines count only what was stored.
TEST_F(ConfiguredFillTest, SkippedFilesAreNamedAndProgressCountsOnlyStoredItems)
{
    writeFile(QStringLiteral("fill/texts/t.txt"), "a line\n");
    writeFile(QStringLiteral("fill/rooms/names.txt"), "Ops\n");
    // Created empty, then grown past the size bound below.
    const QString huge = writeFile(QStringLiteral("fill/files/huge.bin"), QByteArray());
    const QString fifo = path(QStringLiteral("fill/files/pipe"));
    // A FIFO among the attachment files, which must be skipped without waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Sparse: no disk and no time spent.
        ASSERT_TRUE(file.resize(initial_data_filler_impl::kMaxAttachmentFileBytes + 1));
    }
    test_support::LogCapture log;
    fill(R"({"public_room_names_dirs": ["rooms"], "texts_dirs": ["texts"], "attachments_dirs": ["files"],
             "total_number_of_users": 2, "min_users_in_public_room": 2, "max_users_in_public_room": 2,
             "total_number_of_public_rooms": 1, "total_number_of_text_messages": 3,
             "total_number_of_attachments": 4})");
    // Neither attachment file can serve, so no attachment is stored, although four were asked for.
    EXPECT_EQ(m_engine->attachmentEngine()->getAttachmentCount(), 0);
    // Texts are unaffected: three messages from the file's one line, read again each time.
    EXPECT_EQ(allTextMessages(m_engine.get()).size(), 3);
    // Progress counts only stored items, so it must show zero and never 100%.
    EXPECT_TRUE(log.contains(QStringLiteral("0 (0.00%) attachments created"))) << log.messages().join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("(100.00%) attachments created")));
    EXPECT_TRUE(log.contains(huge)) << "the file over the bound is named";
}

// A FIFO, or a folder named like material, among the texts, the characters,
// the attachment files or the room names is skipped and named, and the fill
// goes on without waiting for a writer of the FIFO.
TEST_F(ConfiguredFillTest, EntriesThatAreNoRegularFilesAreNamedAsSkipped)
{
    writeMaterial();
    QStringList skipped;
    // One FIFO in each material folder; the ones among the texts and room names carry the .txt
    // ending so that they look like material.
    for (const char* fifo : {"fill/texts/pipe.txt", "fill/chars/Pipe_Man.jpg", "fill/files/pipe", "fill/rooms/pipe.txt"}) {
        skipped.append(path(QString::fromLatin1(fifo)));
        ASSERT_EQ(::mkfifo(QFile::encodeName(skipped.last()).constData(), 0600), 0) << fifo;
    }
    // Folders with material names, one with an upper-case .TXT ending, must also be skipped; the
    // attachments folder gets no such folder.
    for (const char* folder : {"fill/texts/folder.txt", "fill/chars/Folder_Man.jpg", "fill/rooms/folder.TXT"}) {
        skipped.append(path(QString::fromLatin1(folder)));
        ASSERT_TRUE(QDir().mkpath(skipped.last())) << folder;
    }
    test_support::LogCapture log;
    fill(R"({"characters_dirs": ["chars"], "public_room_names_dirs": ["rooms"], "texts_dirs": ["texts"],
             "attachments_dirs": ["files"], "total_number_of_users": 4, "min_users_in_public_room": 2,
             "max_users_in_public_room": 3, "total_number_of_public_rooms": 2, "total_number_of_text_messages": 5,
             "total_number_of_attachments": 3})");
    const QStringList lines = log.messages();
    for (const QString& entry : std::as_const(skipped)) {
        // Each skipped entry must appear in a log line that starts with the skip prefix.
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("Not a regular file, skipped:")) && line.contains(entry);
        })) << entry.toStdString() << "\n" << lines.join('\n').toStdString();
    }
    // Only the regular files served.
    EXPECT_EQ(m_engine->userEngine()->getAllUsers().size(), 4);
    // Three attachments, all from the two regular files.
    EXPECT_EQ(m_engine->attachmentEngine()->getAttachmentCount(), 3);
    for (const TextMessage& message : allTextMessages(m_engine.get()))
        EXPECT_FALSE(message.text().isEmpty());
}

// Each step logs its start line, its progress lines and then its "Done.",
// the last progress line before it, and nothing of a step comes after the
// next step's start.
TEST_F(ConfiguredFillTest, EveryStepLogsItsLastProgressLineBeforeItsDone)
{
    writeMaterial();
    test_support::LogCapture log;
    fill(R"({"characters_dirs": ["chars"], "public_room_names_dirs": ["rooms"], "texts_dirs": ["texts"],
             "attachments_dirs": ["files"], "total_number_of_users": 4, "number_of_private_rooms_per_user": 1,
             "min_users_in_public_room": 2, "max_users_in_public_room": 3, "total_number_of_public_rooms": 2,
             "total_number_of_text_messages": 5, "total_number_of_attachments": 3})");
    QStringList steps;
    for (const QString& line : log.messages()) {
        // Keeps only the start lines, the progress lines (those with " created;"), each step's
        // "Done." and the final "*** DONE ***".
        if (line.startsWith(QStringLiteral("### Creating ")) || line.endsWith(QStringLiteral(" created;"))
            || line.contains(QStringLiteral(" created; ")) || line == QStringLiteral("Done.")
            || line == QStringLiteral("*** DONE ***"))
            steps.append(line);
    }
    // The steps, in the order they must run.
    const QStringList names = {QStringLiteral("users"), QStringLiteral("private rooms"), QStringLiteral("public rooms"),
                               QStringLiteral("text messages"), QStringLiteral("attachments")};
    qsizetype at = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_LT(at, steps.size()) << steps.join('\n').toStdString();
        EXPECT_EQ(steps.at(at), QStringLiteral("### Creating ") + name + QStringLiteral("..."));
        const qsizetype done = steps.indexOf(QStringLiteral("Done."), at);
        // At least one progress line must lie between a step's start and its "Done.".
        ASSERT_GT(done, at + 1) << "no progress line before Done.: " << steps.join('\n').toStdString();
        // Every line in between must be a progress line of this step, not of another one.
        for (qsizetype i = at + 1; i < done; ++i)
            EXPECT_TRUE(steps.at(i).contains(QStringLiteral(" ") + name + QStringLiteral(" created;")))
                << steps.at(i).toStdString();
        // The next step's start must follow right after this "Done.".
        at = done + 1;
    }
    // Nothing but the final line may follow the last step.
    ASSERT_EQ(at + 1, steps.size()) << steps.join('\n').toStdString();
    EXPECT_EQ(steps.at(at), QStringLiteral("*** DONE ***"));
}

} // namespace
