#include "PeerAddressKey.h"

#include <QHostAddress>

QString peerAddressKey(const QHostAddress& address)
{
    if (address.isNull())
        return QString();
    bool isIpV4 = false;
    const quint32 ipV4 = address.toIPv4Address(&isIpV4);
    if (isIpV4)
        return QHostAddress(ipV4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol || address.isLoopback() || address.isLinkLocal())
        return address.toString();
    Q_IPV6ADDR network = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        network[i] = 0;
    return QHostAddress(network).toString() + QStringLiteral("/64");
}
