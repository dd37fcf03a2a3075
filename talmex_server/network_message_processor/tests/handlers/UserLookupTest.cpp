/*
 * Tests the user lookup handlers, each driven through answer() with the scope of a requesting
 * user. These handlers fetch users by id and search by name, each stripped of password hashes and,
 * where permission is denied, of personal details. They also get, set and remove pictures, answer
 * thumbnails and picture checksums, and renew web API tokens. Small helpers build one-colour PNG
 * and JPEG images in memory, and two byte-editing helpers forge a JPEG whose frame header claims a
 * larger size or hides behind stray bytes. With these, the picture checks can be tested without
 * large files.
 */
#include "HandlerTestFixture.h"
#include "TestJpeg.h"
#include "TestPng.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureDecoding.h"
#include "engine/UserPictureEngine.h"
#include "handlers/users/UserLookupRequests.h"
#include "user/User.h"
#include "user/UserPicture.h"
#include "user/UserSet.h"
#include "web_api/WebApiAccessTokens.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

// The member and the neighbour share room 10; the stranger shares no room with anyone, which the
// checksum test relies on.
constexpr qint64 kLookupAdmin = 1;
constexpr qint64 kLookupMember = 2;
constexpr qint64 kLookupNeighbour = 3;
constexpr qint64 kLookupStranger = 4;
constexpr qint64 kUnknownUser = 99;
constexpr qint64 kSharedRoom = 10;

using client_server_protocol::ResponseError;

// One colour keeps the encoded bytes small even for very large sides, so the pixel bound can be
// reached without reaching the byte bound.
QByteArray pngImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray jpegImage(int width, int height, bool isProgressive)
{
    return test_support::oneColourJpeg(QSize(width, height), Qt::darkCyan, isProgressive);
}

// The JPEG with the size in its frame header replaced: a few kilobytes that
// claim a large picture.
QByteArray withDeclaredJpegSize(QByteArray jpeg, int width, int height)
{
    // Starts past the two-byte start-of-image marker and walks segment by segment.
    qsizetype at = 2;
    // The guard keeps every byte the loop reads, up to offset at + 8, inside the buffer.
    while (at + 9 < jpeg.size()) {
        const auto marker = uchar(jpeg[at + 1]);
        // Big-endian segment length that counts its own two bytes but not the two marker bytes,
        // hence the step of 2 + length; for example, a segment at offset 2 with length 16 moves
        // the cursor to offset 20.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // Markers 0xC0 to 0xC2 open a frame header, the segment that holds the picture's size.
        if (marker >= 0xC0 && marker <= 0xC2) {
            // The frame header stores height before width, each as two big-endian bytes; 8192 is
            // written as 0x20 then 0x00.
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            return jpeg;
        }
        at += 2 + length;
    }
    // The test is marked failed, but the unchanged bytes are returned so the remaining rows still
    // run.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// The JPEG with bytes put right before its frame header: bytes the decoder
// skips on its way to the next marker.
QByteArray withBytesBeforeJpegFrameHeader(const QByteArray& jpeg, const QByteArray& bytes)
{
    // Walks the segments the same way as withDeclaredJpegSize, needing only the marker and length
    // bytes.
    qsizetype at = 2;
    while (at + 3 < jpeg.size()) {
        const auto marker = uchar(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xC2)
            return jpeg.left(at) + bytes + jpeg.mid(at);
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

class UserLookupTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kLookupAdmin, true);
        for (const qint64 userId : {kLookupMember, kLookupNeighbour, kLookupStranger})
            addUserWithDetails(userId);
        // Only the member and the neighbour are placed in the shared room; the admin and the
        // stranger stay outside it.
        addRoom(kSharedRoom, RoomType::Public, {kLookupMember, kLookupNeighbour});
    }

    // Gives each user a first name and a phone number so the tests can see whether those details
    // were hidden. The events raised by creation are discarded so later takeEvents calls see only
    // what a test causes.
    void addUserWithDetails(qint64 userId, const QString& userName = QString())
    {
        UserProperties properties;
        properties.m_firstName = QStringLiteral("First%1").arg(userId);
        properties.m_phoneNumbers = {QStringLiteral("+1 555 %1").arg(userId)};
        m_engine->userEngine()->createUser(User(userId,
                                                userName.isEmpty() ? QStringLiteral("user%1").arg(userId) : userName,
                                                User::hashPassword(QStringLiteral("pw")), UserStatus::Active, false,
                                                properties, 1, 1));
        takeEvents();
    }

    // Denies seeing other users' personal details in the basic permissions; the admin still sees
    // them, as the first test shows.
    void denySeeingDetails()
    {
        GlobalPermissions basic = m_engine->serverPropertyEngine()->getBasicGlobalPermissions();
        basic.m_canSeeOtherUsersPropertiesPersonalDetails = PermissionState::Denied;
        m_engine->serverPropertyEngine()->setBasicGlobalPermissions(basic);
    }
};

} // namespace

TEST_F(UserLookupTest, UsersAreAnsweredWithoutHashesAndWithTheDetailsTheRequesterMaySee)
{
    denySeeingDetails();
    // With details denied, the member still sees their own first name and phone number but not the
    // neighbour's; no answer ever carries a password hash.
    const auto byMember = answer(scope(kLookupMember), UsersByUserIdsRequest(1, FlatSet<qint64>({kLookupNeighbour, kLookupMember})));
    ASSERT_EQ(byMember->users().size(), 2);
    for (const User& user : byMember->users().users()) {
        SCOPED_TRACE(user.userId());
        EXPECT_TRUE(user.passwordHash().isEmpty());
        EXPECT_EQ(user.properties().m_firstName.isEmpty(), user.userId() != kLookupMember);
        EXPECT_EQ(user.properties().m_phoneNumbers.isEmpty(), user.userId() != kLookupMember);
    }
    const auto byAdmin = answer(scope(kLookupAdmin), UsersByUserIdsRequest(2, FlatSet<qint64>({kLookupNeighbour})));
    ASSERT_EQ(byAdmin->users().size(), 1);
    EXPECT_EQ(byAdmin->users().users().first().properties().m_firstName, QStringLiteral("First3"));
    EXPECT_TRUE(byAdmin->users().users().first().passwordHash().isEmpty());
}

TEST_F(UserLookupTest, UsersByIdsAreAscendingOncePerIdWithoutMissingOnes)
{
    // Even with the member listed twice and an unknown id included, the answer holds each known
    // user once, in ascending id order.
    const auto response = answer(scope(kLookupMember), UsersByUserIdsRequest(1, FlatSet<qint64>({kLookupStranger, kLookupMember,
                                                                                          kLookupMember, kUnknownUser})));
    EXPECT_EQ(response->users().userIds().values(), (QList<qint64>{kLookupMember, kLookupStranger}));
}

TEST_F(UserLookupTest, SearchFindsFiveInTheOrderOfTheMatch)
{
    // Creates users 20 to 25 named "needle" with zero to five leading x's, six matches in all.
    for (qint64 userId = 20; userId < 26; ++userId)
        addUserWithDetails(userId, QString(QLatin1Char('x')).repeated(int(userId - 20)) + QStringLiteral("needle"));
    denySeeingDetails();
    // The query is trimmed and matched without regard to case. Only five users come back, the
    // shortest names first, so "xxxxxneedle" is left out; found users are stripped like any other
    // answer.
    const auto found = answer(scope(kLookupMember), SearchUserRequest(1, QStringLiteral("  NEEDLE ")));
    QStringList names;
    for (const User& user : found->foundUsers()) {
        names.append(user.userName());
        EXPECT_TRUE(user.passwordHash().isEmpty());
        EXPECT_TRUE(user.properties().m_firstName.isEmpty());
    }
    EXPECT_EQ(names, (QStringList{"needle", "xneedle", "xxneedle", "xxxneedle", "xxxxneedle"}));
    // An empty query finds nobody rather than everyone.
    EXPECT_TRUE(answer(scope(kLookupMember), SearchUserRequest(2, QString()))->foundUsers().isEmpty());
}

TEST_F(UserLookupTest, PictureIsAnsweredByItsLastModifiedTime)
{
    // A last-modified time of 0 asks for the picture outright; with none stored the status is
    // not-found, the requested user id is echoed and the picture is null.
    const auto none = answer(scope(kLookupMember), UserPictureRequest(1, kLookupNeighbour, 0));
    EXPECT_EQ(none->status(), UserPictureResponse::StatusNotFound);
    EXPECT_EQ(none->userId(), kLookupNeighbour);
    EXPECT_TRUE(none->userPicture().isNull());

    const QByteArray png = pngImage(100, 80);
    // Users set their own pictures here; the error must equal a default ResponseError, meaning
    // success.
    ASSERT_EQ(answer(scope(kLookupNeighbour), SetUserPictureRequest(2, kLookupNeighbour, png, UserPictureProperties()))->error(),
              ResponseError());
    const auto fresh = answer(scope(kLookupMember), UserPictureRequest(3, kLookupNeighbour, 0));
    ASSERT_EQ(fresh->status(), UserPictureResponse::CreatedOrUpdated);
    EXPECT_EQ(fresh->userPicture().imageData(), png);
    // Sending back the time just received gets not-modified and no picture data, so clients
    // download only changed pictures.
    const auto current =
        answer(scope(kLookupMember), UserPictureRequest(4, kLookupNeighbour, fresh->userPicture().lastModifiedUtcMillis()));
    EXPECT_EQ(current->status(), UserPictureResponse::StatusNotModified);
    EXPECT_TRUE(current->userPicture().isNull());
    EXPECT_FALSE(answer(scope(kLookupMember), UserThumbnailsRequest(5, FlatSet<qint64>({kLookupNeighbour})))
                     ->userThumbnails()
                     .value(kLookupNeighbour)
                     .isEmpty());

    // Empty data removes the picture.
    EXPECT_EQ(answer(scope(kLookupNeighbour), SetUserPictureRequest(6, kLookupNeighbour, QByteArray(), UserPictureProperties()))
                  ->error(),
              ResponseError());
    EXPECT_EQ(answer(scope(kLookupMember), UserPictureRequest(7, kLookupNeighbour, 0))->status(),
              UserPictureResponse::StatusNotFound);
    const auto thumbnails =
        answer(scope(kLookupMember), UserThumbnailsRequest(8, FlatSet<qint64>({kLookupNeighbour, kUnknownUser})))->userThumbnails();
    // Every requested id gets a key, even a removed picture or an unknown user, whose value is
    // empty.
    EXPECT_EQ(thumbnails.keys(), (QList<qint64>{kLookupNeighbour, kUnknownUser}));
    EXPECT_TRUE(thumbnails.value(kLookupNeighbour).isEmpty());
    // An empty id set gives an empty map.
    EXPECT_TRUE(answer(scope(kLookupMember), UserThumbnailsRequest(9, FlatSet<qint64>()))->userThumbnails().isEmpty());
}

TEST_F(UserLookupTest, PictureThatIsNoImageOrTooLargeIsRefusedAndNothingStored)
{
    // Tiny files whose headers claim images of 20,000 by 20,000 pixels and
    // of one pixel a side more than allowed: refused before decoding.
    const QByteArray hugeHeader = QByteArrayLiteral("P6\n20000 20000\n255\n") + QByteArray(16, '\0');
    // 8193 is one past the 8192-per-side bound named in the expected reason text.
    const QByteArray oneTooWide = QByteArrayLiteral("P6\n8193 10\n255\n") + QByteArray(16, '\0');
    struct Row {
        const char* what;
        QByteArray data;
        const char* reason;
    };
    const Row rows[] = {
        {"not an image", QByteArrayLiteral("certainly not a picture"), "not an image"},
        {"truncated image", pngImage(50, 50).left(60), "not an image"},
        {"too many bytes", QByteArray(UserPictureBounds::kMaxBytes + 1, 'x'), "bytes"},
        {"too many pixels a side", hugeHeader, "pixels"},
        {"one pixel too wide", oneTooWide, "8193x10 pixels, at most 8192 per side"},
        {"one pixel too high", pngImage(1, UserPictureBounds::kMaxSide + 1), "1x8193 pixels"},
        // Inside the bounds of a side, but a progressive JPEG keeps every
        // coefficient of the picture while decoding: 2 bytes a sample besides
        // the 4 bytes a pixel of the image, far past the decoding budget for
        // the largest. Refused before decoding.
        {"progressive JPEG claiming the largest size",
         withDeclaredJpegSize(jpegImage(16, 16, true), UserPictureBounds::kMaxSide, UserPictureBounds::kMaxSide),
         "8192x8192 pixels in this format take"},
        // Bytes between segments that are no marker, skipped by the decoder,
        // do not hide the frame header from the reckoning.
        {"progressive JPEG claiming the largest size, a stray byte before its frame header",
         withBytesBeforeJpegFrameHeader(withDeclaredJpegSize(jpegImage(16, 16, true), UserPictureBounds::kMaxSide,
                                                             UserPictureBounds::kMaxSide),
                                        QByteArray(1, '\0')),
         "8192x8192 pixels in this format take"},
        {"progressive JPEG claiming the largest size, a stuffed 0xFF 0x00 before its frame header",
         withBytesBeforeJpegFrameHeader(withDeclaredJpegSize(jpegImage(16, 16, true), UserPictureBounds::kMaxSide,
                                                             UserPictureBounds::kMaxSide),
                                        QByteArrayLiteral("\xFF\x00")),
         "8192x8192 pixels in this format take"},
        // Each scan is one more pass over the whole picture, however small:
        // thousands of scans of a few bytes would hold a thread for minutes.
        {"progressive JPEG of more scans than encoders write",
         test_support::withLastJpegScanRepeated(jpegImage(16, 16, true), UserPictureBounds::kMaxJpegScans),
         "too costly to decode: a JPEG of"},
        // The size is checked again on what came out.
        {"icon holding a larger picture than its directory says", test_support::iconHoldingPng(pngImage(9000, 10)),
         "9000x10 pixels, at most 8192 per side"},
    };
    // Each row must be refused with a common error whose text contains the row's reason. Nothing
    // may be stored, and -1 from the last-modified lookup means no picture exists.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto refused =
            answer(scope(kLookupMember), SetUserPictureRequest(1, kLookupMember, row.data, UserPictureProperties()));
        EXPECT_EQ(refused->error().errorCode(), client_server_protocol::ResponseErrorCode::CommonError);
        EXPECT_TRUE(refused->error().errorText().contains(QLatin1String(row.reason)))
            << refused->error().errorText().toStdString();
        EXPECT_EQ(m_engine->userPictureEngine()->getUserPictureLastModifiedByUserId(kLookupMember), -1);
    }
    // No refused upload may raise any event.
    EXPECT_TRUE(takeEvents().isEmpty());
    // An admin setting a picture for a user who does not exist gets the engine's user-not-found
    // text.
    EXPECT_EQ(answer(scope(kLookupAdmin), SetUserPictureRequest(2, kUnknownUser, pngImage(2, 2), UserPictureProperties()))
                  ->error(),
              ResponseError(EngineUtil::userNotFoundText(kUnknownUser)));
}

// Pictures of the usual formats and sizes are accepted, and the stored bytes equal the uploaded
// bytes exactly, so nothing is re-encoded.
TEST_F(UserLookupTest, OrdinaryPicturesOfTheCommonFormatsAreStored)
{
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QImage(300, 200, QImage::Format_RGB32).save(&buffer, "BMP");
    }
    const struct {
        const char* what;
        QByteArray data;
    } rows[] = {
        {"PNG", pngImage(640, 480)},
        {"sequential JPEG", jpegImage(1024, 768, false)},
        {"progressive JPEG", jpegImage(1024, 768, true)},
        // 2048 by 2048: 16 MiB of image and 24 MiB of coefficients.
        {"large progressive JPEG", jpegImage(2048, 2048, true)},
        // Far more scans than an encoder writes, yet within the bound.
        {"progressive JPEG of many scans",
         test_support::withLastJpegScanRepeated(jpegImage(64, 64, true), UserPictureBounds::kMaxJpegScans / 2)},
        {"icon holding a PNG", test_support::iconHoldingPng(pngImage(16, 16))},
        {"BMP", bmp},
    };
    // Incremented before each request so every request in the loop has its own id.
    qint32 requestId = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(answer(scope(kLookupMember),
                         SetUserPictureRequest(++requestId, kLookupMember, row.data, UserPictureProperties()))
                      ->error(),
                  ResponseError());
        // Read back as another user to show the picture is stored for others to fetch, not only
        // echoed to its owner.
        const auto stored = answer(scope(kLookupNeighbour), UserPictureRequest(++requestId, kLookupMember, 0));
        ASSERT_EQ(stored->status(), UserPictureResponse::CreatedOrUpdated);
        EXPECT_EQ(stored->userPicture().imageData(), row.data);
    }
}

TEST_F(UserLookupTest, PicturesUpToTheBoundOfASideAreAccepted)
{
    // Covers a large side and the bound itself; both must be accepted.
    for (const int side : {7000, UserPictureBounds::kMaxSide}) {
        SCOPED_TRACE(side);
        // One colour: a few hundred KiB as PNG, 4 bytes a pixel once decoded.
        const QByteArray png = pngImage(side, side);
        // Guards the fixture itself: if the PNG grew past the byte bound, the refusal would come
        // from the byte check and not tell us about the side bound.
        ASSERT_LE(png.size(), UserPictureBounds::kMaxBytes);
        EXPECT_EQ(answer(scope(kLookupMember), SetUserPictureRequest(1, kLookupMember, png, UserPictureProperties()))
                      ->error(),
                  ResponseError());
        const auto stored = answer(scope(kLookupNeighbour), UserPictureRequest(2, kLookupMember, 0));
        ASSERT_EQ(stored->status(), UserPictureResponse::CreatedOrUpdated);
        EXPECT_EQ(stored->userPicture().imageData(), png);
    }
}

TEST_F(UserLookupTest, PictureChecksumsFollowAllUsersAndThoseSharingARoom)
{
    // Every call asks as the member, so "mutual rooms" means users sharing a room with the member.
    const auto checksums = [&] { return answer(scope(kLookupMember), UserPicturesChecksumRequest(1)); };
    const auto before = checksums();
    // The all-users checksum is 20 bytes long even before any picture is set.
    EXPECT_EQ(before->allUserPicturesChecksum().size(), 20);

    m_engine->userPictureEngine()->setUserPicture(kLookupStranger, pngImage(4, 4), UserPictureProperties());
    const auto afterStranger = checksums();
    EXPECT_NE(afterStranger->allUserPicturesChecksum(), before->allUserPicturesChecksum());
    // The stranger shares no room with the member, so only the all-users checksum moves.
    EXPECT_EQ(afterStranger->byMutualRoomsUserPicturesChecksum(), before->byMutualRoomsUserPicturesChecksum());

    m_engine->userPictureEngine()->setUserPicture(kLookupNeighbour, pngImage(4, 4), UserPictureProperties());
    const auto afterNeighbour = checksums();
    EXPECT_NE(afterNeighbour->allUserPicturesChecksum(), afterStranger->allUserPicturesChecksum());
    // The neighbour shares room 10 with the member, so both checksums move.
    EXPECT_NE(afterNeighbour->byMutualRoomsUserPicturesChecksum(), afterStranger->byMutualRoomsUserPicturesChecksum());
}

TEST_F(UserLookupTest, RenewedTokenIsAnsweredOnceAndStoredAsItsDigestOnly)
{
    const auto first = answer(scope(kLookupMember), RenewWebApiAccessTokenRequest(1, kLookupMember, 12345));
    // Renewing twice gives two different 16-byte tokens; only the second stays valid.
    const auto second = answer(scope(kLookupMember), RenewWebApiAccessTokenRequest(2, kLookupMember, 12345));
    ASSERT_EQ(first->webApiAccessToken().size(), 16);
    ASSERT_EQ(second->webApiAccessToken().size(), 16);
    EXPECT_NE(first->webApiAccessToken(), second->webApiAccessToken());

    const WebApiAccessTokens tokens = m_engine->serverPropertyEngine()->getWebApiAccessTokens();
    // The server keeps one entry per user, storing the SHA-1 digest of the latest token and an
    // expiry of -1.
    ASSERT_EQ(tokens.userIdToTokenMap().size(), 1);
    const WebApiAccessToken stored = tokens.userIdToTokenMap().value(kLookupMember);
    EXPECT_EQ(stored.expireUtcInMillis(), -1);
    EXPECT_EQ(stored.token(), QCryptographicHash::hash(second->webApiAccessToken(), QCryptographicHash::Sha1));
    EXPECT_EQ(tokens.userIdByToken(QCryptographicHash::hash(second->webApiAccessToken(), QCryptographicHash::Sha1)),
              kLookupMember);
    // The first token's digest no longer resolves to anyone, and neither does the raw token
    // itself, since lookups match digests only.
    EXPECT_EQ(tokens.userIdByToken(QCryptographicHash::hash(first->webApiAccessToken(), QCryptographicHash::Sha1)),
              -1);
    EXPECT_EQ(tokens.userIdByToken(second->webApiAccessToken()), -1);

    takeEvents();
    // Renewing for an unknown user answers an empty token and changes nothing, so no event is
    // raised.
    EXPECT_TRUE(answer(scope(kLookupAdmin), RenewWebApiAccessTokenRequest(3, kUnknownUser, 0))->webApiAccessToken().isEmpty());
    EXPECT_TRUE(takeEvents().isEmpty());
}

} // namespace handler_test
