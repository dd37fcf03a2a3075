/*
 * Checks the message type list: its 297 sorted values from 0 to 0x7F00, conversion of numbers
 * through fromInt, names, families, compressibility and sortUnique. fromInt maps each listed
 * number to itself without a log, and maps any other number to Unknown with one log record.
 * Constructing a type directly from an unlisted number still works; its name is the number's
 * digits, and that name lookup logs once. Each test opens a LogCapture to check exactly which
 * records appear.
 */
#include "NetworkMessageType.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using client_server_protocol::NetworkMessageType;

TEST(NetworkMessageTypeTest, EveryValueConvertsBackWithoutLog)
{
    // allValues hands back one shared list each time, as the address comparison shows.
    test_support::LogCapture log;
    const QList<qint16>& values = NetworkMessageType::allValues();
    ASSERT_EQ(values.size(), 297);
    EXPECT_EQ(values.first(), 0);
    EXPECT_EQ(values.last(), 0x7F00);
    EXPECT_EQ(&values, &NetworkMessageType::allValues());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    for (const qint16 value : values) {
        EXPECT_EQ(NetworkMessageType::fromInt(value).value(), value);
        EXPECT_FALSE(NetworkMessageType(value).name().isEmpty());
    }
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
}

TEST(NetworkMessageTypeTest, NumbersOutsideTheListGiveUnknownWithALog)
{
    // These numbers lie next to listed ones or outside qint16 (70000), so fromInt has to check
    // membership and not just a range. 0x7EFF and 0x7F01 sit on either side of the compressed-args
    // mark.
    for (const int value : {5, -1, 381, 0x7EFF, 0x7F01, 79, 70000}) {
        test_support::LogCapture log;
        EXPECT_EQ(NetworkMessageType::fromInt(value), NetworkMessageType::Unknown) << value;
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected value: %1").arg(value)});
    }
}

TEST(NetworkMessageTypeTest, NamesAndTellingValues)
{
    test_support::LogCapture log;
    // 0 is a listed value, so it becomes Unknown without any log.
    EXPECT_EQ(NetworkMessageType::fromInt(0), NetworkMessageType::Unknown);
    EXPECT_EQ(NetworkMessageType::fromInt(0x7F00), NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    EXPECT_EQ(NetworkMessageType::fromInt(380), NetworkMessageType::VideoFrameEvent);
    EXPECT_EQ(NetworkMessageType(NetworkMessageType::InitConnectionRequest).name(), "InitConnectionRequest");
    EXPECT_EQ(NetworkMessageType::InitConnectionRequest, 78);
    EXPECT_EQ(NetworkMessageType(NetworkMessageType::InitConnectionResponse).name(), "InitConnectionResponse");
    EXPECT_EQ(NetworkMessageType::InitConnectionResponse, 6);
    EXPECT_EQ(NetworkMessageType(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark).name(),
              "NetworkMessageWithCompressedArgsDataMark");
    EXPECT_EQ(NetworkMessageType(NetworkMessageType::Unknown).name(), "Unknown");
    EXPECT_TRUE(log.messages().isEmpty());

    // An unlisted number keeps its value when constructed directly. Its name is the digits, and
    // the lookup logs once.
    EXPECT_EQ(NetworkMessageType(qint16(1000)).name(), "1000");
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected m_value: \"1000\"")});
}

TEST(NetworkMessageTypeTest, FamiliesFollowTheNames)
{
    // There is one counter per family, six in all, indexed by the enum's integer value. 125 + 125
    // + 39 + 3 + 3 = 295, which leaves the two Special values 0 and 0x7F00 out of 297.
    int counts[6] = {};
    for (const qint16 value : NetworkMessageType::allValues()) {
        const NetworkMessageType type(value);
        ++counts[int(type.family())];
        const QString name = type.name();
        switch (type.family()) {
        case NetworkMessageType::Family::Request:
            EXPECT_TRUE(name.endsWith(QLatin1String("Request"))) << value;
            break;
        case NetworkMessageType::Family::Response:
            EXPECT_TRUE(name.endsWith(QLatin1String("Response"))) << value;
            break;
        case NetworkMessageType::Family::Event:
            EXPECT_TRUE(name.endsWith(QLatin1String("Event"))) << value;
            break;
        case NetworkMessageType::Family::Broadcast:
            EXPECT_TRUE(name.endsWith(QLatin1String("Broadcast"))) << value;
            break;
        case NetworkMessageType::Family::Command:
            EXPECT_TRUE(name.endsWith(QLatin1String("Command"))) << value;
            break;
        case NetworkMessageType::Family::Special:
            EXPECT_TRUE(value == 0 || value == 0x7F00) << value;
            break;
        }
    }
    EXPECT_EQ(counts[int(NetworkMessageType::Family::Request)], 125);
    EXPECT_EQ(counts[int(NetworkMessageType::Family::Response)], 125);
    EXPECT_EQ(counts[int(NetworkMessageType::Family::Event)], 39);
    EXPECT_EQ(counts[int(NetworkMessageType::Family::Broadcast)], 3);
    EXPECT_EQ(counts[int(NetworkMessageType::Family::Command)], 3);
}

TEST(NetworkMessageTypeTest, ExactlyTheMediaTypesAreNotCompressible)
{
    // These thirteen values, VideoFrameEvent 380 among them, are the only listed types that are
    // not compressible.
    const QList<qint16> notCompressible{20, 51, 132, 161, 162, 163, 165, 176, 209, 245, 247, 378, 380};
    for (const qint16 value : NetworkMessageType::allValues())
        EXPECT_EQ(NetworkMessageType(value).isCompressible(), !notCompressible.contains(value)) << value;
    // Their neighbours, the two special values and the unlisted 1000 are all compressible, so the
    // rule is a list and not a range.
    for (const qint16 value : {164, 177, 208, 246, 379, 0, 0x7F00, 1000})
        EXPECT_TRUE(NetworkMessageType(qint16(value)).isCompressible()) << value;
}

TEST(NetworkMessageTypeTest, SortUniqueOrdersAndDropsRepeats)
{
    QList<qint16> values{300, 1, 32512, 1, -4, 300};
    // sortUnique works in place through the pointer, sorting ascending and dropping repeats. 32512
    // is 0x7F00.
    NetworkMessageType::sortUnique(&values);
    EXPECT_EQ(values, (QList<qint16>{-4, 1, 300, 32512}));
}
