#include "LdapAttribute.h"

#include "Asn1ArgList.h"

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
    return values;
}

LdapAttribute ldapAttributeFromAsn1ArgList(const Asn1ArgList& list)
{
    QString name;
    Asn1ArgList set;
    if (!list.getOctetString(0, &name) || !list.getSet(1, &set))
        return LdapAttribute();
    QList<QByteArray> values;
    values.reserve(set.count());
    for (int i = 0; i < set.count(); ++i) {
        QByteArray value;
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
    list.appendOctetString(attribute.name());
    list.appendSet(values);
    return list;
}
