/*
 * Encodes outgoing LDAP requests and decodes incoming responses. Each request builds its operation
 * body in protocolOpContents, and toByteArray puts the encoded message id, the operation tag and
 * the length in front of it. createFromByteArray goes the other way: it reads the id and the whole
 * operation, checks the operation's tag, parses a bounded number of its elements and picks a
 * response class by tag number. The outcome it reports is Decoded, Unhandled or Malformed.
 * Response constructors mark the message null when their contents do not parse, and the decoder
 * then reports Malformed.
 */
#include "impl/LDAPMessage.h"

#include "Asn1Length.h"

#include <QDebug>

namespace ldap_impl {

LDAPMessage::LDAPMessage(int type, int messageId) : m_isNull(false), m_type(type), m_messageId(messageId) {}

// A null message gets type and id -1 whatever was passed, so it matches no request.
LDAPMessage::LDAPMessage(int type, int messageId, bool isNull)
    : m_isNull(isNull), m_type(isNull ? -1 : type), m_messageId(isNull ? -1 : messageId)
{
}

LDAPMessage::~LDAPMessage() = default;

Asn1Tag LDAPMessage::protocolOpTag() const
{
    // The delete request overrides this tag with 0 as the second argument, for its primitive
    // encoding.
    return Asn1Tag(Asn1Tag::Application, 1, m_type);
}

QByteArray LDAPMessage::toByteArray() const
{
    // A null message encodes to an empty array.
    if (m_isNull)
        return QByteArray();
    Asn1ArgList id;
    id.appendInteger(m_messageId);
    const QByteArray contents = protocolOpContents().toByteArray();
    // The order is id element, operation tag, length of contents, contents; no wrapper around the
    // whole message is added here.
    return id.toByteArray() + protocolOpTag().toByteArray() + Asn1Length(quint32(contents.size())).toByteArray()
        + contents;
}

namespace {

// How many bytes of a message the client does not handle its record shows.
constexpr qsizetype kLoggedUnhandledBytes = 64;

// The elements of a received message that are kept to be read: its id, its
// operation and its controls (which are not read).
constexpr int kMaxKeptMessageElements = 3;
// The elements of an operation that are kept to be read: a response reads a
// few, a continuation reference its URIs, of which no more are kept than
// of an attribute's values. The rest are checked and dropped unheld, so that
// an operation of millions of one-byte elements costs no more than its bytes.
constexpr int kMaxKeptOperationElements = LdapAttribute::kMaxReceivedValues;

void logUnhandledLdapMessage(const QByteArray& protocolOp)
{
    // The peer chooses the size: show the head and the length.
    QString text = QStringLiteral("Unhandled LDAPMessage: ")
        + QString::fromLatin1(protocolOp.left(kLoggedUnhandledBytes).toHex(' '));
    // Example: a 200-byte operation is logged as its first 64 bytes in hex followed by " ... (200
    // bytes)".
    if (protocolOp.size() > kLoggedUnhandledBytes)
        text += QStringLiteral(" ... (%1 bytes)").arg(protocolOp.size());
    qCritical().noquote() << text;
}

std::unique_ptr<LDAPMessage> ldapResponseFor(int number, int messageId, const Asn1ArgList& contents)
{
    // Unknown numbers, request numbers among them, give null, which the decoder reports as
    // Unhandled.
    switch (number) {
    case LDAPMessage::BindResponse:
        return std::make_unique<LDAPMessageBindResponse>(messageId, contents);
    case LDAPMessage::SearchResultEntry:
        return std::make_unique<LDAPMessageSearchResultEntry>(messageId, contents);
    case LDAPMessage::SearchResultDone:
        return std::make_unique<LDAPMessageSearchResultDone>(messageId, contents);
    case LDAPMessage::SearchResultReference:
        return std::make_unique<LDAPMessageSearchResultReference>(messageId, contents);
    case LDAPMessage::ModifyResponse:
        return std::make_unique<LDAPMessageModifyResponse>(messageId, contents);
    case LDAPMessage::AddResponse:
        return std::make_unique<LDAPMessageAddResponse>(messageId, contents);
    case LDAPMessage::DeleteResponse:
        return std::make_unique<LDAPMessageDeleteResponse>(messageId, contents);
    case LDAPMessage::ModifyDNResponse:
        return std::make_unique<LDAPMessageModifyDNResponse>(messageId, contents);
    case LDAPMessage::CompareResponse:
        return std::make_unique<LDAPMessageCompareResponse>(messageId, contents);
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<LDAPMessage> LDAPMessage::createFromByteArray(const QByteArray& bytes, DecodeOutcome* outcome)
{
    DecodeOutcome ignored;
    // A null outcome pointer is allowed; the result then goes to a local.
    DecodeOutcome& result = outcome ? *outcome : ignored;
    // Malformed is the default, so every early return below that sets nothing else reports
    // Malformed.
    result = DecodeOutcome::Malformed;

    Asn1ArgList list;
    qint64 messageElementCount = 0;
    int messageId = 0;
    QByteArray protocolOp;
    // The operation element is taken whole, header included, because its tag and length are read
    // from it next.
    if (!Asn1ArgList::fromByteArray(bytes, &list, kMaxKeptMessageElements, &messageElementCount)
        || !list.getInteger(0, &messageId) || !list.getRaw(1, true, &protocolOp))
        return nullptr;
    // Elements after the operation (controls, [0]) are accepted and not read.
    QByteArray rest = protocolOp;
    // Taking the tag and then the length leaves rest holding only the operation's contents.
    const Asn1Tag tag = Asn1Tag::take(rest);
    if (tag.isNull() || Asn1Length::take(rest).isNull())
        return nullptr;
    // A tag of any class other than Application is logged and reported Unhandled instead of
    // Malformed, so the connection is not failed over it.
    if (tag.tagClass() != Asn1Tag::Application) {
        logUnhandledLdapMessage(protocolOp);
        result = DecodeOutcome::Unhandled;
        return nullptr;
    }
    Asn1ArgList contents;
    qint64 operationElementCount = 0;
    // At most kMaxKeptOperationElements elements are kept; operationElementCount receives how many
    // were present.
    if (!Asn1ArgList::fromByteArray(rest, &contents, kMaxKeptOperationElements, &operationElementCount)) {
        // A primitive operation (an extended request's or a delete's) holds no
        // element run; none of them is a response this client handles.
        if (tag.constructed() == 0) {
            logUnhandledLdapMessage(protocolOp);
            result = DecodeOutcome::Unhandled;
        }
        return nullptr;
    }
    std::unique_ptr<LDAPMessage> message = ldapResponseFor(tag.number(), messageId, contents);
    if (!message) {
        logUnhandledLdapMessage(protocolOp);
        result = DecodeOutcome::Unhandled;
        return nullptr;
    }
    // A response whose contents did not parse, such as a result missing a field, is null and stays
    // Malformed.
    if (message->isNull())
        return nullptr;
    // Elements past the kept cap were checked and dropped; the message is still delivered, with a
    // warning.
    if (operationElementCount > contents.count()) {
        qWarning().noquote() << QStringLiteral("LDAP message %1 (operation %2) holds %3 elements; only the first %4 are read")
                                    .arg(messageId)
                                    .arg(tag.number())
                                    .arg(operationElementCount)
                                    .arg(contents.count());
    }
    result = DecodeOutcome::Decoded;
    return message;
}

LDAPMessageBindRequest::LDAPMessageBindRequest(int messageId, const QString& name, const QString& password)
    : LDAPMessage(BindRequest, messageId), m_name(name), m_password(password)
{
}

Asn1ArgList LDAPMessageBindRequest::protocolOpContents() const
{
    Asn1ArgList list;
    // A simple bind: protocol version 3, the name, then the password under context tag 0.
    list.appendInteger(3);
    list.appendOctetString(m_name);
    list.appendContextSpecific(0, m_password);
    return list;
}

Asn1ArgList LDAPMessageUnbindRequest::protocolOpContents() const
{
    Asn1ArgList list;
    // The unbind operation carries no data; one NULL element is its contents.
    list.appendNull();
    return list;
}

LDAPMessageSearchRequest::LDAPMessageSearchRequest(int messageId, const LdapSearchQuery& query)
    : LDAPMessage(SearchRequest, messageId), m_query(query)
{
}

Asn1ArgList LDAPMessageSearchRequest::protocolOpContents() const
{
    Asn1ArgList list;
    const LdapSearchFilter* filter = m_query.filter().data();
    // Without a filter an empty contents list is returned.
    if (!filter)
        return list;
    list.appendOctetString(m_query.baseDn());
    list.appendEnumerated(m_query.scope());
    list.appendEnumerated(m_query.derefAliases());
    list.appendInteger(m_query.sizeLimit());
    list.appendInteger(m_query.timeLimit());
    list.appendBoolean(m_query.typesOnly());
    // Only equality (tag 3) and present (tag 7) filters are encoded; any other type leaves the
    // filter out.
    if (filter->filterType() == 3) {
        const auto* equality = static_cast<const LdapSearchEqualityMatchFilter*>(filter);
        Asn1ArgList assertion;
        assertion.appendOctetString(equality->attribute());
        assertion.appendOctetString(equality->value());
        list.appendContextSpecific(3, assertion);
    } else if (filter->filterType() == 7) {
        // A present filter is a context tag 7 holding just the attribute name.
        list.appendContextSpecific(7, static_cast<const LdapSearchPresentFilter*>(filter)->attribute());
    }
    Asn1ArgList attributes;
    for (const QString& attribute : m_query.attributes())
        attributes.appendOctetString(attribute);
    // An empty attribute list still encodes as an empty sequence.
    list.appendSequence(attributes);
    return list;
}

LDAPMessageModifyRequest::LDAPMessageModifyRequest(int messageId, const QString& dn,
                                                   const QList<LdapModifyOption>& changes)
    : LDAPMessage(ModifyRequest, messageId), m_dn(dn), m_changes(changes)
{
}

Asn1ArgList LDAPMessageModifyRequest::protocolOpContents() const
{
    Asn1ArgList changes;
    for (const LdapModifyOption& option : m_changes) {
        Asn1ArgList change;
        // Each change is its operation followed by the attribute as a nested sequence, itself
        // wrapped in a sequence.
        change.appendEnumerated(option.operation());
        change.appendSequence(ldapAttributeToAsn1ArgList(option.attribute()));
        changes.appendSequence(change);
    }
    Asn1ArgList list;
    list.appendOctetString(m_dn);
    list.appendSequence(changes);
    return list;
}

LDAPMessageAddRequest::LDAPMessageAddRequest(int messageId, const QString& dn, const QList<LdapAttribute>& attributes)
    : LDAPMessage(AddRequest, messageId), m_dn(dn), m_attributes(attributes)
{
}

Asn1ArgList LDAPMessageAddRequest::protocolOpContents() const
{
    Asn1ArgList attributes;
    for (const LdapAttribute& attribute : m_attributes)
        attributes.appendSequence(ldapAttributeToAsn1ArgList(attribute));
    Asn1ArgList list;
    list.appendOctetString(m_dn);
    list.appendSequence(attributes);
    return list;
}

LDAPMessageDeleteRequest::LDAPMessageDeleteRequest(int messageId, const QString& dn)
    : LDAPMessage(DeleteRequest, messageId), m_dn(dn)
{
}

Asn1Tag LDAPMessageDeleteRequest::protocolOpTag() const
{
    // Second argument 0, unlike the base tag, because the delete's contents are bare octets.
    return Asn1Tag(Asn1Tag::Application, 0, DeleteRequest);
}

Asn1ArgList LDAPMessageDeleteRequest::protocolOpContents() const
{
    Asn1ArgList list;
    list.appendOctetString(m_dn);
    return list;
}

QByteArray LDAPMessageDeleteRequest::toByteArray() const
{
    QByteArray dn;
    // The DN element's value is taken without its own header (false), since in a delete the DN's
    // bytes are the operation's contents. Example: a 4-byte DN gives the id, the tag, length 4,
    // then those 4 bytes.
    if (isNull() || !protocolOpContents().getRaw(0, false, &dn))
        return QByteArray();
    Asn1ArgList id;
    id.appendInteger(messageId());
    return id.toByteArray() + protocolOpTag().toByteArray() + Asn1Length(quint32(dn.size())).toByteArray() + dn;
}

LDAPMessageModifyDNRequest::LDAPMessageModifyDNRequest(int messageId, const QString& dn, const QString& newRdn,
                                                       bool deleteOldRdn, const QString& newSuperior)
    : LDAPMessage(ModifyDNRequest, messageId), m_dn(dn), m_newRdn(newRdn), m_deleteOldRdn(deleteOldRdn),
      m_newSuperior(newSuperior)
{
}

Asn1ArgList LDAPMessageModifyDNRequest::protocolOpContents() const
{
    Asn1ArgList list;
    list.appendOctetString(m_dn);
    list.appendOctetString(m_newRdn);
    list.appendBoolean(m_deleteOldRdn);
    // An empty newSuperior leaves the optional field out.
    if (!m_newSuperior.isEmpty())
        list.appendContextSpecific(0, m_newSuperior);
    return list;
}

LDAPMessageCompareRequest::LDAPMessageCompareRequest(int messageId, const QString& dn, const QString& attribute,
                                                     const QByteArray& value)
    : LDAPMessage(CompareRequest, messageId), m_dn(dn), m_attribute(attribute), m_value(value)
{
}

Asn1ArgList LDAPMessageCompareRequest::protocolOpContents() const
{
    Asn1ArgList assertion;
    assertion.appendOctetString(m_attribute);
    assertion.appendOctetString(m_value);
    Asn1ArgList list;
    list.appendOctetString(m_dn);
    list.appendSequence(assertion);
    return list;
}

LDAPMessageSearchResultEntry::LDAPMessageSearchResultEntry(int messageId, const Asn1ArgList& contents)
    : LDAPMessageSearchResultEntry(LdapSearchResultEntry::fromAsn1ArgList(contents), messageId)
{
}

LDAPMessageSearchResultEntry::LDAPMessageSearchResultEntry(const LdapSearchResultEntry& entry, int messageId)
    : LDAPMessage(SearchResultEntry, messageId, entry.isNull()), m_entry(entry)
{
}

namespace {

// The URIs of a SearchResultReference; empty when any element is not an
// OCTET STRING.
QStringList referenceUris(const Asn1ArgList& contents)
{
    QStringList uris;
    for (int i = 0; i < contents.count(); ++i) {
        QString uri;
        // Any element that is not an OCTET STRING discards the whole list.
        if (!contents.getOctetString(i, &uri))
            return {};
        uris.append(uri);
    }
    return uris;
}

} // namespace

LDAPMessageSearchResultReference::LDAPMessageSearchResultReference(int messageId, const Asn1ArgList& contents)
    : LDAPMessageSearchResultReference(referenceUris(contents), messageId)
{
}

LDAPMessageSearchResultReference::LDAPMessageSearchResultReference(const QStringList& uris, int messageId)
    : LDAPMessage(SearchResultReference, messageId, uris.isEmpty()), m_uris(uris)
{
}

qint64 LDAPMessageSearchResultReference::decodedSize() const
{
    // Held as an attribute of as many values would be, in UTF-16.
    qint64 textSize = 0;
    for (const QString& uri : m_uris)
        textSize += uri.size() * qint64(sizeof(QChar));
    // Sized as an attribute with an empty name and one empty value per URI, plus two bytes per URI
    // character. Example: two 20-character URIs add 80 bytes to that attribute's size.
    return LdapAttribute(QString(), QList<QByteArray>(m_uris.size())).decodedSize() + textSize;
}

LDAPMessageResultResponse::LDAPMessageResultResponse(int type, int messageId, const Asn1ArgList& contents)
    : LDAPMessageResultResponse(type, messageId, LDAPUtils::asn1ArgsToLDAPResult(contents))
{
}

LDAPMessageResultResponse::LDAPMessageResultResponse(int type, int messageId, const LdapResult& result)
    : LDAPMessage(type, messageId, result.isNull()), m_result(result)
{
}

LdapResult LDAPUtils::asn1ArgsToLDAPResult(const Asn1ArgList& list)
{
    int codeNumber = 0;
    QString dn;
    QString diagnosticMessage;
    // All three leading fields must be present; any fields after them are not read here.
    if (!list.getEnumerated(0, &codeNumber) || !list.getOctetString(1, &dn) || !list.getOctetString(2, &diagnosticMessage)) {
        qCritical() << "Wrong args.";
        return LdapResult();
    }
    LdapResultCode code = LdapResultCode::Other;
    // A number fromInt does not know leaves the code as Other.
    LdapResultCode::fromInt(codeNumber, &code);
    return LdapResult(code, dn, diagnosticMessage);
}

} // namespace ldap_impl
