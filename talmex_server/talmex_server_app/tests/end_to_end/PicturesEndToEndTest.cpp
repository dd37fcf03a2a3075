// Pictures that clients set, end to end against the real server binary: they
// are decoded off the main thread, which goes on serving meanwhile, and one
// user's pictures are decoded one at a time, in the order they came.
#include "EndToEndFixture.h"

#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "user/UserPicture.h"

#include <QBuffer>
#include <QImage>

namespace talmex_server_app_test {

namespace {

QByteArray onePngPicture(int side, Qt::GlobalColor colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One colour, 4096 pixels a side: a few dozen KiB that take the decoder a
// few hundred milliseconds and 64 MiB, far longer than a ping.
QByteArray slowPicture()
{
    return onePngPicture(4096, Qt::darkCyan);
}

class PicturesEndToEndTest : public MessengerEndToEndTest {};

} // namespace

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

} // namespace talmex_server_app_test
