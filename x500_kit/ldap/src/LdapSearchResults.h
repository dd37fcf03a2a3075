#pragma once

#include "LdapResult.h"
#include "LdapSearchQuery.h"
#include "LdapSearchResultEntry.h"

#include <QObject>

class LdapClient;

// The answer to one search. InProgress until the SearchResultDone arrives
// (Finished) or the client loses its connection or bind, or the answer runs
// past the client's limits (Failed). Finished says only that the server ended
// the search: result() tells whether it ended with success or, for example,
// with a size limit and only part of the entries, and references() whether
// the server left parts of the answer to other servers.
class LdapSearchResults : public QObject {
    Q_OBJECT
public:
    enum State { InProgress = 0, Finished = 1, Failed = 2 };

    LdapSearchResults(const LdapSearchQuery& query, QObject* parent) : QObject(parent), m_query(query) {}

    const LdapSearchQuery& query() const { return m_query; }

    virtual LdapClient* ldapClient() const = 0;
    virtual const int& state() const = 0;
    virtual const QList<LdapSearchResultEntry>& entries() const = 0;
    // The result of the SearchResultDone; null until it has arrived.
    virtual const LdapResult& result() const = 0;
    // The URIs of the continuation references received so far, in order.
    virtual const QStringList& references() const = 0;

    // Whether the answer holds every entry the search matched: finished with
    // success and without continuation references. Anything else (a size or
    // time limit, a referral, a reference, a failure) may leave entries out.
    bool isComplete() const
    {
        return state() == Finished && !result().isNull() && result().code() == LdapResultCode::Success
            && references().isEmpty();
    }

Q_SIGNALS:
    void stateChanged();

private:
    LdapSearchQuery m_query;
};

// The answer to one add, delete, compare, modify or modify-DN request.
class LdapOperationResult : public QObject {
    Q_OBJECT
public:
    enum State { InProgress = 0, Finished = 1, Failed = 2 };

    explicit LdapOperationResult(QObject* parent) : QObject(parent) {}

    virtual LdapClient* ldapClient() const = 0;
    virtual const int& state() const = 0;
    // Null until the response has arrived.
    virtual const LdapResult& result() const = 0;

Q_SIGNALS:
    void stateChanged();
};
