#pragma once

#include "LdapSearchResults.h"

namespace ldap_impl {

class LDAPClientImpl;
class LDAPMessage;

// What both answer objects share: a child of the client that follows it,
// failing when the client loses its connection or bind, and picking out of
// the client's messages those with its own message id.
template <typename Answer>
class LDAPAnswerImplBase : public Answer {
public:
    LdapClient* ldapClient() const override;
    const int& state() const override { return m_state; }
    const LdapResult& result() const override { return m_result; }

protected:
    // The interface's own constructor arguments come first, the client last
    // (it is the Qt parent).
    template <typename... InterfaceArgs>
    LDAPAnswerImplBase(LDAPClientImpl* client, int messageId, const InterfaceArgs&... interfaceArgs);

    // The final answer: keeps its result and finishes, once.
    void finish(const LdapResult& result);
    virtual void onNewLDAPMessage(const LDAPMessage& message) = 0;

    int m_messageId;

private:
    void onClientStateChanged();

    LDAPClientImpl* m_client;
    int m_state = Answer::InProgress;
    LdapResult m_result;
};

// Collects the entries and continuation references of its search and
// finishes on the done message, whose result it keeps.
class LDAPSearchResultsImpl : public LDAPAnswerImplBase<LdapSearchResults> {
public:
    LDAPSearchResultsImpl(LDAPClientImpl* client, int messageId, const LdapSearchQuery& query);

    const QList<LdapSearchResultEntry>& entries() const override { return m_entries; }
    const QStringList& references() const override { return m_references; }

private:
    void onNewLDAPMessage(const LDAPMessage& message) override;

    QList<LdapSearchResultEntry> m_entries;
    QStringList m_references;
};

// The answer to an add, delete, compare, modify or modify-DN request.
class LDAPOperationResultImpl : public LDAPAnswerImplBase<LdapOperationResult> {
public:
    LDAPOperationResultImpl(LDAPClientImpl* client, int messageId);

private:
    void onNewLDAPMessage(const LDAPMessage& message) override;
};

} // namespace ldap_impl
