#include "NetworkMessageType.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using client_server_protocol::NetworkMessageType;

TEST(NetworkMessageTypeTest, EveryValueConvertsBackWithoutLog)
{
    test_support::LogCapture log;
    const QList<qint16>& values = NetworkMessageType::allValues();
    ASSERT_EQ(values.size(), 297);
    EXPECT_EQ(values.first(), 0);
    EXPECT_EQ(values.last(), 0x7F00);
    EXPECT_EQ(&values, &NetworkMessageType::allValues());
    for (const qint16 value : values) {
        EXPECT_EQ(NetworkMessageType::fromInt(value).value(), value);
        EXPECT_FALSE(NetworkMessageType(value).name().isEmpty());
    }
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
}
