#pragma once

#include "LdapAttribute.h"

// One entry found by a search: its DN and attributes in the order of the wire.
class LdapSearchResultEntry {
public:
    // Attributes of one entry kept from a server's answer: far more than a
    // search names (the messenger asks for a user's name and its mapped
    // fields). The rest are dropped as they are read, with a record.
    static constexpr int kMaxReceivedAttributes = 100;

    LdapSearchResultEntry() = default;
    LdapSearchResultEntry(const QString& objectName, const QList<LdapAttribute>& attributes);

    // Reads a SearchResultEntry's contents, keeping the first
    // kMaxReceivedAttributes attributes and the first
    // LdapAttribute::kMaxReceivedValues values of each; null when any part
    // is unreadable.
    static LdapSearchResultEntry fromAsn1ArgList(const Asn1ArgList& list);

    bool isNull() const { return m_isNull; }
    const QString& objectName() const { return m_objectName; }
    const QList<LdapAttribute>& attributes() const { return m_attributes; }
    QString toString() const;
    // What the entry takes in memory (LdapAttribute::decodedSize).
    qint64 decodedSize() const;

private:
    bool m_isNull = true;
    QString m_objectName;
    QList<LdapAttribute> m_attributes;
};
