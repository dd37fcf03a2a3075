#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The length octets of one BER element: definite lengths only, in the short
// form or a long form. Lengths are written with one, two or four long-form
// octets and read with one to four.
class Asn1Length {
public:
    Asn1Length() = default;
    // Picks the shortest of the supported forms for the value.
    explicit Asn1Length(quint32 value);

    // Reads the length octets at the front of the data; the data is unchanged.
    static Asn1Length fromByteArray(QByteArrayView data);
    // fromByteArray, then removes the octets that were read.
    static Asn1Length take(QByteArray& data);

    // Empty for a null length.
    QByteArray toByteArray() const;
    // The number of length octets: 1 plus the long-form octet count.
    int encodedSize() const { return m_isNull ? 0 : 1 + m_octetCount; }

    bool isNull() const { return m_isNull; }
    // 0 for the short form, else the long-form octet count (1 to 4).
    int octetCount() const { return m_octetCount; }
    // Negative only for a four-octet length of 2^31 or more, which never fits
    // in any data and is refused by every reader.
    qint32 value() const { return m_value; }

private:
    Asn1Length(int octetCount, qint32 value);

    bool m_isNull = true;
    int m_octetCount = -1;
    qint32 m_value = 0;
};
