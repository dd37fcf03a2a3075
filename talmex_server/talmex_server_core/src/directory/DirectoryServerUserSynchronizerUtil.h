#pragma once

#include "LdapAttribute.h"
#include "options/DirectoryFieldMapping.h"

#include <QList>
#include <QString>

class Engine;
class User;
class UserProperties;

// Writes one directory user into the local user table: creates or updates
// the user with the mapped profile fields and the given password hash, and
// keeps its picture in step. Used by the synchroniser for every entry and by
// the directory log-in for the user who just logged in.
//
// A profile is held to the bounds of a client's (ClientInputBounds): an entry
// whose mapped fields go past them is not written, and a picture larger than
// a client may send is left as it was, each with a record.
class DirectoryServerUserSynchronizerUtil {
public:
    // Reads the field mapping of the directory options.
    DirectoryServerUserSynchronizerUtil(Engine* engine, const QString& userName, const QString& passwordHash,
                                        const QList<LdapAttribute>& attributes);
    // With the mapping read already (once for a whole synchronisation run).
    DirectoryServerUserSynchronizerUtil(Engine* engine, const DirectoryFieldMapping& mapping, const QString& userName,
                                        const QString& passwordHash, const QList<LdapAttribute>& attributes);

    // False, with a warning and no change, for a name the messenger does not
    // accept, for the name of a local account that is not from the
    // directory, and for a profile past the bounds of a client's.
    bool sync();

    // findLdapAttributeByName on this user's attributes.
    LdapAttribute findAttribute(const QString& name) const;

private:
    // The stored user's profile (the default one for a new user) with the
    // mapped fields of the entry.
    UserProperties userPropertiesFromAttributes(const User& stored) const;
    // Creates the user or updates it where it differs; the user as stored.
    User createOrUpdateUser(const User& stored, const UserProperties& properties);
    void updateUserPicture(const User& user);

    Engine* m_engine;
    DirectoryFieldMapping m_mapping;
    QString m_userName;
    QString m_passwordHash;
    QList<LdapAttribute> m_attributes;
};

// The first attribute of that name, letter case ignored (attribute
// descriptions are case-insensitive); null when there is none.
LdapAttribute findLdapAttributeByName(const QList<LdapAttribute>& attributes, const QString& name);

// The local user name of a directory entry: the first value of its user-name
// attribute, in lower case, whatever spelling of the name found the entry;
// empty when the entry shows no such attribute. Every road from the
// directory to the local table names its users so, so that one entry is
// one local account.
QString directoryUserNameOf(const QList<LdapAttribute>& attributes, const QString& userNameAttribute);

// The attributes to ask for a directory user: the user-name attribute, then
// every mapped attribute in the order of the property keys.
QStringList directoryServerSearchAttributes(Engine* engine);
