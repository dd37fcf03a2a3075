#pragma once

#include "LdapAttribute.h"

// One entry found by a search: its DN and attributes in the order of the wire.
class LdapSearchResultEntry {
public:
    LdapSearchResultEntry() = default;
    LdapSearchResultEntry(const QString& objectName, const QList<LdapAttribute>& attributes);

    // Reads a SearchResultEntry's contents; null when any part is unreadable.
    static LdapSearchResultEntry fromAsn1ArgList(const Asn1ArgList& list);

    bool isNull() const { return m_isNull; }
    const QString& objectName() const { return m_objectName; }
    const QList<LdapAttribute>& attributes() const { return m_attributes; }
    QString toString() const;

private:
    bool m_isNull = true;
    QString m_objectName;
    QList<LdapAttribute> m_attributes;
};
