#pragma once

#include <QByteArray>
#include <QList>

class Attachment;
class AttachmentSet;
class TextMessage;
class TextMessageSet;

namespace client_server_protocol {

// Byte forms of text messages inside protocol messages: one record of ten
// values, and a list of records. Readers return false after a critical record
// and then leave their output unchanged.
class TextMessageSerializer {
public:
    static QByteArray toByteArray(const TextMessage& textMessage);
    static bool fromByteArray(const QByteArray& bytes, TextMessage* out);
    // At least the size of toByteArray(textMessage), found without writing
    // it (only the reactions are written): enough to tell that records far
    // below a size limit fit without encoding them.
    static qsizetype byteSizeBound(const TextMessage& textMessage);

    // The list form of the leading messages whose list form fits in maxLength
    // bytes; *serializedCount (when given) receives how many were written.
    static QByteArray toByteArray(const QList<TextMessage>& textMessages, int maxLength, int* serializedCount);
    static bool fromByteArray(const QByteArray& bytes, TextMessageSet* out);
    // The list form of every message of the set, without a cap.
    static QByteArray toByteArray(const TextMessageSet& textMessages);
};

// Byte forms of attachments inside protocol messages, as above.
class AttachmentSerializer {
public:
    static QByteArray toByteArray(const Attachment& attachment);
    static bool fromByteArray(const QByteArray& bytes, Attachment* out);
    static QByteArray toByteArray(const AttachmentSet& attachments);
    static bool fromByteArray(const QByteArray& bytes, AttachmentSet* out);
};

} // namespace client_server_protocol
