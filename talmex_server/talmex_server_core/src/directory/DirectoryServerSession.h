#pragma once

#include "LdapAttribute.h"

#include <QObject>

class Engine;
class LdapClient;

// One connection to the configured directory server, bound with the DN and
// password it was given as soon as the connection is up. Users follow the
// client's stateChanged and read its state; this session's own handler is
// connected first, so a user that sees Connected knows the bind is on its
// way. Deleting the session closes the connection.
class DirectoryServerSession : public QObject {
    Q_OBJECT
public:
    DirectoryServerSession(Engine* engine, const QString& bindDn, const QString& password, QObject* parent);

    LdapClient* ldapClient() const { return m_client; }

    // The attributes of the entry a log-in found, carried to the user's bind.
    void setUserAttributes(const QList<LdapAttribute>& attributes) { m_userAttributes = attributes; }
    const QList<LdapAttribute>& userAttributes() const { return m_userAttributes; }

private:
    void onClientStateChanged();

    Engine* m_engine;
    QString m_bindDn;
    QString m_password;
    LdapClient* m_client;
    QList<LdapAttribute> m_userAttributes;
};
