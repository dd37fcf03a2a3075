#include "charts/IssueChartQuery.h"
#include "intercom/IntercomPeers.h"
#include "summary/TextMessageBroadcastRecipients.h"
#include "text_message/TextMessageProperties.h"

#include <gtest/gtest.h>

namespace {

// A list of ids that once held values: it keeps its storage, unlike a fresh
// empty list, which never had any.
QList<qint64> emptiedIdList()
{
    QList<qint64> ids{4, 5};
    ids.removeAll(4);
    ids.removeAll(5);
    return ids;
}

} // namespace

// Records that keep lists of numbers equal their fresh counterparts once such
// a list has been emptied, and still tell different values apart.
TEST(EmptiedListsTest, RecordsWithAnEmptiedListEqualFreshOnes)
{
    TextMessageProperties properties;
    properties.m_issueAssignees = emptiedIdList();
    EXPECT_TRUE(properties == TextMessageProperties());
    EXPECT_TRUE(TextMessageProperties() == properties);
    properties.m_issueAssignees.append(6);
    EXPECT_FALSE(properties == TextMessageProperties());
    TextMessageProperties otherReply;
    otherReply.m_repliedToTextMessageId = 3;
    EXPECT_FALSE(otherReply == TextMessageProperties());

    const auto query = [](const QList<qint64>& assignees) {
        return IssueChartQuery(FlatSet<qint64>(), FlatSet<qint64>(), assignees, {}, {}, {}, false);
    };
    EXPECT_TRUE(query(emptiedIdList()) == query({}));
    EXPECT_FALSE(query({6}) == query({}));

    EXPECT_TRUE(IntercomPeers(emptiedIdList()) == IntercomPeers(QList<qint64>()));
    EXPECT_FALSE(IntercomPeers({6}) == IntercomPeers(QList<qint64>()));

    EXPECT_TRUE(TextMessageBroadcastRecipients(emptiedIdList(), false, emptiedIdList(), true)
                == TextMessageBroadcastRecipients({}, false, {}, true));
    EXPECT_FALSE(TextMessageBroadcastRecipients({6}, false, {}, true) == TextMessageBroadcastRecipients({}, false, {}, true));
}
