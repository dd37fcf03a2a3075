/*
 * Checks the functions that turn a stored text message into a push notification body, and the
 * builders that fill the push records for text messages, nudges and incoming calls. Each test runs
 * against a started server holding one user, alice, whose id is the default message author. The
 * body test checks three steps in order: markup becomes plain text, the text is cut to 256
 * characters, then mentions are resolved. The record test checks which fields come from the
 * arguments and which from the user table.
 */
#include "SessionServerFixture.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "push_payload/PushNotificationBuilders.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <gtest/gtest.h>

namespace {

class PushNotificationBuildersTest : public SessionServerFixture {
protected:
    void SetUp() override
    {
        SessionServerFixture::SetUp();
        startServer();
        m_alice = createUser(QStringLiteral("alice"));
    }

    // Builds a message with id 77 in room 9, the values the record test expects back. A negative
    // authorId means alice; any other id is used as given, so 4242 makes an author no user was
    // created for.
    TextMessage message(TextMarkupType markup, const QString& text, qint64 authorId = -1) const
    {
        return TextMessage(77, authorId < 0 ? m_alice : authorId, 9, 0, TextMessageType::Regular, markup, text,
                           TextMessageProperties(), 1, 1);
    }

    qint64 m_alice = 0;
};

TEST_F(PushNotificationBuildersTest, BodyIsPlainTextCutThenMentionsResolved)
{
    const QString mention = QStringLiteral("@user#") + QString::number(m_alice);
    struct BodyCase {
        const char* name;
        TextMarkupType markup;
        QString text;
        QString expected;
    };
    // Each case pairs an input with its markup type. Tag-only HTML has no plain text left, so the
    // raw text is kept. Markdown blocks become single line breaks with a trailing newline: "**Hi**
    // there\n\nsecond" gives "Hi there\nsecond\n".
    const BodyCase cases[] = {
        {"html", TextMarkupType::TextHtml, QStringLiteral("<b>Tom</b> &amp; Jerry"), QStringLiteral("Tom & Jerry")},
        {"html of tags only keeps the raw text", TextMarkupType::TextHtml, QStringLiteral("<p></p>"),
         QStringLiteral("<p></p>")},
        {"markdown keeps the block line breaks", TextMarkupType::TextMarkdown, QStringLiteral("**Hi** there\n\nsecond"),
         QStringLiteral("Hi there\nsecond\n")},
        {"plain as written", TextMarkupType::TextPlain, QStringLiteral("<b>&amp;</b>"), QStringLiteral("<b>&amp;</b>")},
        {"code as written", TextMarkupType::TextCode, QStringLiteral("a < b"), QStringLiteral("a < b")},
        {"300 characters give 256", TextMarkupType::TextPlain, QString(300, QLatin1Char('x')),
         QString(256, QLatin1Char('x'))},
        {"mention resolved", TextMarkupType::TextPlain, QStringLiteral("hi ") + mention,
         QStringLiteral("hi @alice")},
        {"mention without digits left at the cut stays text", TextMarkupType::TextPlain,
         QString(250, QLatin1Char('x')) + mention, QString(250, QLatin1Char('x')) + QStringLiteral("@user#")},
    };
    // The case name is streamed so a failure says which row broke.
    for (const BodyCase& c : cases)
        EXPECT_EQ(textMessagePushBody(m_engine, message(c.markup, c.text)), c.expected) << c.name;
}

// Builders copy the recipient id (5), the room and message ids, the token and the key from their
// arguments. Names come from the user table.
TEST_F(PushNotificationBuildersTest, RecordsCarryNamesAndSessionValues)
{
    const TextMessagePushNotification text = buildTextMessagePushNotification(
        ClientType::Android, m_engine, QStringLiteral("token"), message(TextMarkupType::TextPlain, QStringLiteral("hi")),
        5, true, QByteArray("key"));
    EXPECT_EQ(text.m_title, QStringLiteral("alice"));
    EXPECT_EQ(text.m_body, QStringLiteral("hi"));
    EXPECT_EQ(text.m_userId, 5);
    EXPECT_EQ(text.m_roomId, 9);
    EXPECT_EQ(text.m_textMessageId, 77);
    EXPECT_EQ(text.m_badge, 0);
    EXPECT_EQ(text.m_serverId, m_engine->serverPropertyEngine()->getTalmexServerId());
    EXPECT_TRUE(text.m_isClientSignedByProductionCertificate);
    EXPECT_EQ(text.m_encryptionKey, QByteArray("key"));

    // Author 4242 matches no user, so the title falls back to a fixed placeholder.
    const TextMessagePushNotification orphan = buildTextMessagePushNotification(
        ClientType::iOS, m_engine, QString(), message(TextMarkupType::TextPlain, QStringLiteral("x"), 4242), 5, false,
        QByteArray());
    EXPECT_EQ(orphan.m_title, QStringLiteral("Unknown User"));

    const NudgePushNotification nudge = buildNudgePushNotification(ClientType::Android, m_engine, QStringLiteral("t"),
                                                                   QByteArray("server"), m_alice, 9, false, QByteArray());
    EXPECT_EQ(nudge.m_title, QStringLiteral("alice"));
    EXPECT_EQ(nudge.m_body, QStringLiteral("alice is calling you"));
    EXPECT_EQ(nudge.m_userId, m_alice);

    // Caller 4242 matches no user here, but unlike the text record the caller name is left empty,
    // not filled with a placeholder.
    const IncomingCallPushNotification call = buildIncomingCallPushNotification(
        ClientType::iOS, m_engine, QStringLiteral("voip"), QByteArray(16, 'c'), 9, 4242, m_alice, false, QByteArray());
    EXPECT_TRUE(call.m_callerUserName.isEmpty());
    EXPECT_EQ(call.m_calleeUserId, m_alice);
}

} // namespace
