/*
 * Reads search result entries from Asn1ArgList, estimates their memory and prints them. Reading
 * caps the attributes at kMaxReceivedAttributes and caps each attribute's values through
 * ldapAttributeFromAsn1ArgList. Any unreadable part makes the whole entry null.
 */
#include "LdapSearchResultEntry.h"

#include "Asn1ArgList.h"
#include "PeerRecordLimiter.h"

#include <QDebug>

LdapSearchResultEntry::LdapSearchResultEntry(const QString& objectName, const QList<LdapAttribute>& attributes)
    : m_isNull(false), m_objectName(objectName), m_attributes(attributes)
{
}

LdapSearchResultEntry LdapSearchResultEntry::fromAsn1ArgList(const Asn1ArgList& list)
{
    QString objectName;
    Asn1ArgList attributeList;
    qint64 attributeCount = 0;
    // getSequence keeps at most kMaxReceivedAttributes and reports the full count, so an entry
    // with 150 attributes keeps 100 and triggers the warning below.
    if (!list.getOctetString(0, &objectName)
        || !list.getSequence(1, &attributeList, kMaxReceivedAttributes, &attributeCount))
        return LdapSearchResultEntry();
    if (attributeCount > attributeList.count()) {
        qWarning().noquote() << QStringLiteral("Directory entry %1 holds %2 attributes; only the first %3 are kept")
                                    .arg(PeerRecordLimiter::cut(objectName, 256))
                                    .arg(attributeCount)
                                    .arg(attributeList.count());
    }
    QList<LdapAttribute> attributes;
    attributes.reserve(attributeList.count());
    for (int i = 0; i < attributeList.count(); ++i) {
        Asn1ArgList partialAttribute;
        // Each kept element must itself be a SEQUENCE holding a PartialAttribute; anything else
        // nulls the entry.
        if (!attributeList.getSequence(i, &partialAttribute))
            return LdapSearchResultEntry();
        const LdapAttribute attribute = ldapAttributeFromAsn1ArgList(partialAttribute);
        if (attribute.isNull())
            return LdapSearchResultEntry();
        attributes.append(attribute);
    }
    return LdapSearchResultEntry(objectName, attributes);
}

qint64 LdapSearchResultEntry::decodedSize() const
{
    // The entry's own bookkeeping counts as an attribute without values.
    qint64 size = LdapAttribute(m_objectName, {}).decodedSize();
    // The total starts from 96 + 8 = 104 for the DN "cn=a", and each attribute's own estimate is
    // added to it.
    for (const LdapAttribute& attribute : m_attributes)
        size += attribute.decodedSize();
    return size;
}

QString LdapSearchResultEntry::toString() const
{
    if (m_isNull)
        return QStringLiteral("LdapSearchResultEntry[Null]");
    QStringList names;
    for (const LdapAttribute& attribute : m_attributes)
        names.append(attribute.name());
    // Lists only attribute names, comma-joined with no spaces, never values.
    return QStringLiteral("LdapSearchResultEntry[m_objectName=%1, m_attributes={%2}]")
        .arg(m_objectName, names.join(QLatin1Char(',')));
}
