#include "Asn1Tag.h"

#include <QString>

const Asn1Tag asn1BooleanTag(Asn1Tag::Universal, 0, 1);
const Asn1Tag asn1IntegerTag(Asn1Tag::Universal, 0, 2);
const Asn1Tag asn1OctetStringTag(Asn1Tag::Universal, 0, 4);
const Asn1Tag asn1NullTag(Asn1Tag::Universal, 0, 5);
const Asn1Tag asn1EnumeratedTag(Asn1Tag::Universal, 0, 10);
const Asn1Tag asn1SequenceTag(Asn1Tag::Universal, 1, 16);
const Asn1Tag asn1SetTag(Asn1Tag::Universal, 1, 17);
const QByteArray asn1SequenceTagBytes("\x30", 1);

Asn1Tag::Asn1Tag(int tagClass, int constructed, int number)
    : m_isNull(false), m_class(tagClass), m_constructed(constructed), m_number(number)
{
}

Asn1Tag Asn1Tag::read(QByteArrayView data, int* size)
{
    if (data.isEmpty())
        return Asn1Tag();
    const quint8 first = quint8(data[0]);
    const int tagClass = first >> 6;
    const int constructed = (first >> 5) & 1;
    int number = first & 0x1F;
    int octets = 1;
    if (number == 0x1F) {
        // Only the two-octet form (numbers up to 127) is supported.
        if (data.size() < 2 || quint8(data[1]) >= 0x80 || quint8(data[1]) == 0)
            return Asn1Tag();
        number = quint8(data[1]);
        octets = 2;
    }
    // Universal number 0 is the end-of-contents marker of indefinite lengths,
    // which this coding does not support. Number 0 is a valid tag in the other
    // classes: LDAP uses [0] for controls and for simple authentication.
    if (number == 0 && tagClass == Universal)
        return Asn1Tag();
    *size = octets;
    return Asn1Tag(tagClass, constructed, number);
}

Asn1Tag Asn1Tag::take(QByteArray& data)
{
    int size = 0;
    const Asn1Tag tag = read(data, &size);
    if (!tag.isNull())
        data.remove(0, size);
    return tag;
}

QByteArray Asn1Tag::toByteArray() const
{
    if (m_isNull || quint32(m_number) > 127)
        return QByteArray();
    const char leading = char(m_class * 64 + m_constructed * 32);
    if (m_number <= 30)
        return QByteArray(1, char(leading + m_number));
    QByteArray bytes(1, char(leading + 0x1F));
    bytes.append(char(m_number));
    return bytes;
}

QString Asn1Tag::toString() const
{
    if (m_isNull)
        return QStringLiteral("Asn1Tag[Null]");
    return QStringLiteral("Asn1Tag[class=%1, constructed=%2, number=%3]").arg(m_class).arg(m_constructed).arg(m_number);
}
