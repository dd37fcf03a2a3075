// Pictures that clients set, end to end against the real server binary: they
// are decoded off the main thread, which goes on serving meanwhile, and one
// user's pictures are decoded one at a time, in the order they came. Their
// thumbnails are made off the main thread too: with the picture when it is
// set, or when first asked for one stored before.
#include "EndToEndFixture.h"
#include "TestGif.h"
#include "TestJpeg.h"
#include "TestPng.h"

#include "engine/UserPictureDecoding.h"
#include "engine/UserPictureEngine.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "user/UserPicture.h"

#include <QImage>

namespace {

bool g_isLeakCheckAtExitOff = false;

} // namespace

// Asked by the leak checker before it scans the process at its exit.
extern "C" int __lsan_is_turned_off()
{
    return g_isLeakCheckAtExitOff ? 1 : 0;
}

namespace talmex_server_app_test {

namespace {

QByteArray onePngPicture(int side, Qt::GlobalColor colour)
{
    return test_support::oneColourPng(QSize(side, side), colour);
}

// One colour, 4096 pixels a side: a few dozen KiB that take the decoder a
// few hundred milliseconds and 64 MiB, far longer than a ping.
QByteArray slowPicture()
{
    return onePngPicture(4096, Qt::darkCyan);
}

class PicturesEndToEndTest : public MessengerEndToEndTest {};

// Alice's picture is stored before the server starts, so the server has no
// thumbnail of it yet.
class StoredPictureEndToEndTest : public PicturesEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->userPictureEngine()->setUserPicture(kAlice, slowPicture(), UserPictureProperties());
    }
};

// A progressive JPEG of one colour whose last scan is written again, times
// more: each scan one more pass of the decoder over the whole picture.
QByteArray jpegOfManyScans(int times)
{
    return test_support::withLastJpegScanRepeated(test_support::oneColourJpeg(QSize(64, 64), Qt::darkRed, true), times);
}

// Alice's stored picture is a JPEG of thousands of scans, Bob's an ordinary
// one.
class StoredManyScanPictureEndToEndTest : public PicturesEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->userPictureEngine()->setUserPicture(kAlice, jpegOfManyScans(2000), UserPictureProperties());
        engine->userPictureEngine()->setUserPicture(kBob, jpegOfManyScans(0), UserPictureProperties());
    }
};

// Users beside the three, each with a stored picture of the largest size a
// picture may have: a small image with bytes after its end, which the
// decoder never reads.
class ManyLargeStoredPicturesEndToEndTest : public PicturesEndToEndTest {
protected:
    // More than the pictures read and decoded at a time, so that most wait
    // their turn.
    static constexpr int kUsers = 12;

    void prepareStorage(Engine* engine) override
    {
        QByteArray picture = onePngPicture(64, Qt::darkGreen);
        picture.append(QByteArray(UserPictureBounds::kMaxBytes - picture.size(), '\0'));
        for (int i = 0; i < kUsers; ++i) {
            const qint64 userId = engine->userEngine()->nextUserId();
            engine->userEngine()->createUser(User(userId, QStringLiteral("pictured%1").arg(i),
                                                  User::hashPassword(QStringLiteral("pw")), UserStatus::Active, false,
                                                  UserProperties(), 1, 1));
            engine->userPictureEngine()->setUserPicture(userId, picture, UserPictureProperties());
            m_pictured.insert(userId);
        }
    }

    FlatSet<qint64> m_pictured;
};

// A small PNG with 60 zTXt chunks of some 8 KiB, each inflating to 7 MiB:
// under half a MiB that the decoder would inflate to 420 MiB of text and
// keep, several times over, before it read the picture's size.
QByteArray pngOfManyCompressedTextChunks()
{
    const QByteArray chunk =
        test_support::pngChunk("zTXt", test_support::pngCompressedTextData("Comment", QByteArray(7 << 20, 'a')));
    return test_support::withPngChunksBeforeImageData(test_support::oneColourPng(QSize(64, 64), Qt::darkRed),
                                                      chunk.repeated(60));
}

// Bob's stored picture is such a PNG, stored before pictures were checked
// for it. Freed memory goes back at once, under the sanitizer as under the
// C library's allocator, so that the resident memory tells what the server
// holds.
class StoredPngOfManyTextChunksEndToEndTest : public PicturesEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        engine->userPictureEngine()->setUserPicture(kBob, pngOfManyCompressedTextChunks(), UserPictureProperties());
    }

    QStringList serverCommandPrefix() const override
    {
        return {QStringLiteral("env"), QStringLiteral("ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0"),
                QStringLiteral("MALLOC_MMAP_THRESHOLD_=131072")};
    }
};

// The answers taken until the thumbnails': the types of the pings' and the
// thumbnails' answers, in the order they came.
QList<qint16> answerOrder(BinaryProtocolClient& client, QSharedPointer<csp::UserThumbnailsResponse>* thumbnails)
{
    const QList<BinaryProtocolClient::MessagePtr> answers =
        client.takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::UserThumbnailsResponse));
    QList<qint16> order;
    for (const BinaryProtocolClient::MessagePtr& message : answers) {
        if (message->type() == csp::NetworkMessageType::PingResponse
            || message->type() == csp::NetworkMessageType::UserThumbnailsResponse)
            order.append(message->type().value());
    }
    if (!answers.isEmpty() && answers.last()->type() == csp::NetworkMessageType::UserThumbnailsResponse)
        *thumbnails = answers.last().staticCast<csp::UserThumbnailsResponse>();
    return order;
}

// The thumbnail is a 64 by 64 JPEG of the picture's colour (JPEG is lossy).
void expectThumbnailOf(const QByteArray& thumbnail, Qt::GlobalColor colour)
{
    const QImage image = QImage::fromData(thumbnail, "JPEG");
    ASSERT_FALSE(image.isNull()) << thumbnail.size();
    EXPECT_EQ(image.size(), QSize(64, 64));
    const QColor expected(colour);
    const QColor centre = image.pixelColor(32, 32);
    EXPECT_NEAR(centre.red(), expected.red(), 8);
    EXPECT_NEAR(centre.green(), expected.green(), 8);
    EXPECT_NEAR(centre.blue(), expected.blue(), 8);
}

} // namespace

TEST_F(StoredPictureEndToEndTest, TheThumbnailOfAStoredPictureIsMadeWhileOtherRequestsAreServed)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    const csp::UserThumbnailsRequest thumbnails(csp::Request::nextRequestId(), FlatSet<qint64>{kAlice, kCarol});
    const csp::PingRequest ping(csp::Request::nextRequestId(), 1, 0);
    // Read together: the main thread takes the ping right after the
    // thumbnails, and Carol's meanwhile.
    bob->sendTogether({&thumbnails, &ping});
    EXPECT_FALSE(carol->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 0)).isNull());
    QSharedPointer<csp::UserThumbnailsResponse> answer;
    const QList<qint16> order = answerOrder(*bob, &answer);

    EXPECT_EQ(order, (QList<qint16>{csp::NetworkMessageType::PingResponse,
                                    csp::NetworkMessageType::UserThumbnailsResponse}));
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->requestId(), thumbnails.requestId());
    EXPECT_TRUE(answer->userThumbnails().value(kCarol).isEmpty());
    expectThumbnailOf(answer->userThumbnails().value(kAlice), Qt::darkCyan);

    // Made once: asked again, the thumbnail is answered as it is kept.
    const auto again = carol->exchange<csp::UserThumbnailsResponse>(
        csp::UserThumbnailsRequest(csp::Request::nextRequestId(), FlatSet<qint64>{kAlice}));
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again->userThumbnails().value(kAlice), answer->userThumbnails().value(kAlice));
}

TEST_F(StoredManyScanPictureEndToEndTest, AStoredPictureOfTooManyScansHasNoThumbnail)
{
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    const auto answer = carol->exchange<csp::UserThumbnailsResponse>(
        csp::UserThumbnailsRequest(csp::Request::nextRequestId(), FlatSet<qint64>{kAlice, kBob}));

    ASSERT_FALSE(answer.isNull());
    EXPECT_TRUE(answer->userThumbnails().value(kAlice).isEmpty());
    expectThumbnailOf(answer->userThumbnails().value(kBob), Qt::darkRed);
}

TEST_F(ManyLargeStoredPicturesEndToEndTest, StoredPicturesAreReadForTheirThumbnailsWithoutHoldingTheMainThread)
{
    // The leak checker's own scan of this test process at its exit crashes
    // in a dynamic thread-local block it misreads (the sanitizer's fault,
    // not a leak): this process is not scanned. The server is, as always.
    g_isLeakCheckAtExitOff = true;
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const std::unique_ptr<BinaryProtocolClient> carol = loggedInClient(QStringLiteral("carol"));
    const csp::UserThumbnailsRequest thumbnails(csp::Request::nextRequestId(), m_pictured);
    const csp::PingRequest ping(csp::Request::nextRequestId(), 1, 0);
    // Read together: the main thread takes the ping right after the
    // thumbnails' request; made in the request's own pass, the thumbnails
    // would be answered before it.
    bob->sendTogether({&thumbnails, &ping});
    // Carol is served meanwhile.
    EXPECT_FALSE(carol->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 0)).isNull());
    QSharedPointer<csp::UserThumbnailsResponse> answer;
    EXPECT_EQ(answerOrder(*bob, &answer), (QList<qint16>{csp::NetworkMessageType::PingResponse,
                                                          csp::NetworkMessageType::UserThumbnailsResponse}));

    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->requestId(), thumbnails.requestId());
    EXPECT_EQ(answer->userThumbnails().size(), m_pictured.size());
    for (qint64 userId : m_pictured.values())
        expectThumbnailOf(answer->userThumbnails().value(userId), Qt::darkGreen);
}

TEST_F(StoredPictureEndToEndTest, ASetPicturesThumbnailIsMadeWithItAndAnsweredAtOnce)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const auto set = alice->exchange<csp::SetUserPictureResponse>(csp::SetUserPictureRequest(
        csp::Request::nextRequestId(), kAlice, onePngPicture(4096, Qt::darkRed), UserPictureProperties()));
    ASSERT_FALSE(set.isNull());
    ASSERT_EQ(set->error(), csp::ResponseError()) << set->toString().toStdString();

    // Kept since the picture was stored: nothing is decoded for the request.
    const csp::UserThumbnailsRequest thumbnails(csp::Request::nextRequestId(), FlatSet<qint64>{kAlice});
    const csp::PingRequest ping(csp::Request::nextRequestId(), 1, 0);
    bob->sendTogether({&thumbnails, &ping});
    QSharedPointer<csp::UserThumbnailsResponse> answer;
    EXPECT_EQ(answerOrder(*bob, &answer),
              (QList<qint16>{csp::NetworkMessageType::UserThumbnailsResponse}));
    ASSERT_FALSE(answer.isNull());
    expectThumbnailOf(answer->userThumbnails().value(kAlice), Qt::darkRed);
    EXPECT_FALSE(bob->responseTo<csp::PingResponse>(ping.requestId()).isNull());
}

TEST_F(PicturesEndToEndTest, TheServerAnswersOtherRequestsWhileAPictureIsDecoded)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const QByteArray picture = slowPicture();
    const csp::SetUserPictureRequest setPicture(csp::Request::nextRequestId(), kAlice, picture, UserPictureProperties());
    const csp::PingRequest alicePing(csp::Request::nextRequestId(), 1, 0);
    // Read together: the main thread takes the ping right after the picture.
    alice->sendTogether({&setPicture, &alicePing});
    EXPECT_FALSE(bob->exchange<csp::PingResponse>(csp::PingRequest(csp::Request::nextRequestId(), 1, 0)).isNull());

    // Alice's ping is answered first: the picture was not decoded in its way.
    const QList<BinaryProtocolClient::MessagePtr> answers =
        alice->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::SetUserPictureResponse));
    ASSERT_FALSE(answers.isEmpty());
    QList<qint16> order;
    for (const BinaryProtocolClient::MessagePtr& message : answers) {
        if (message->type() == csp::NetworkMessageType::PingResponse
            || message->type() == csp::NetworkMessageType::SetUserPictureResponse)
            order.append(message->type().value());
    }
    EXPECT_EQ(order, (QList<qint16>{csp::NetworkMessageType::PingResponse,
                                    csp::NetworkMessageType::SetUserPictureResponse}));
    const auto answer = answers.last().staticCast<csp::SetUserPictureResponse>();
    EXPECT_EQ(answer->requestId(), setPicture.requestId());
    EXPECT_EQ(answer->error(), csp::ResponseError()) << answer->toString().toStdString();

    const auto stored =
        bob->exchange<csp::UserPictureResponse>(csp::UserPictureRequest(csp::Request::nextRequestId(), kAlice, 0));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->userPicture().imageData(), picture);
}

TEST_F(PicturesEndToEndTest, OneUsersPicturesAreDecodedOneAtATimeAndTheLastSentIsKept)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    // The slow one first: decoded beside the small one, it would be stored
    // after it.
    const QByteArray first = slowPicture();
    const QByteArray second = onePngPicture(32, Qt::darkRed);
    const csp::SetUserPictureRequest setFirst(csp::Request::nextRequestId(), kAlice, first, UserPictureProperties());
    const csp::SetUserPictureRequest setSecond(csp::Request::nextRequestId(), kAlice, second, UserPictureProperties());
    alice->sendTogether({&setFirst, &setSecond});

    const QList<BinaryProtocolClient::MessagePtr> answers = alice->takeUntil(
        [&](const csp::NetworkMessage& message) {
            return message.type() == csp::NetworkMessageType::SetUserPictureResponse
                && static_cast<const csp::SetUserPictureResponse&>(message).requestId() == setSecond.requestId();
        });
    QList<qint32> answered;
    for (const BinaryProtocolClient::MessagePtr& message : answers) {
        if (message->type() == csp::NetworkMessageType::SetUserPictureResponse) {
            const auto& response = static_cast<const csp::SetUserPictureResponse&>(*message);
            EXPECT_EQ(response.error(), csp::ResponseError()) << response.toString().toStdString();
            answered.append(response.requestId());
        }
    }
    EXPECT_EQ(answered, (QList<qint32>{setFirst.requestId(), setSecond.requestId()}));

    const auto stored =
        alice->exchange<csp::UserPictureResponse>(csp::UserPictureRequest(csp::Request::nextRequestId(), kAlice, 0));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->userPicture().imageData(), second);
}

TEST_F(PicturesEndToEndTest, APictureSentRightBeforeTheClientsCloseIsAnsweredBeforeTheServerCloses)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const QByteArray picture = slowPicture();
    const csp::SetUserPictureRequest setPicture(csp::Request::nextRequestId(), kAlice, picture, UserPictureProperties());
    const csp::PingRequest ping(csp::Request::nextRequestId(), 1, 0);
    // The ping is answered at once, the picture once decoded, long after
    // the close has come.
    alice->sendTogether({&setPicture, &ping});
    alice->closeWrite();
    ASSERT_TRUE(alice->waitForDisconnected());

    EXPECT_FALSE(alice->responseTo<csp::PingResponse>(ping.requestId(), 0).isNull());
    const auto answer = alice->responseTo<csp::SetUserPictureResponse>(setPicture.requestId(), 0);
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->error(), csp::ResponseError()) << answer->toString().toStdString();
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const auto stored =
        bob->exchange<csp::UserPictureResponse>(csp::UserPictureRequest(csp::Request::nextRequestId(), kAlice, 0));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->userPicture().imageData(), picture);
}

TEST_F(PicturesEndToEndTest, PicturesSentFasterThanTheyAreDecodedWaitOnlyUpToABound)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    // The slow one is decoded while the others come: 4 of them in all may
    // wait, each holding its data; the rest are refused at once.
    std::vector<std::unique_ptr<csp::SetUserPictureRequest>> requests;
    QList<const csp::NetworkMessage*> together;
    for (int i = 0; i < 7; ++i) {
        requests.push_back(std::make_unique<csp::SetUserPictureRequest>(
            csp::Request::nextRequestId(), kAlice, i == 0 ? slowPicture() : onePngPicture(16 + i, Qt::darkRed),
            UserPictureProperties()));
        together.append(requests.back().get());
    }
    alice->sendTogether(together);

    // The refusals come first, the others as they are decoded.
    QHash<qint32, QString> outcomeOf;
    while (outcomeOf.size() < qsizetype(requests.size())) {
        const QList<BinaryProtocolClient::MessagePtr> answers =
            alice->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::SetUserPictureResponse));
        ASSERT_FALSE(answers.isEmpty());
        const auto& answer = static_cast<const csp::SetUserPictureResponse&>(*answers.last());
        outcomeOf.insert(answer.requestId(),
                         answer.error().errorText().isEmpty() ? QStringLiteral("stored") : answer.error().errorText());
    }
    QStringList outcomes;
    for (const auto& request : requests)
        outcomes.append(outcomeOf.value(request->requestId()));
    const QString refused =
        QStringLiteral("Too many of your pictures are waiting to be decoded: send this one again once they are answered.");
    EXPECT_EQ(outcomes, (QStringList{"stored", "stored", "stored", "stored", refused, refused, refused}));
    const auto stored =
        alice->exchange<csp::UserPictureResponse>(csp::UserPictureRequest(csp::Request::nextRequestId(), kAlice, 0));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->userPicture().imageData(), requests.at(3)->userPictureData());
}

// Read, the picture's text chunks would take gigabytes and a pool thread for
// tens of seconds; refused as they are met, they take neither, on the road of
// a picture set as on that of a stored picture's thumbnail.
TEST_F(StoredPngOfManyTextChunksEndToEndTest, APngOfManyCompressedTextChunksIsRefusedQuicklyWithLittleMemory)
{
    constexpr qint64 kMemoryAllowanceKib = 32 * 1024;
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const qint64 before = resetServerMemoryPeak();

    const auto set = alice->exchange<csp::SetUserPictureResponse>(csp::SetUserPictureRequest(
        csp::Request::nextRequestId(), kAlice, pngOfManyCompressedTextChunks(), UserPictureProperties()));
    ASSERT_FALSE(set.isNull());
    EXPECT_EQ(set->error().errorText(), QStringLiteral("The picture is too costly to decode: its PNG text and colour "
                                                       "profile chunks hold more than 1024 KiB, at most 1024 KiB "
                                                       "allowed."));
    const auto thumbnails = alice->exchange<csp::UserThumbnailsResponse>(
        csp::UserThumbnailsRequest(csp::Request::nextRequestId(), FlatSet<qint64>{kBob}));
    ASSERT_FALSE(thumbnails.isNull());
    EXPECT_TRUE(thumbnails->userThumbnails().value(kBob).isEmpty());

    EXPECT_LT(serverStatusKib("VmHWM:") - before, kMemoryAllowanceKib) << before << " KiB before";
    const auto stored =
        alice->exchange<csp::UserPictureResponse>(csp::UserPictureRequest(csp::Request::nextRequestId(), kAlice, 0));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->status(), csp::UserPictureResponse::StatusNotFound);
}

// 42 bytes of GIF whose one frame asks "restore to previous" over
// the largest screen: the decoder would keep a copy of the screen beside the
// picture, twice the bound in all. Refused before it is decoded, and nothing
// is stored.
TEST_F(PicturesEndToEndTest, AGifWhoseDecoderKeepsASecondScreenIsRefused)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    constexpr int kSide = UserPictureBounds::kMaxSide;
    const auto set = alice->exchange<csp::SetUserPictureResponse>(csp::SetUserPictureRequest(
        csp::Request::nextRequestId(), kAlice, test_support::emptyFrameGif(QSize(kSide, kSide), 3),
        UserPictureProperties()));
    ASSERT_FALSE(set.isNull());
    EXPECT_EQ(set->error().errorText(), QStringLiteral("The picture is too costly to decode: 8192x8192 pixels in this "
                                                       "format take 512 MiB, at most 256 MiB allowed."));
    const auto stored =
        alice->exchange<csp::UserPictureResponse>(csp::UserPictureRequest(csp::Request::nextRequestId(), kAlice, 0));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->status(), csp::UserPictureResponse::StatusNotFound);
}

} // namespace talmex_server_app_test

namespace talmex_server_app_test {

// GIFs whose decoder keeps a second screen although the check before it
// reads them otherwise: a graphic control extension of no length (the
// decoder then takes disposal 3 from bytes it read before, and skips the
// next 33 bytes as one sub-block: an extension to the check), and a frame
// the height of a tenth of the screen (the reader reports the frame's size,
// the decoder draws it on the whole screen). Each was decoded to 281 MiB and
// more, and stored. Refused before they are decoded, reckoned on the screen.
TEST_F(PicturesEndToEndTest, AGifIsReckonedAsItsDecoderReadsIt)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    constexpr int kSide = UserPictureBounds::kMaxSide;
    const QSize screen(kSide, kSide);
    const QByteArray hiddenExtension = QByteArray("\x21\x01\x1F", 3) + QByteArray(31, '\0') + QByteArray(1, '\0');
    const struct {
        const char* name;
        QByteArray gif;
    } cases[] = {
        {"a graphic control of no length",
         test_support::emptyFrameGif(screen, QByteArray("\x21\xF9\x00", 3) + hiddenExtension, QRect(QPoint(0, 0), screen))},
        {"a frame a tenth of the screen high",
         test_support::emptyFrameGif(screen, test_support::gifGraphicControl(3), QRect(0, 0, kSide, kSide / 10 - 20))},
    };
    for (const auto& gifCase : cases) {
        const auto set = alice->exchange<csp::SetUserPictureResponse>(
            csp::SetUserPictureRequest(csp::Request::nextRequestId(), kAlice, gifCase.gif, UserPictureProperties()));
        ASSERT_FALSE(set.isNull()) << gifCase.name;
        EXPECT_EQ(set->error().errorText(), QStringLiteral("The picture is too costly to decode: 8192x8192 pixels in "
                                                           "this format take 512 MiB, at most 256 MiB allowed."))
            << gifCase.name;
    }
    const auto stored =
        alice->exchange<csp::UserPictureResponse>(csp::UserPictureRequest(csp::Request::nextRequestId(), kAlice, 0));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored->status(), csp::UserPictureResponse::StatusNotFound);
}

} // namespace talmex_server_app_test
