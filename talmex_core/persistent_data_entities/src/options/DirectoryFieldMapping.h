#pragma once

#include "user/UserPropertyKey.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Which directory-server attribute fills which user property. An empty name
// means the property is not taken from the directory.
class DirectoryFieldMapping {
public:
    // Maps every mappable key to an empty name.
    DirectoryFieldMapping();

    static DirectoryFieldMapping defaultMapping();
    // The fourteen keys that a mapping covers, in their conventional order.
    static const QList<UserPropertyKey>& mappableKeys();

    static DirectoryFieldMapping fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;

    // The mapped attribute name, or an empty string for a key not in the map.
    QString attributeName(UserPropertyKey key) const;
    QString toString() const;

    friend bool operator==(const DirectoryFieldMapping& a, const DirectoryFieldMapping& b)
    {
        return a.m_keyToAttributeNameMap == b.m_keyToAttributeNameMap;
    }

private:
    QMap<UserPropertyKey::Value, QString> m_keyToAttributeNameMap;
};
