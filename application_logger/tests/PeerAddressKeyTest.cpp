/*
 * Tests peerAddressKey and peerRangeKey, which turn a QHostAddress into a string key. IPv4,
 * including an IPv4-mapped IPv6 address, keeps its full address as the key, while other IPv6
 * addresses reduce to their /64. For ranges, IPv4 reduces to its /24 and IPv6 to its /48. Loopback
 * and link-local addresses stay whole in both.
 */
#include "PeerAddressKey.h"

#include <QHostAddress>

#include <gtest/gtest.h>

TEST(PeerAddressKeyTest, IpV4IsItselfAndIpV6ItsSlash64)
{
    const struct {
        const char* m_address;
        const char* m_key;
    } cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"127.0.0.1", "127.0.0.1"},
        // A dual-stack socket's IPv4 peer.
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        // One /64, however the low half varies.
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2:a:b:c:d", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fd00:1:2:3:4:5:6:7", "fd00:1:2:3::/64"},
        // One machine each.
        {"::1", "::1"},
        {"fe80::1", "fe80::1"},
        {"fe80::2", "fe80::2"},
    };
    // Upper-case hex digits come back in lower case, and any value in the low 64 bits gives the
    // same /64 key.
    for (const auto& testCase : cases) {
        EXPECT_EQ(peerAddressKey(QHostAddress(QString::fromLatin1(testCase.m_address))),
                  QString::fromLatin1(testCase.m_key))
            << testCase.m_address;
    }
    // A null address gives a null string, not a key.
    EXPECT_EQ(peerAddressKey(QHostAddress()), QString());
}

TEST(PeerAddressKeyTest, RangeIsTheIpV4Slash24AndTheIpV6Slash48)
{
    const struct {
        const char* m_address;
        const char* m_range;
    } cases[] = {
        {"192.0.2.77", "192.0.2.0/24"},
        {"::ffff:192.0.2.77", "192.0.2.0/24"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1::/48"},
        {"2001:db8:1:ff00::1", "2001:db8:1::/48"},
        {"::1", "::1"},
        {"fe80::1", "fe80::1"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(peerRangeKey(QHostAddress(QString::fromLatin1(testCase.m_address))),
                  QString::fromLatin1(testCase.m_range))
            << testCase.m_address;
    }
    EXPECT_EQ(peerRangeKey(QHostAddress()), QString());
}
