#include "PeerAddressKey.h"

#include <QHostAddress>

namespace {

// The network of the address with the prefix lengths (whole bytes for
// IPv6), written "ADDRESS/BITS"; an IPv4 address of 32 bits is itself.
QString networkKey(const QHostAddress& address, int ipV4Bits, int ipV6Bits)
{
    if (address.isNull())
        return QString();
    bool isIpV4 = false;
    const quint32 ipV4 = address.toIPv4Address(&isIpV4);
    if (isIpV4) {
        if (ipV4Bits >= 32)
            return QHostAddress(ipV4).toString();
        return QHostAddress(ipV4 & (~quint32(0) << (32 - ipV4Bits))).toString() + QLatin1Char('/')
            + QString::number(ipV4Bits);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol || address.isLoopback() || address.isLinkLocal())
        return address.toString();
    Q_IPV6ADDR network = address.toIPv6Address();
    for (int i = ipV6Bits / 8; i < 16; ++i)
        network[i] = 0;
    return QHostAddress(network).toString() + QLatin1Char('/') + QString::number(ipV6Bits);
}

} // namespace

QString peerAddressKey(const QHostAddress& address)
{
    return networkKey(address, 32, 64);
}

QString peerRangeKey(const QHostAddress& address)
{
    return networkKey(address, 24, 48);
}
