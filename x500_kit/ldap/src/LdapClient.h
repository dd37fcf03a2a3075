#pragma once

#include "LdapAttribute.h"

#include <QObject>

class LdapModifyOption;
class LdapOperationResult;
class LdapSearchQuery;
class LdapSearchResults;

// An asynchronous LDAP version 3 client for one connection. Operations send
// their request at once and never block; connect and bind report through the
// state, the others through the answer object they return (a child of the
// client). An operation called in a state that does not allow it does
// nothing and returns a null pointer.
class LdapClient : public QObject {
    Q_OBJECT
public:
    enum State {
        Disconnected = 0,
        Connected = 1,
        Bound = 2,
        BindRefused = 3,
        ConnectionFailed = 4,
    };

    static LdapClient* create(QObject* parent);

public Q_SLOTS:
    // Only in Disconnected. With ssl the connection speaks TLS from its first
    // byte; the server's certificate is not verified.
    virtual void connect(const QString& host, quint16 port, bool ssl) = 0;
    // Only in Connected; simple authentication. An empty password is refused
    // without sending anything (it would be an anonymous bind).
    virtual void bind(const QString& dn, const QString& password) = 0;
    virtual void unbind() = 0;
    virtual LdapSearchResults* search(const LdapSearchQuery& query) = 0;
    virtual LdapOperationResult* add(const QString& dn, const QList<LdapAttribute>& attributes) = 0;
    virtual LdapOperationResult* deleteEntry(const QString& dn) = 0;
    virtual LdapOperationResult* compare(const QString& dn, const QString& attribute, const QByteArray& value) = 0;
    virtual LdapOperationResult* modifyDN(const QString& dn, const QString& newRdn, bool deleteOldRdn,
                                          const QString& newSuperior) = 0;
    virtual LdapOperationResult* modify(const QString& dn, const QList<LdapModifyOption>& options) = 0;
    virtual int state() const = 0;

Q_SIGNALS:
    void stateChanged();

protected:
    explicit LdapClient(QObject* parent) : QObject(parent) {}
};
