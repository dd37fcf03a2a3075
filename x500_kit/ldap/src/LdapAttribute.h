#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class Asn1ArgList;

// One attribute of a directory entry: its description and raw values, in the
// order of the wire. The default value is null.
class LdapAttribute {
public:
    // Values of one attribute kept from a server's answer: no field the
    // messenger fills from a directory takes more (a list holds at most
    // 1,000 entries). The rest are dropped as they are read, with a record.
    static constexpr int kMaxReceivedValues = 1000;

    LdapAttribute() = default;
    LdapAttribute(const QString& name, const QList<QByteArray>& values);

    bool isNull() const { return m_isNull; }
    const QString& name() const { return m_name; }
    const QList<QByteArray>& values() const { return m_values; }
    QString toString() const;
    // What the attribute takes in memory, its values' bytes and the
    // bookkeeping of each: a value of one byte costs some 50 bytes.
    qint64 decodedSize() const;

private:
    bool m_isNull = true;
    QString m_name;
    QList<QByteArray> m_values;
};

// One change of a modify request: 0 add, 1 delete, 2 replace (sent unchanged).
class LdapModifyOption {
public:
    LdapModifyOption(int operation, const LdapAttribute& attribute) : m_operation(operation), m_attribute(attribute) {}

    int operation() const { return m_operation; }
    const LdapAttribute& attribute() const { return m_attribute; }

private:
    int m_operation = 0;
    LdapAttribute m_attribute;
};

// Each value decoded as UTF-8, in order.
QStringList ldapValuesToStringList(const QList<QByteArray>& values);
QList<QByteArray> ldapValuesToByteArrayList(const QList<QByteArray>& values);

// A PartialAttribute's contents: OCTET STRING name, SET of OCTET STRING
// values, of which the first LdapAttribute::kMaxReceivedValues are kept.
LdapAttribute ldapAttributeFromAsn1ArgList(const Asn1ArgList& list);
Asn1ArgList ldapAttributeToAsn1ArgList(const LdapAttribute& attribute);
