#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// The filter of a search: the tag number of the RFC 4511 Filter choice it
// stands for. Only equality match (3) and presence (7) exist.
class LdapSearchFilter {
public:
    explicit LdapSearchFilter(int filterType) : m_filterType(filterType) {}
    virtual ~LdapSearchFilter();

    int filterType() const { return m_filterType; }

private:
    int m_filterType;
};

class LdapSearchEqualityMatchFilter : public LdapSearchFilter {
public:
    LdapSearchEqualityMatchFilter(const QString& attribute, const QByteArray& value)
        : LdapSearchFilter(3), m_attribute(attribute), m_value(value)
    {
    }

    const QString& attribute() const { return m_attribute; }
    const QByteArray& value() const { return m_value; }

private:
    QString m_attribute;
    QByteArray m_value;
};

class LdapSearchPresentFilter : public LdapSearchFilter {
public:
    explicit LdapSearchPresentFilter(const QString& attribute) : LdapSearchFilter(7), m_attribute(attribute) {}

    const QString& attribute() const { return m_attribute; }

private:
    QString m_attribute;
};

// One search as RFC 4511 SearchRequest fields. Copies share the filter, which
// never changes after construction. Negative limits are stored as 0 (none).
class LdapSearchQuery {
public:
    LdapSearchQuery(const QString& baseDn, qint32 scope, qint32 derefAliases, qint32 sizeLimit, qint32 timeLimit,
                    bool typesOnly, const QSharedPointer<LdapSearchFilter>& filter, const QStringList& attributes);

    const QString& baseDn() const { return m_baseDn; }
    qint32 scope() const { return m_scope; }
    qint32 derefAliases() const { return m_derefAliases; }
    qint32 sizeLimit() const { return m_sizeLimit; }
    qint32 timeLimit() const { return m_timeLimit; }
    bool typesOnly() const { return m_typesOnly; }
    const QSharedPointer<LdapSearchFilter>& filter() const { return m_filter; }
    const QStringList& attributes() const { return m_attributes; }

private:
    QString m_baseDn;
    qint32 m_scope;
    qint32 m_derefAliases;
    qint32 m_sizeLimit;
    qint32 m_timeLimit;
    bool m_typesOnly;
    QSharedPointer<LdapSearchFilter> m_filter;
    QStringList m_attributes;
};
