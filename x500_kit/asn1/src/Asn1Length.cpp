/*
 * Converts BER definite lengths between values and length octets. The public constructor picks the
 * form from the value's size and never chooses a three-octet long form. fromByteArray reads any
 * long form of one to four octets, so a length read with three octets keeps that count and is
 * written back the same way.
 */
#include "Asn1Length.h"

#include <QDebug>

Asn1Length::Asn1Length(quint32 value)
    : m_isNull(false), m_octetCount(value <= 127 ? 0 : value <= 255 ? 1 : value <= 65535 ? 2 : 4), m_value(qint32(value))
{
}

Asn1Length::Asn1Length(int octetCount, qint32 value) : m_isNull(false), m_octetCount(octetCount), m_value(value)
{
}

Asn1Length Asn1Length::fromByteArray(QByteArrayView data)
{
    if (data.isEmpty())
        return Asn1Length();
    const quint8 first = quint8(data[0]);
    if (first < 0x80)
        return Asn1Length(0, first);
    const int n = first & 0x7F;
    // The size check comes before the octet-count check, so 84 00 00 gives null without a log
    // message, while 80 reaches the count check and is logged.
    if (data.size() < n + 1)
        return Asn1Length();
    // Any long form of one to four octets is read: OpenLDAP writes the
    // minimal one, so lengths from 65,536 to 16,777,215 come with three.
    if (n < 1 || n > 4) {
        qCritical().nospace() << "Unsupported Length octets number: " << n;
        return Asn1Length();
    }
    quint32 value = 0;
    for (int i = 1; i <= n; ++i)
        value = (value << 8) | quint8(data[i]);
    return Asn1Length(n, qint32(value));
}

Asn1Length Asn1Length::take(QByteArray& data)
{
    const Asn1Length length = fromByteArray(data);
    if (!length.isNull())
        data.remove(0, length.encodedSize());
    return length;
}

QByteArray Asn1Length::toByteArray() const
{
    if (m_isNull)
        return QByteArray();
    if (m_octetCount == 0)
        return QByteArray(1, char(m_value));
    QByteArray bytes(1, char(0x80 | m_octetCount));
    for (int i = m_octetCount - 1; i >= 0; --i)
        bytes.append(char(quint32(m_value) >> (8 * i)));
    return bytes;
}
