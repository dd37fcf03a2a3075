#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The identifier octets of one BER element: class, primitive or constructed,
// and a tag number of 1 to 127 (context-specific and application elements may
// also carry number 0). A tag whose reading failed is null.
class Asn1Tag {
public:
    enum Class { Universal = 0, Application = 1, ContextSpecific = 2, Private = 3 };

    Asn1Tag() = default;
    Asn1Tag(int tagClass, int constructed, int number);

    // Reads a tag at the front of the data; on success removes its octets.
    // On failure gives a null tag and leaves the data as it was.
    static Asn1Tag take(QByteArray& data);
    // Reads a tag at the front of the view; *size receives its octet count.
    static Asn1Tag read(QByteArrayView data, int* size);

    // Empty for a number above 127.
    QByteArray toByteArray() const;

    bool isNull() const { return m_isNull; }
    int tagClass() const { return m_class; }
    int constructed() const { return m_constructed; }
    int number() const { return m_number; }
    QString toString() const;

    friend bool operator==(const Asn1Tag& a, const Asn1Tag& b)
    {
        return a.m_class == b.m_class && a.m_constructed == b.m_constructed && a.m_number == b.m_number;
    }

private:
    bool m_isNull = true;
    int m_class = -1;
    int m_constructed = -1;
    int m_number = 0;
};

extern const Asn1Tag asn1BooleanTag;
extern const Asn1Tag asn1IntegerTag;
extern const Asn1Tag asn1OctetStringTag;
extern const Asn1Tag asn1NullTag;
extern const Asn1Tag asn1EnumeratedTag;
extern const Asn1Tag asn1SequenceTag;
extern const Asn1Tag asn1SetTag;
// The single octet 0x30 that starts every LDAP message.
extern const QByteArray asn1SequenceTagBytes;
