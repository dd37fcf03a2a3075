/*
 * Converts directory attributes between their in-memory form and Asn1ArgList, and estimates what
 * they cost in memory. Reading keeps the first LdapAttribute::kMaxReceivedValues values and logs
 * how many were dropped; writing sends every value.
 */
#include "LdapAttribute.h"

#include "Asn1ArgList.h"
#include "PeerRecordLimiter.h"

#include <QDebug>

namespace {

// The bookkeeping of a value, an attribute or an entry held in memory beyond
// its bytes: the object in its list, the shared block's header, the
// allocator's rounding.
constexpr qint64 kHeldObjectOverhead = 48;

} // namespace

LdapAttribute::LdapAttribute(const QString& name, const QList<QByteArray>& values)
    : m_isNull(false), m_name(name), m_values(values)
{
}

QString LdapAttribute::toString() const
{
    if (m_isNull)
        return QStringLiteral("LdapAttribute[Null]");
    return QStringLiteral("LdapAttribute[m_name=%1, m_values.size()=%2]").arg(m_name).arg(m_values.size());
}

qint64 LdapAttribute::decodedSize() const
{
    // Two overheads cover the attribute and its value list, plus two bytes per name character; for
    // name "cn" with one 1-byte value the total is 96 + 4 + 48 + 1 = 149.
    qint64 size = kHeldObjectOverhead * 2 + m_name.size() * qint64(sizeof(QChar));
    for (const QByteArray& value : m_values)
        size += kHeldObjectOverhead + value.size();
    return size;
}

QStringList ldapValuesToStringList(const QList<QByteArray>& values)
{
    QStringList strings;
    strings.reserve(values.size());
    for (const QByteArray& value : values)
        strings.append(QString::fromUtf8(value));
    return strings;
}

QList<QByteArray> ldapValuesToByteArrayList(const QList<QByteArray>& values)
{
    // The values are already raw bytes, so the list is returned as it came.
    return values;
}

LdapAttribute ldapAttributeFromAsn1ArgList(const Asn1ArgList& list)
{
    QString name;
    Asn1ArgList set;
    qint64 valueCount = 0;
    // getSet keeps at most kMaxReceivedValues elements and reports the set's full count in
    // valueCount; a missing name or set gives a null attribute.
    if (!list.getOctetString(0, &name) || !list.getSet(1, &set, LdapAttribute::kMaxReceivedValues, &valueCount))
        return LdapAttribute();
    if (valueCount > set.count()) {
        qWarning().noquote() << QStringLiteral("Directory attribute %1 holds %2 values; only the first %3 are kept")
                                    .arg(PeerRecordLimiter::cut(name, 256))
                                    .arg(valueCount)
                                    .arg(set.count());
    }
    QList<QByteArray> values;
    values.reserve(set.count());
    for (int i = 0; i < set.count(); ++i) {
        QByteArray value;
        // One value that is not an OCTET STRING makes the whole attribute null, not just shorter.
        if (!set.getOctetString(i, &value))
            return LdapAttribute();
        values.append(value);
    }
    return LdapAttribute(name, values);
}

Asn1ArgList ldapAttributeToAsn1ArgList(const LdapAttribute& attribute)
{
    Asn1ArgList values;
    for (const QByteArray& value : attribute.values())
        values.appendOctetString(value);
    Asn1ArgList list;
    // Name first, then the SET, in the order the reader expects at elements 0 and 1.
    list.appendOctetString(attribute.name());
    list.appendSet(values);
    return list;
}
