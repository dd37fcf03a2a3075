/*
 * Checks the user-administration handlers (creation, renaming, password changes, forced password
 * resets, profile edits, admin role and status) by answering requests as an administrator or as
 * the user itself. Each test then reads users back from the user engine and inspects the recorded
 * events. SetUp calls skipFixtureUserIds() before adding user 1 with the admin flag and user 2 as
 * an ordinary user. It then gives user 2 a known password through setPassword(), which also
 * discards that write's events, so every test starts with none. The last test uses a bare fixture,
 * so it can place a user on an id the engine's counter does not know of.
 */
#include "HandlerTestFixture.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "handlers/users/UserAdministrationRequests.h"
#include "options/DirectoryServerOptions.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QRegularExpression>

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

constexpr qint64 kAccountsAdmin = 1;
constexpr qint64 kOrdinary = 2;
// This id is never added, so any request for it reaches the not-found path.
constexpr qint64 kNoSuchUser = 99;
// A password the validator accepts, used wherever a change is meant to succeed.
const QString kGoodPassword = QStringLiteral("Str0ng!Passw0rd#2024");

using client_server_protocol::ResponseError;

class UserAdministrationTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        skipFixtureUserIds();
        addUser(kAccountsAdmin, true);
        addUser(kOrdinary);
        setPassword(kOrdinary, QStringLiteral("old-Passw0rd!x"));
    }

    User user(qint64 userId) const { return m_engine->userEngine()->getUserByUserId(userId); }

    void setPassword(qint64 userId, const QString& password)
    {
        // Rebuilds the stored user with every field kept, including both timestamps, and only the
        // hash replaced.
        const User stored = user(userId);
        m_engine->userEngine()->updateUser(User(userId, stored.userName(), User::hashPassword(password),
                                                stored.status(), stored.isAdmin(), stored.properties(),
                                                stored.createdUtcMillis(), stored.lastModifiedUtcMillis()));
        // Discards the update event of this seeding write.
        takeEvents();
    }
};

} // namespace

TEST_F(UserAdministrationTest, CreatedUserIsActiveOrdinaryAndCarriesItsPasswordHash)
{
    UserProperties properties;
    properties.m_firstName = QStringLiteral("Ada");
    const auto response = answer(scope(kAccountsAdmin), CreateUserRequest(1, QStringLiteral("ada"), kGoodPassword, properties));
    ASSERT_EQ(response->error(), ResponseError());
    const User created = response->createdUser();
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(created.userName(), QStringLiteral("ada"));
    EXPECT_EQ(created.passwordHash(), User::hashPassword(kGoodPassword));
    EXPECT_EQ(created.status(), UserStatus::Active);
    EXPECT_FALSE(created.isAdmin());
    EXPECT_EQ(created.properties(), properties);
    // A fresh user's creation and modification times are the same value.
    EXPECT_EQ(created.createdUtcMillis(), created.lastModifiedUtcMillis());
    EXPECT_EQ(user(created.userId()).userName(), QStringLiteral("ada"));
    EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("UserCreatedEngineEvent")});
}

TEST_F(UserAdministrationTest, CreationRefusalsNameTheValidatorsMessageAndWriteNothing)
{
    struct Row {
        const char* what;
        QString userName;
        QString password;
        QString expectedFragment;
    };
    // Only the taken-name row checks a fragment of the validator's text; the other rows check just
    // that some CommonError text is returned.
    const Row rows[] = {
        {"name taken", QStringLiteral("user2"), kGoodPassword, QStringLiteral("username is already taken")},
        {"name with a blank", QStringLiteral("a b"), kGoodPassword, QString()},
        {"empty name", QString(), kGoodPassword, QString()},
        {"empty password", QStringLiteral("fresh"), QString(), QString()},
        {"password of non-ASCII letters", QStringLiteral("fresh"), QStringLiteral("пароль-пароль"), QString()},
    };
    // Kept so the counter can be compared once all refusals have run.
    const qint64 nextIdBefore = m_engine->userEngine()->nextUserId();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto response = answer(scope(kAccountsAdmin), CreateUserRequest(2, row.userName, row.password, UserProperties()));
        EXPECT_EQ(response->error().errorCode(), client_server_protocol::ResponseErrorCode::CommonError);
        EXPECT_FALSE(response->error().errorText().isEmpty());
        EXPECT_TRUE(response->error().errorText().contains(row.expectedFragment)) << response->error().errorText().toStdString();
        EXPECT_TRUE(response->createdUser().isNull());
    }
    EXPECT_TRUE(takeEvents().isEmpty());
    // Still only the two SetUp users, so no refused row stored anything.
    EXPECT_EQ(m_engine->userEngine()->getAllUsers().size(), 2);
    // The taken name is refused before an id is drawn.
    EXPECT_EQ(m_engine->userEngine()->nextUserId(), nextIdBefore + 1);
}

TEST_F(UserAdministrationTest, RenameRefusesAnyTakenNameTheUsersOwnIncluded)
{
    // user2 is kOrdinary's own current name, and even that rename is refused as taken.
    const auto own = answer(scope(kAccountsAdmin), SetUserNameRequest(1, kOrdinary, QStringLiteral("user2")));
    EXPECT_TRUE(own->error().errorText().contains(QStringLiteral("\"user2\" username is already taken")));
    // The refusal still echoes the id it was asked about.
    EXPECT_EQ(own->userId(), kOrdinary);
    const auto missing = answer(scope(kAccountsAdmin), SetUserNameRequest(2, kNoSuchUser, QStringLiteral("fresh")));
    EXPECT_EQ(missing->error(), ResponseError(EngineUtil::userNotFoundText(kNoSuchUser)));
    EXPECT_TRUE(takeEvents().isEmpty());

    const auto renamed = answer(scope(kAccountsAdmin), SetUserNameRequest(3, kOrdinary, QStringLiteral("fresh")));
    EXPECT_EQ(renamed->error(), ResponseError());
    EXPECT_EQ(user(kOrdinary).userName(), QStringLiteral("fresh"));
}

TEST_F(UserAdministrationTest, OwnPasswordChangeNeedsTheCurrentPasswordAnAdministratorsDoesNot)
{
    // An own password change with a wrong current password is refused with a fixed text.
    const auto wrongCurrent =
        answer(scope(kOrdinary), SetUserPasswordRequest(1, kOrdinary, QStringLiteral("wrong"), kGoodPassword));
    EXPECT_EQ(wrongCurrent->error(),
              ResponseError(QStringLiteral("Provided current password and real current password do not match.")));
    EXPECT_EQ(wrongCurrent->userId(), kOrdinary);
    // The right current password with an empty new one fails validation, and the hash stays the
    // old one.
    const auto weak = answer(scope(kOrdinary),
                             SetUserPasswordRequest(2, kOrdinary, QStringLiteral("old-Passw0rd!x"), QString()));
    EXPECT_EQ(weak->error().errorCode(), client_server_protocol::ResponseErrorCode::CommonError);
    EXPECT_EQ(user(kOrdinary).passwordHash(), User::hashPassword(QStringLiteral("old-Passw0rd!x")));

    const auto own = answer(scope(kOrdinary),
                            SetUserPasswordRequest(3, kOrdinary, QStringLiteral("old-Passw0rd!x"), kGoodPassword));
    EXPECT_EQ(own->error(), ResponseError());
    EXPECT_EQ(user(kOrdinary).passwordHash(), User::hashPassword(kGoodPassword));

    const QString byAdmin = QStringLiteral("Adm1n-Chosen!pw");
    // An administrator changing another user's password sends an empty current password and
    // succeeds.
    const auto admin = answer(scope(kAccountsAdmin), SetUserPasswordRequest(4, kOrdinary, QString(), byAdmin));
    EXPECT_EQ(admin->error(), ResponseError());
    EXPECT_EQ(user(kOrdinary).passwordHash(), User::hashPassword(byAdmin));

    const auto missing = answer(scope(kAccountsAdmin), SetUserPasswordRequest(5, kNoSuchUser, QString(), byAdmin));
    EXPECT_EQ(missing->error(), ResponseError(EngineUtil::userNotFoundText(kNoSuchUser)));
    // The not-found answer still echoes the requested id.
    EXPECT_EQ(missing->userId(), kNoSuchUser);
}

TEST_F(UserAdministrationTest, ForcedChangeGivesATemporaryPasswordUntilTheNextChange)
{
    const auto forced = answer(scope(kAccountsAdmin), ForceUserToChangeItsPasswordRequest(1, kOrdinary));
    ASSERT_EQ(forced->error(), ResponseError());
    EXPECT_EQ(forced->userId(), kOrdinary);
    // The temporary password is 32 lowercase hex digits, its hash replaces the stored one, and the
    // user is flagged to change it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(forced->newTemporaryPassword()).hasMatch());
    EXPECT_EQ(user(kOrdinary).passwordHash(), User::hashPassword(forced->newTemporaryPassword()));
    EXPECT_TRUE(user(kOrdinary).properties().m_isUserForcedToChangeItsPassword);

    // The user passes the temporary password as its current one; the change succeeds and clears
    // the flag.
    const auto changed = answer(scope(kOrdinary), SetUserPasswordRequest(2, kOrdinary, forced->newTemporaryPassword(),
                                                                         kGoodPassword));
    EXPECT_EQ(changed->error(), ResponseError());
    EXPECT_FALSE(user(kOrdinary).properties().m_isUserForcedToChangeItsPassword);
}

TEST_F(UserAdministrationTest, ForcedChangeIsRefusedWhileTheDirectoryServerLogsUsersIn)
{
    // While these options are set, resets are refused for the existing user and for the missing
    // one alike, with the directory message rather than not-found, and the password stays
    // unchanged.
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions(
        true, HostPort(QStringLiteral("127.0.0.1"), 389), false, QString(), QString(), QString(), QString(), false, 0,
        DirectoryFieldMapping()));
    for (const qint64 userId : {kOrdinary, kNoSuchUser}) {
        const auto refused = answer(scope(kAccountsAdmin), ForceUserToChangeItsPasswordRequest(1, userId));
        EXPECT_EQ(refused->error(),
                  ResponseError(QStringLiteral("User password reset is not available when using Directory Server")));
        EXPECT_TRUE(refused->newTemporaryPassword().isEmpty());
    }
    EXPECT_EQ(user(kOrdinary).passwordHash(), User::hashPassword(QStringLiteral("old-Passw0rd!x")));
}

TEST_F(UserAdministrationTest, ProfileKeepsOneEmailAddressThePermissionsAndTheFlags)
{
    // Seeds all-denied permissions, the forced-change flag and a modification time of 1, to show
    // which of these a profile edit keeps.
    UserProperties stored = user(kOrdinary).properties();
    stored.m_personalGlobalPermissions = GlobalPermissions::allDenied();
    stored.m_isUserForcedToChangeItsPassword = true;
    const User before = user(kOrdinary);
    m_engine->userEngine()->updateUser(User(kOrdinary, before.userName(), before.passwordHash(), before.status(),
                                            before.isAdmin(), stored, before.createdUtcMillis(), 1));

    // The request tries to change the nickname, three addresses, permissions and the directory
    // flag.
    UserProperties given;
    given.m_nickname = QStringLiteral("Bobby");
    given.m_emailAddresses = {QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("c@x.org")};
    given.m_personalGlobalPermissions = GlobalPermissions();
    given.m_isUserFromDirectoryServer = true;
    EXPECT_EQ(answer(scope(kOrdinary), SetUserProfileFieldsRequest(1, kOrdinary, given))->error(), ResponseError());
    const UserProperties three = user(kOrdinary).properties();
    EXPECT_EQ(three.m_nickname, QStringLiteral("Bobby"));
    // Only the first address is kept; permissions and the forced flag stay as stored, and the
    // directory flag is not taken from the request.
    EXPECT_EQ(three.m_emailAddresses, QStringList{QStringLiteral("a@x.org")});
    EXPECT_EQ(three.m_personalGlobalPermissions, GlobalPermissions::allDenied());
    EXPECT_TRUE(three.m_isUserForcedToChangeItsPassword);
    EXPECT_FALSE(three.m_isUserFromDirectoryServer);
    // The edit raised the modification time past the seeded 1.
    EXPECT_GT(user(kOrdinary).lastModifiedUtcMillis(), 1);

    given.m_emailAddresses.clear();
    answer(scope(kOrdinary), SetUserProfileFieldsRequest(2, kOrdinary, given));
    // An empty address list is stored as a list holding one empty string.
    EXPECT_EQ(user(kOrdinary).properties().m_emailAddresses, QStringList{QString()});

    takeEvents();
    // Editing the profile of a missing user answers no error and emits no event.
    EXPECT_EQ(answer(scope(kAccountsAdmin), SetUserProfileFieldsRequest(3, kNoSuchUser, given))->error(), ResponseError());
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(UserAdministrationTest, RoleAndStatusChangeOnlyTheirFieldAndTheTime)
{
    const User before = user(kOrdinary);
    // Role and status are changed one after the other; every other field stays as it was, and only
    // the modification time moves forward.
    EXPECT_EQ(answer(scope(kAccountsAdmin), SetUserAdminRoleRequest(1, kOrdinary, true))->error(), ResponseError());
    EXPECT_EQ(answer(scope(kAccountsAdmin), SetUserStatusRequest(2, kOrdinary, UserStatus::Suspended))->error(),
              ResponseError());
    const User after = user(kOrdinary);
    EXPECT_TRUE(after.isAdmin());
    EXPECT_EQ(after.status(), UserStatus::Suspended);
    EXPECT_EQ(after.userName(), before.userName());
    EXPECT_EQ(after.passwordHash(), before.passwordHash());
    EXPECT_EQ(after.properties(), before.properties());
    EXPECT_EQ(after.createdUtcMillis(), before.createdUtcMillis());
    EXPECT_GT(after.lastModifiedUtcMillis(), before.lastModifiedUtcMillis());

    // Both setters answer not-found for a missing user.
    EXPECT_EQ(answer(scope(kAccountsAdmin), SetUserAdminRoleRequest(3, kNoSuchUser, true))->error(),
              ResponseError(EngineUtil::userNotFoundText(kNoSuchUser)));
    EXPECT_EQ(answer(scope(kAccountsAdmin), SetUserStatusRequest(4, kNoSuchUser, UserStatus::Active))->error(),
              ResponseError(EngineUtil::userNotFoundText(kNoSuchUser)));
}

namespace {

// Users put in place with ids the engine's counter does not know of.
class UserCreationOverTakenIdTest : public HandlerTest {};

} // namespace

// The engine refuses an id in use without a word: the answer must not pass
// off the user who holds it as the new one.
TEST_F(UserCreationOverTakenIdTest, IsAnsweredCannotCreateUser)
{
    // User 1 is placed directly, so the handler's creation draws an id already held; the answer is
    // the generic refusal with a null user, never user 1 passed off as new.
    addUser(1, true);
    const auto response =
        answer(scope(1), CreateUserRequest(1, QStringLiteral("newcomer"), kGoodPassword, UserProperties()));
    EXPECT_EQ(response->error(), ResponseError(QStringLiteral("Cannot create user")));
    EXPECT_TRUE(response->createdUser().isNull());
}

} // namespace handler_test
