/*
 * Implements the Attachment record's full constructor, its identity test and its debug text. The
 * full constructor is the only path to a non-null attachment. The identity test compares keys
 * only, so two versions of one attachment count as the same even when their state, file name or
 * timestamps differ. toString writes every field, including the null flag, for logging.
 */
#include "attachment/Attachment.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

// Sets m_isNull to false, so any record built this way is non-null even when every id passed in is
// zero.
Attachment::Attachment(qint64 attachmentId, qint64 textMessageId, qint64 roomId, AttachmentState attachmentState,
                       const QString& fileName, qint64 fileSize, const QByteArray& fileChecksum,
                       const AttachmentProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_attachmentId(attachmentId)
    , m_textMessageId(textMessageId)
    , m_roomId(roomId)
    , m_attachmentState(attachmentState)
    , m_fileName(fileName)
    , m_fileSize(fileSize)
    , m_fileChecksum(fileChecksum)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

// State, file name, size, checksum, properties and both timestamps are ignored, so a record before
// and after setLastModifiedUtcMillis still has the same identity.
bool Attachment::hasSameIdentity(const Attachment& other) const
{
    return m_attachmentId == other.m_attachmentId && m_textMessageId == other.m_textMessageId
        && m_roomId == other.m_roomId;
}

QString Attachment::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("Attachment::toString"));
    builder.add("m_isNull", m_isNull);
    builder.add("m_attachmentId", m_attachmentId);
    builder.add("m_textMessageId", m_textMessageId);
    builder.add("m_roomId", m_roomId);
    builder.add("m_attachmentState.name()", m_attachmentState.name());
    builder.add("m_fileName", m_fileName);
    builder.add("m_fileSize", m_fileSize);
    // The raw checksum bytes are shown as lowercase hex; toHex yields only ASCII, so Latin-1
    // decoding is exact.
    builder.add("QString(m_fileChecksum.toHex())", QString::fromLatin1(m_fileChecksum.toHex()));
    builder.add("m_properties.toString()", m_properties.toString());
    builder.add("m_createdUtcMillis", m_createdUtcMillis);
    builder.add("m_lastModifiedUtcMillis", m_lastModifiedUtcMillis);
    return builder.toString();
}
