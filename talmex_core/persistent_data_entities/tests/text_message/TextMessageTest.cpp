/*
 * Checks the text message record and its parts. TextMessageProperties is written as an ArgMap of
 * nine entries, defaults included. It is read back entry by entry: a missing or wrongly typed
 * entry keeps its default, an undefined enumeration value logs and keeps its default, and
 * assignees are read sorted and without repeats. DateTimeDuration is either null with no bytes or
 * a 16-byte time and length. TextMessageSet keeps one message per id in ascending order.
 */
#include "serialization/ArgMap.h"
#include "support/Bytes.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"

#include "TestUtil.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {
TextMessage message(qint64 id, const QString& text = "t", qint64 parent = 0)
{
    // User 1, room 2, creation time 10 and modification time 20 are fixed, so the built messages
    // differ only by id, text and parent.
    return TextMessage(id, 1, 2, parent, TextMessageType::Regular, TextMarkupType::TextPlain, text,
                       TextMessageProperties(), 10, 20);
}

QList<qint64> idsOf(const TextMessageSet& set)
{
    QList<qint64> ids;
    for (const TextMessage& m : set)
        ids.append(m.textMessageId());
    return ids;
}

TextMessageProperties someProperties()
{
    // Moves every property away from its default, so a round trip checks each field.
    TextMessageProperties p;
    p.m_priority = TextMessagePriority::Blocker;
    p.m_lastEditedUtcMillis = 1234567;
    p.m_textMessageReadTimestamps.insert(3, 1000);
    p.m_issueType = IssueType::Bug;
    p.m_issueStatus = IssueStatus::Declined;
    p.m_issueAssignees = {2, 9};
    p.m_dateTimeDuration = DateTimeDuration(1000, 3600000);
    p.m_repliedToTextMessageId = 77;
    p.m_textMessageUserReactions.setUserReaction(5, "ok");
    return p;
}
} // namespace

TEST(TextMessagePropertiesTest, DefaultRecordBytes)
{
    const char* entries[] = {
        "04 01 00 18 02 00 00 00 02 03",
        "04 02 00 18 09 00 00 00 08 00 00 00 00 00 00 00 00",
        "04 03 00 18 05 00 00 00 18 00 00 00 00",
        "04 04 00 18 02 00 00 00 02 01",
        "04 05 00 18 02 00 00 00 02 01",
        "04 06 00 18 05 00 00 00 12 00 00 00 00",
        "04 07 00 18 05 00 00 00 18 00 00 00 00",
        "04 08 00 18 09 00 00 00 08 FF FF FF FF FF FF FF FF",
        "04 09 00 18 05 00 00 00 18 00 00 00 00",
    };
    QByteArray expected;
    for (const char* e : entries)
        expected += hexBytes(e);
    // The entries must add up to the whole 116-byte record, so a miscopied entry fails here rather
    // than in the comparison below.
    ASSERT_EQ(expected.size(), 116);
    EXPECT_EQ(TextMessageProperties().toByteArray(), expected);

    test_support::LogCapture log;
    // The default form reads back as the default record without any log, so the stored defaults
    // are themselves valid values.
    EXPECT_EQ(TextMessageProperties::fromByteArray(expected), TextMessageProperties());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(TextMessagePropertiesTest, RoundTripAndAssigneesReadSorted)
{
    const TextMessageProperties p = someProperties();
    EXPECT_EQ(TextMessageProperties::fromByteArray(p.toByteArray()), p);

    // Assignees [9, 2, 9] are written as given but read back as {2, 9}, so this round trip does
    // not give an equal record.
    TextMessageProperties unsorted;
    unsorted.m_issueAssignees = {9, 2, 9};
    const QByteArray bytes = unsorted.toByteArray();
    // Written as given.
    EXPECT_TRUE(bytes.contains(hexBytes("12 03 00 00 00 09 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 09")));
    const TextMessageProperties read = TextMessageProperties::fromByteArray(bytes);
    EXPECT_EQ(read.m_issueAssignees, (QList<qint64>{2, 9}));
    EXPECT_NE(read, unsorted);
}

TEST(TextMessagePropertiesTest, ReadingTable)
{
    // Priority 9 and status 6 are not defined values, so each logs and stays at its default, and
    // the record equals a default one.
    ArgMap priority9;
    priority9.insert(1, qint8(9));
    priority9.insert(4, qint8(1));
    priority9.insert(5, qint8(6));
    ArgMap wrongTypes;
    wrongTypes.insert(1, qint32(0));
    wrongTypes.insert(2, qint32(5));
    wrongTypes.insert(4, qint8(3));
    wrongTypes.insert(5, qint8(2));
    wrongTypes.insert(8, qint32(5));
    // The duration entry holds 8 bytes rather than the 16 a duration needs, so it logs its length
    // and stays null.
    ArgMap badDuration;
    badDuration.insert(1, qint8(3));
    badDuration.insert(4, qint8(1));
    badDuration.insert(5, qint8(1));
    badDuration.insert(7, QByteArray(8, 'x'));

    TextMessageProperties bugToDo;
    bugToDo.m_issueType = IssueType::Bug;
    bugToDo.m_issueStatus = IssueStatus::ToDo;

    struct Case {
        const char* what;
        QByteArray bytes;
        TextMessageProperties expected;
        QStringList logs;
    };
    // Empty bytes give a default record but log once for each of the three enumerations, read as
    // -1. Bytes that are not an ArgMap are refused without logging.
    const Case cases[] = {
        {"empty bytes: the three enumerations log",
         QByteArray(),
         TextMessageProperties(),
         {"Unexpected value: -1", "Unexpected value: -1", "Unexpected value: -1"}},
        {"no ArgMap: silent", hexBytes("04 01 00"), TextMessageProperties(), {}},
        {"priority 9 and status 6",
         priority9.toByteArray(),
         TextMessageProperties(),
         {"Unexpected value: 9", "Unexpected value: 6"}},
        {"badly typed entries", wrongTypes.toByteArray(), bugToDo, {"Unexpected value: -1"}},
        {"duration of 8 bytes", badDuration.toByteArray(), TextMessageProperties(),
         {"Wrong serializedForm.length() 8"}},
    };
    for (const Case& c : cases) {
        test_support::LogCapture log;
        EXPECT_EQ(TextMessageProperties::fromByteArray(c.bytes), c.expected) << c.what;
        EXPECT_EQ(log.messages(), c.logs) << c.what;
    }
}

TEST(TextMessagePropertiesTest, ReadTimestampsAlone)
{
    const TextMessageProperties p = someProperties();
    // readTimestampsFromByteArray takes only the read timestamps out of a whole properties form.
    EXPECT_EQ(TextMessageProperties::readTimestampsFromByteArray(p.toByteArray()), p.m_textMessageReadTimestamps);
    test_support::LogCapture log;
    // Unreadable or empty input gives an empty map without logging, unlike fromByteArray on empty
    // bytes.
    EXPECT_TRUE(TextMessageProperties::readTimestampsFromByteArray(hexBytes("FF")).isEmpty());
    EXPECT_TRUE(TextMessageProperties::readTimestampsFromByteArray(QByteArray()).isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(TextMessagePropertiesTest, TruncationSweep)
{
    const QByteArray bytes = someProperties().toByteArray();
    test_support::LogCapture log;
    forEachStrictPrefix(bytes, [&](const QByteArray& prefix) {
        const TextMessageProperties p = TextMessageProperties::fromByteArray(prefix);
        ArgMap map;
        // Only a prefix that fails as an ArgMap must give the defaults; a prefix that still parses
        // may hold some entries.
        if (!ArgMap::fromByteArray(prefix, &map)) {
            EXPECT_EQ(p, TextMessageProperties()) << prefix.size();
        }
        // Called on every prefix; its result is not checked.
        TextMessageProperties::readTimestampsFromByteArray(prefix);
    });
}

TEST(TextMessagePropertiesTest, DebugText)
{
    TextMessageProperties p;
    p.m_issueAssignees = {3, 7, 12};
    p.m_textMessageReadTimestamps.insert(3, 1000);
    // Normal, Task, Backlog, a null duration and the replied-to id -1 are the defaults.
    EXPECT_EQ(p.toString(),
              QString("TextMessageProperties[m_priority.name()=Normal, m_lastEditedUtcMillis=0, "
                      "m_textMessageReadTimestamps=TextMessageReadTimestamps[3:1000], m_issueType.name()=Task, "
                      "m_issueStatus.name()=Backlog, m_issueAssignees={3,7,12}, "
                      "m_dateTimeDuration.toDebugString()=DateTimeDuration[Null], m_repliedToTextMessageId=-1]"));
}

TEST(DateTimeDurationTest, ByteFormAndText)
{
    EXPECT_TRUE(DateTimeDuration().isNull());
    EXPECT_EQ(DateTimeDuration().toByteArray(), QByteArray());
    // A time of 1000 ms and a length of 3600000 ms, written as two 8-byte values.
    const DateTimeDuration d(1000, 3600000);
    EXPECT_EQ(d.toByteArray(), hexBytes("E8 03 00 00 00 00 00 00 80 EE 36 00 00 00 00 00"));
    EXPECT_EQ(DateTimeDuration::fromByteArray(d.toByteArray()), d);
    EXPECT_EQ(DateTimeDuration::fromByteArray(QByteArray()), DateTimeDuration());
    EXPECT_EQ(DateTimeDuration(), DateTimeDuration());
    // A (0, 0) duration is not null, so null is a separate state rather than zero values.
    EXPECT_NE(DateTimeDuration(0, 0), DateTimeDuration());

    test_support::LogCapture log;
    // Lengths both below and above 16 log the length and read as null.
    for (int length : {1, 8, 15, 17}) {
        log.clear();
        EXPECT_TRUE(DateTimeDuration::fromByteArray(QByteArray(length, '\1')).isNull());
        EXPECT_EQ(log.messages(), QStringList{"Wrong serializedForm.length() " + QString::number(length)});
    }

    EXPECT_EQ(DateTimeDuration().toDebugString(), QString("DateTimeDuration[Null]"));
    // The debug text shows the time as local time, so the expected string is built the same way
    // and the test passes in any time zone.
    const QString local = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC).toLocalTime().toString();
    EXPECT_EQ(d.toDebugString(),
              "DateTimeDuration[m_dateTimeUtcMillis=1000 (" + local + "), m_durationMillis=3600000]");
}

TEST(TextMessageTest, NullMessageHasDefaults)
{
    const TextMessage m;
    EXPECT_TRUE(m.isNull());
    EXPECT_EQ(m.textMessageType(), TextMessageType::Regular);
    EXPECT_EQ(m.textMarkupType(), TextMarkupType::TextPlain);
    const TextMessageProperties& p = m.properties();
    EXPECT_EQ(p.m_priority, TextMessagePriority::Normal);
    // The replied-to id defaults to -1, not 0.
    EXPECT_EQ(p.m_repliedToTextMessageId, -1);
    EXPECT_EQ(p.m_issueType, IssueType::Task);
    EXPECT_EQ(p.m_issueStatus, IssueStatus::Backlog);
    EXPECT_TRUE(p.m_issueAssignees.isEmpty());
    EXPECT_TRUE(p.m_dateTimeDuration.isNull());
    EXPECT_TRUE(p.m_textMessageReadTimestamps.isEmpty());
    EXPECT_EQ(p.m_textMessageUserReactions, TextMessageUserReactions());
    EXPECT_EQ(m.toString(), QString("TextMessage[Null]"));
}

TEST(TextMessageTest, IdentityDiscussionAndEquality)
{
    // Only a parent id above 0 puts a message in a discussion; 0 and negative ids do not.
    EXPECT_FALSE(message(1, "t", 0).isInDiscussion());
    EXPECT_FALSE(message(1, "t", -5).isInDiscussion());
    EXPECT_TRUE(message(1, "t", 1).isInDiscussion());

    TextMessage a = message(4);
    TextMessage b = a;
    b.setText("other");
    b.setTextMarkupType(TextMarkupType::TextMarkdown);
    b.setTextMessageType(TextMessageType::Issue);
    b.setLastModifiedUtcMillis(99);
    b.properties().m_priority = TextMessagePriority::Low;
    // Identity survives changes to text, markup, type, modification time and properties, but a
    // different parent id breaks it.
    EXPECT_TRUE(a.hasSameIdentity(b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.hasSameIdentity(message(4, "t", 3)));
    // Equality compares every field, so b differs from a while a still equals a freshly built
    // message 4.
    EXPECT_EQ(a, message(4));
    EXPECT_EQ(b.createdUtcMillis(), 10);
}

TEST(TextMessageTest, MarkAsReadBy)
{
    TextMessage m = message(1);
    m.properties().m_textMessageReadTimestamps.insert(3, 5);
    m.properties().m_textMessageReadTimestamps.insert(5, 6);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Readers 3 and 5 are dropped. Afterwards only reader 7 remains, and its time becomes the
    // message's last-modified time.
    m.markAsReadBy(7);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const TextMessageReadTimestamps& t = m.properties().m_textMessageReadTimestamps;
    ASSERT_EQ(t.keys(), QList<qint64>{7});
    EXPECT_GE(t.value(7), before);
    EXPECT_LE(t.value(7), after);
    EXPECT_EQ(m.lastModifiedUtcMillis(), t.value(7));
}

TEST(TextMessageTest, Printing)
{
    const QString text = message(4, "hello").toString();
    EXPECT_TRUE(text.startsWith("TextMessage[m_textMessageId=4, m_userId=1, m_roomId=2, m_parentTextMessageId=0, "
                                "m_textMessageType.name()=Regular, m_textMarkupType.name()=TextPlain, m_text=hello, "
                                "m_properties=TextMessageProperties[m_priority.name()=Normal, "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("m_repliedToTextMessageId=-1], m_createdUtcMillis=10, m_lastModifiedUtcMillis=20]"))
        << text.toStdString();
}

TEST(TextMessageSetTest, SortedInsertAndPrinting)
{
    // When the set is built, the first message with id 5, "a", is kept. A later insert with id 5
    // replaces it, as "c" shows, and the size stays 3.
    TextMessageSet set({message(5, "a"), message(2), message(5, "b"), message(9)});
    EXPECT_EQ(idsOf(set), (QList<qint64>{2, 5, 9}));
    EXPECT_EQ(set.at(1).text(), QString("a"));
    set.insert(message(5, "c"));
    EXPECT_EQ(set.size(), 3);
    EXPECT_EQ(set.at(1).text(), QString("c"));
    set.insert(message(3));
    EXPECT_EQ(idsOf(set), (QList<qint64>{2, 3, 5, 9}));
    // A null message has id 0, so it sorts first; it is inserted rather than refused.
    set.insert(TextMessage());
    EXPECT_EQ(idsOf(set), (QList<qint64>{0, 2, 3, 5, 9}));

    // A set built from a single message holds it even when that message is null.
    EXPECT_EQ(TextMessageSet(TextMessage()).size(), 1);
    EXPECT_EQ(TextMessageSet(TextMessage()).toString(), QString("TextMessageSet[TextMessage[Null]]"));
    EXPECT_EQ(TextMessageSet({message(1), message(2)}).toString(),
              "TextMessageSet[" + message(1).toString() + ", " + message(2).toString() + "]");
}
