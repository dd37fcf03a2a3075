#pragma once

#include "Asn1ArgList.h"
#include "LdapAttribute.h"
#include "LdapResult.h"
#include "LdapSearchQuery.h"
#include "LdapSearchResultEntry.h"

#include <QStringList>

#include <memory>

namespace ldap_impl {

// One LDAPMessage of RFC 4511: a message id and one protocol operation. The
// type is the operation's application tag number. Requests encode
// themselves; responses are only built by createFromByteArray.
class LDAPMessage {
public:
    enum Type {
        BindRequest = 0,
        BindResponse = 1,
        UnbindRequest = 2,
        SearchRequest = 3,
        SearchResultEntry = 4,
        SearchResultDone = 5,
        ModifyRequest = 6,
        ModifyResponse = 7,
        AddRequest = 8,
        AddResponse = 9,
        DeleteRequest = 10,
        DeleteResponse = 11,
        ModifyDNRequest = 12,
        ModifyDNResponse = 13,
        CompareRequest = 14,
        CompareResponse = 15,
        SearchResultReference = 19,
    };

    // How createFromByteArray fared: an operation this client does not
    // handle (search references, extended and intermediate responses) is
    // dropped; anything that does not decode is a broken stream.
    enum class DecodeOutcome { Decoded, Unhandled, Malformed };

    LDAPMessage() = default;
    LDAPMessage(int type, int messageId);
    virtual ~LDAPMessage();

    // The contents of the LDAPMessage SEQUENCE: message id and protocol
    // operation, never controls. Empty for a null message.
    virtual QByteArray toByteArray() const;
    virtual Asn1Tag protocolOpTag() const;
    virtual Asn1ArgList protocolOpContents() const = 0;

    // Reads the contents of one received LDAPMessage SEQUENCE. Null for
    // anything it cannot or does not handle; a decoded message is never null.
    static std::unique_ptr<LDAPMessage> createFromByteArray(const QByteArray& bytes,
                                                            DecodeOutcome* outcome = nullptr);

    bool isNull() const { return m_isNull; }
    int type() const { return m_type; }
    int messageId() const { return m_messageId; }
    // What the parts an answer keeps (entries, references) take in memory
    // once decoded; 0 for the rest.
    virtual qint64 decodedSize() const { return 0; }

protected:
    // A received message whose contents did not read is null (type and id -1).
    LDAPMessage(int type, int messageId, bool isNull);

private:
    bool m_isNull = true;
    int m_type = -1;
    int m_messageId = -1;
};

class LDAPMessageBindRequest : public LDAPMessage {
public:
    LDAPMessageBindRequest(int messageId, const QString& name, const QString& password);
    Asn1ArgList protocolOpContents() const override;

private:
    QString m_name;
    QString m_password;
};

class LDAPMessageUnbindRequest : public LDAPMessage {
public:
    explicit LDAPMessageUnbindRequest(int messageId) : LDAPMessage(UnbindRequest, messageId) {}
    Asn1ArgList protocolOpContents() const override;
};

class LDAPMessageSearchRequest : public LDAPMessage {
public:
    LDAPMessageSearchRequest(int messageId, const LdapSearchQuery& query);
    Asn1ArgList protocolOpContents() const override;

private:
    LdapSearchQuery m_query;
};

class LDAPMessageModifyRequest : public LDAPMessage {
public:
    LDAPMessageModifyRequest(int messageId, const QString& dn, const QList<LdapModifyOption>& changes);
    Asn1ArgList protocolOpContents() const override;

private:
    QString m_dn;
    QList<LdapModifyOption> m_changes;
};

class LDAPMessageAddRequest : public LDAPMessage {
public:
    LDAPMessageAddRequest(int messageId, const QString& dn, const QList<LdapAttribute>& attributes);
    Asn1ArgList protocolOpContents() const override;

private:
    QString m_dn;
    QList<LdapAttribute> m_attributes;
};

// DelRequest is a primitive [APPLICATION 10] holding the DN's bytes.
class LDAPMessageDeleteRequest : public LDAPMessage {
public:
    LDAPMessageDeleteRequest(int messageId, const QString& dn);
    QByteArray toByteArray() const override;
    Asn1Tag protocolOpTag() const override;
    Asn1ArgList protocolOpContents() const override;

private:
    QString m_dn;
};

class LDAPMessageModifyDNRequest : public LDAPMessage {
public:
    LDAPMessageModifyDNRequest(int messageId, const QString& dn, const QString& newRdn, bool deleteOldRdn,
                               const QString& newSuperior);
    Asn1ArgList protocolOpContents() const override;

private:
    QString m_dn;
    QString m_newRdn;
    bool m_deleteOldRdn;
    QString m_newSuperior;
};

class LDAPMessageCompareRequest : public LDAPMessage {
public:
    LDAPMessageCompareRequest(int messageId, const QString& dn, const QString& attribute, const QByteArray& value);
    Asn1ArgList protocolOpContents() const override;

private:
    QString m_dn;
    QString m_attribute;
    QByteArray m_value;
};

class LDAPMessageSearchResultEntry : public LDAPMessage {
public:
    LDAPMessageSearchResultEntry(int messageId, const Asn1ArgList& contents);
    Asn1ArgList protocolOpContents() const override { return Asn1ArgList(); }
    const LdapSearchResultEntry& entry() const { return m_entry; }
    qint64 decodedSize() const override { return m_entry.decodedSize(); }

private:
    LDAPMessageSearchResultEntry(const LdapSearchResultEntry& entry, int messageId);

    LdapSearchResultEntry m_entry;
};

// A continuation reference of a search (RFC 4511 section 4.5.3): part of the
// answer lies on other servers, named by these URIs. Null unless it holds at
// least one URI and nothing but OCTET STRINGs.
class LDAPMessageSearchResultReference : public LDAPMessage {
public:
    LDAPMessageSearchResultReference(int messageId, const Asn1ArgList& contents);
    Asn1ArgList protocolOpContents() const override { return Asn1ArgList(); }
    const QStringList& uris() const { return m_uris; }
    qint64 decodedSize() const override;

private:
    LDAPMessageSearchResultReference(const QStringList& uris, int messageId);

    QStringList m_uris;
};

// Every response that carries an LDAPResult: bind, search done, modify, add,
// delete, modify-DN and compare responses.
class LDAPMessageResultResponse : public LDAPMessage {
public:
    LDAPMessageResultResponse(int type, int messageId, const Asn1ArgList& contents);
    Asn1ArgList protocolOpContents() const override { return Asn1ArgList(); }
    const LdapResult& result() const { return m_result; }

private:
    LDAPMessageResultResponse(int type, int messageId, const LdapResult& result);

    LdapResult m_result;
};

template <int kType>
class LDAPMessageResponseOf : public LDAPMessageResultResponse {
public:
    LDAPMessageResponseOf(int messageId, const Asn1ArgList& contents)
        : LDAPMessageResultResponse(kType, messageId, contents)
    {
    }
};

using LDAPMessageBindResponse = LDAPMessageResponseOf<LDAPMessage::BindResponse>;
using LDAPMessageSearchResultDone = LDAPMessageResponseOf<LDAPMessage::SearchResultDone>;
using LDAPMessageModifyResponse = LDAPMessageResponseOf<LDAPMessage::ModifyResponse>;
using LDAPMessageAddResponse = LDAPMessageResponseOf<LDAPMessage::AddResponse>;
using LDAPMessageDeleteResponse = LDAPMessageResponseOf<LDAPMessage::DeleteResponse>;
using LDAPMessageModifyDNResponse = LDAPMessageResponseOf<LDAPMessage::ModifyDNResponse>;
using LDAPMessageCompareResponse = LDAPMessageResponseOf<LDAPMessage::CompareResponse>;

// Reading of LDAPResult contents (resultCode, matchedDN, diagnosticMessage).
class LDAPUtils {
public:
    // An unknown result code reads as Other and keeps the texts; missing or
    // mistyped elements log "Wrong args." and give the null result.
    static LdapResult asn1ArgsToLDAPResult(const Asn1ArgList& list);
};

} // namespace ldap_impl
