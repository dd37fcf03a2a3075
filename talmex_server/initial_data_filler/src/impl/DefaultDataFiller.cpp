/*
 * Creates the first content of a server that has no configured fill: the administrator and two
 * test users with pictures read from built-in resources, a private room between the administrator
 * and each test user, a public room pinned for all three, and three HTML messages. fill creates
 * the users through createDefaultUser, then looks each one up again by login to get the ids it
 * uses for the rooms and messages. It writes the private-room messages only after both rooms
 * exist. warnOfInitialPasswords is static and uses only the engine it is given, so it also works
 * on a database this class did not fill.
 */
#include "impl/DefaultDataFiller.h"

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "impl/DefaultAccounts.h"
#include "misc/FileUtil.h"
#include "room/Room.h"
#include "room/RoomProperties.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessageProperties.h"
#include "user/User.h"
#include "user/UserPictureProperties.h"
#include "user/UserProperties.h"

#include <QDateTime>
#include <QDebug>

// Q_INIT_RESOURCE must be used outside any namespace; registering twice is a
// no-op.
static void registerInitialDataFillerResources()
{
    Q_INIT_RESOURCE(initial_data_filler);
}

namespace initial_data_filler_impl {

namespace {

const QString kGettingStartedUrl = QStringLiteral("https://talmex.example/getting-started");
const QString kTestUsersTutorialUrl = QStringLiteral("https://talmex.example/getting-started#test-users");
const QString kVideoGuideUrl = QStringLiteral("https://talmex.example/getting-started/video");
const QString kLiveSupportUrl = QStringLiteral("https://talmex.example/");
const QString kFeedbackUrl = QStringLiteral("https://talmex.example/feedback");

// Reads each picture from a resource path built from the login and "-user-picture.png", in the
// order administrator, first test user, second test user. The index i ties each login to its slot,
// so this order must match the order that defaultUserPictures' callers index by.
std::array<QByteArray, 3> loadDefaultUserPictures()
{
    // Qt resources must be registered before the first ":/" path is read; otherwise the reads find
    // no file.
    registerInitialDataFillerResources();
    std::array<QByteArray, 3> pictures;
    const QString logins[] = {adminLogin(), firstTestUserLogin(), secondTestUserLogin()};
    for (int i = 0; i < 3; ++i)
        FileUtil::readAll(QStringLiteral(":/initial_data_filler/") + logins[i] + QStringLiteral("-user-picture.png"),
                          &pictures[i]);
    return pictures;
}

// %1 receives the login, which is also the password, and %2 the tutorial link. arg with two
// strings fills both in one pass, so a "%2" inside a login is not replaced again.
QString testUserIntroduction(const QString& login)
{
    return QStringLiteral("<br/>"
                          "<p>Hello, I'm a test user. You can log into my account to test chat functions</p>"
                          "<ul>"
                          "<li>My login and password are both <b>%1</b></li>"
                          "<li>Read <a href=\"%2\">how to use the test users</a> in the getting-started tutorials</li>"
                          "</ul>"
                          "<br/>")
        .arg(login, kTestUsersTutorialUrl);
}

// %2 receives the second test user's capitalized login and %3 the first's; for example "bob"
// becomes "Bob". %1, %4 and %5 receive the links.
QString welcomeText()
{
    return QStringLiteral("<br/>"
                          "<h2>Welcome to Talmex Messenger! \U0001F44B</h2>"
                          "<p>A new server has been set up, and you can now build your collaboration space. "
                          "Here's what you can do next:</p>"
                          "<ul>"
                          "<li>Watch the <a href=\"%1\">getting-started video guide</a></li>"
                          "<li>Use the test users %2 and %3 to practise and explore</li>"
                          "<li>Start setting up the collaboration environment for your colleagues</li>"
                          "<li>Contact live support through the live-chat button on <a href=\"%4\">our web site</a></li>"
                          "<li>Send us your suggestions through the <a href=\"%5\">feedback form</a></li>"
                          "</ul>"
                          "<br/>")
        .arg(kVideoGuideUrl, capitalized(secondTestUserLogin()), capitalized(firstTestUserLogin()), kLiveSupportUrl,
             kFeedbackUrl);
}

} // namespace

// Because this is a function-local static, the resources are read on the first call only, and
// concurrent first calls wait for that single initialization. The returned pointer stays valid for
// the rest of the process.
const std::array<QByteArray, 3>* defaultUserPictures()
{
    static const std::array<QByteArray, 3> pictures = loadDefaultUserPictures();
    return &pictures;
}

// Takes the next user id from the user engine and creates an active user under it, with the
// login's own hash as password and createdUtcMillis for both time arguments. It then stores the
// picture under the same id and returns that id.
qint64 DefaultDataFiller::createDefaultUser(const QString& login, const QString& displayName, bool isAdmin,
                                            qint64 createdUtcMillis, const QByteArray& picture)
{
    UserProperties properties;
    properties.m_nickname = displayName;
    // The initial password is the login itself, known to anyone who reads
    // this: it must be changed at the first log-in.
    properties.m_isUserForcedToChangeItsPassword = true;
    const qint64 userId = m_engine->userEngine()->nextUserId();
    m_engine->userEngine()->createUser(User(userId, login, User::hashPassword(login), UserStatus::Active, isAdmin,
                                            properties, createdUtcMillis, createdUtcMillis));
    m_engine->userPictureEngine()->setUserPicture(userId, picture, UserPictureProperties());
    return userId;
}

// A login is listed when its user exists and the stored hash equals hashPassword applied to the
// login itself. A missing account is passed over without a warning.
void DefaultDataFiller::warnOfInitialPasswords(Engine* engine)
{
    QStringList logins;
    for (const QString& login : {adminLogin(), firstTestUserLogin(), secondTestUserLogin()}) {
        const User user = engine->userEngine()->getUserByUserName(login);
        if (!user.isNull() && user.passwordHash() == User::hashPassword(login))
            logins.append(login);
    }
    if (logins.isEmpty())
        return;
    // The logins are joined by single spaces, for example "admin alice".
    qWarning().noquote() << "Default accounts" << logins.join(QLatin1Char(' '))
                         << "still have their logins as initial passwords; each must change its password at the "
                            "first log-in.";
}

void DefaultDataFiller::fill()
{
    const std::array<QByteArray, 3>& pictures = *defaultUserPictures();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // In cloud mode the administrator's creation time is 0, the epoch; otherwise it is the now
    // read above. Each test user reads the clock again, so its time is at or after now.
    createDefaultUser(adminLogin(), capitalized(adminLogin()), true, m_isCloud ? 0 : now, pictures[0]);
    createDefaultUser(firstTestUserLogin(), testUserDisplayName(firstTestUserLogin()), false,
                      QDateTime::currentMSecsSinceEpoch(), pictures[1]);
    createDefaultUser(secondTestUserLogin(), testUserDisplayName(secondTestUserLogin()), false,
                      QDateTime::currentMSecsSinceEpoch(), pictures[2]);
    warnOfInitialPasswords(m_engine);

    const qint64 adminId = m_engine->userEngine()->getUserByUserName(adminLogin()).userId();
    const qint64 firstId = m_engine->userEngine()->getUserByUserName(firstTestUserLogin()).userId();
    const qint64 secondId = m_engine->userEngine()->getUserByUserName(secondTestUserLogin()).userId();

    RoomEngine* roomEngine = m_engine->roomEngine();
    roomEngine->createPrivateRoom(adminId, firstId);
    roomEngine->createPrivateRoom(adminId, secondId);
    // The room ids are found again from each room's two members rather than taken from
    // createPrivateRoom.
    const qint64 firstPrivateRoomId = roomEngine->getPrivateRoomByUserIds(adminId, firstId).roomId();
    const qint64 secondPrivateRoomId = roomEngine->getPrivateRoomByUserIds(adminId, secondId).roomId();

    const qint64 roomTime = QDateTime::currentMSecsSinceEpoch();
    const qint64 welcomeRoomId = roomEngine->nextRoomId();
    // The room's two time arguments are both roomTime, read once just before.
    const Room welcomeRoom(welcomeRoomId, RoomType::Public, QStringLiteral("Welcome!"), RoomProperties(), roomTime,
                           roomTime);
    UserToRoomRelationProperties pinned;
    pinned.m_isPinned = true;
    UserToRoomRelationSet relations;
    // All three users get a relation to the new room with m_isPinned set, and these relations are
    // stored together with the room in a single createRoom call.
    for (qint64 userId : {adminId, firstId, secondId})
        relations.insert(UserToRoomRelation(userId, welcomeRoomId, pinned));
    roomEngine->createRoom(welcomeRoom, relations);

    TextMessageEngine* textMessageEngine = m_engine->textMessageEngine();
    // Each message is regular HTML. The first test user writes in its private room with the
    // administrator and the second test user in its own. The first test user also posts the
    // welcome text in the public room.
    textMessageEngine->createTextMessage(firstId, firstPrivateRoomId, 0, TextMessageType::Regular,
                                         TextMarkupType::TextHtml, testUserIntroduction(firstTestUserLogin()),
                                         TextMessageProperties());
    textMessageEngine->createTextMessage(secondId, secondPrivateRoomId, 0, TextMessageType::Regular,
                                         TextMarkupType::TextHtml, testUserIntroduction(secondTestUserLogin()),
                                         TextMessageProperties());
    textMessageEngine->createTextMessage(firstId, welcomeRoomId, 0, TextMessageType::Regular,
                                         TextMarkupType::TextHtml, welcomeText(), TextMessageProperties());
}

} // namespace initial_data_filler_impl
