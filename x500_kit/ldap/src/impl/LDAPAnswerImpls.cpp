/*
 * Implements the answer objects that client operations return. Each answer hears every message the
 * client emits and keeps only those with its own message id. The search answer gathers entries and
 * references until SearchResultDone, while the operation answer waits for one response. Both fail
 * while still InProgress when the client drops to Disconnected, BindRefused or ConnectionFailed.
 */
#include "impl/LDAPAnswerImpls.h"

#include "impl/LDAPClientImpl.h"
#include "impl/LDAPMessage.h"

namespace ldap_impl {

template <typename Answer>
template <typename... InterfaceArgs>
LDAPAnswerImplBase<Answer>::LDAPAnswerImplBase(LDAPClientImpl* client, int messageId,
                                               const InterfaceArgs&... interfaceArgs)
    : Answer(interfaceArgs..., client), m_messageId(messageId), m_client(client)
{
    // The answer is the context object of both connections, so Qt drops them when the answer is
    // destroyed; every answer of the client receives every message.
    QObject::connect(client, &LdapClient::stateChanged, this, &LDAPAnswerImplBase::onClientStateChanged);
    QObject::connect(client, &LDAPClientImpl::newLDAPMessage, this,
                     [this](const LDAPMessage& message) { onNewLDAPMessage(message); });
}

template <typename Answer>
LdapClient* LDAPAnswerImplBase<Answer>::ldapClient() const
{
    return m_client;
}

template <typename Answer>
void LDAPAnswerImplBase<Answer>::onClientStateChanged()
{
    const int clientState = m_client->state();
    // Connected and Bound leave the answer running, and a Finished or Failed answer is not touched
    // here.
    if (m_state != Answer::InProgress
        || (clientState != LdapClient::Disconnected && clientState != LdapClient::BindRefused
            && clientState != LdapClient::ConnectionFailed))
        return;
    m_state = Answer::Failed;
    Q_EMIT this->stateChanged();
}

template <typename Answer>
void LDAPAnswerImplBase<Answer>::finish(const LdapResult& result)
{
    // A later matching done or response message leaves the first result in place and sends no
    // second signal.
    if (m_state == Answer::Finished)
        return;
    m_result = result;
    m_state = Answer::Finished;
    Q_EMIT this->stateChanged();
}

// The member definitions live only in this file, so other files link against these two
// instantiations.
template class LDAPAnswerImplBase<LdapSearchResults>;
template class LDAPAnswerImplBase<LdapOperationResult>;

LDAPSearchResultsImpl::LDAPSearchResultsImpl(LDAPClientImpl* client, int messageId, const LdapSearchQuery& query)
    : LDAPAnswerImplBase(client, messageId, query)
{
}

void LDAPSearchResultsImpl::onNewLDAPMessage(const LDAPMessage& message)
{
    if (message.messageId() != m_messageId)
        return;
    // The static_casts rely on type() naming the message's concrete class; other types carrying
    // this id are ignored.
    if (message.type() == LDAPMessage::SearchResultEntry)
        m_entries.append(static_cast<const LDAPMessageSearchResultEntry&>(message).entry());
    else if (message.type() == LDAPMessage::SearchResultReference)
        m_references += static_cast<const LDAPMessageSearchResultReference&>(message).uris();
    else if (message.type() == LDAPMessage::SearchResultDone)
        finish(static_cast<const LDAPMessageResultResponse&>(message).result());
}

LDAPOperationResultImpl::LDAPOperationResultImpl(LDAPClientImpl* client, int messageId)
    : LDAPAnswerImplBase(client, messageId)
{
}

void LDAPOperationResultImpl::onNewLDAPMessage(const LDAPMessage& message)
{
    if (message.messageId() != m_messageId)
        return;
    switch (message.type()) {
    // Any of these five types with this id finishes the answer, whichever request was sent.
    case LDAPMessage::ModifyResponse:
    case LDAPMessage::AddResponse:
    case LDAPMessage::DeleteResponse:
    case LDAPMessage::ModifyDNResponse:
    case LDAPMessage::CompareResponse:
        finish(static_cast<const LDAPMessageResultResponse&>(message).result());
        return;
    default:
        return;
    }
}

} // namespace ldap_impl
