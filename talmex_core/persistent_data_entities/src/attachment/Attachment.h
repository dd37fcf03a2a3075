/*
 * Declares Attachment, an immutable value record apart from its last-modified time. A
 * default-constructed record is null, with zero ids, no file name and the state
 * UploadFromClientToServerInProgress. Only the full constructor in Attachment.cpp clears the null
 * flag. Callers read fields through the getters, compare records by keys with hasSameIdentity and
 * update only the modification time in place.
 */
#pragma once

#include "attachment/AttachmentProperties.h"
#include "attachment/AttachmentState.h"

#include <QByteArray>
#include <QString>

// One file attached to a text message: its name, size, SHA-1 checksum and
// transfer state. The bytes live in the attachment file store.
class Attachment {
public:
    // Gives a null placeholder; callers should test isNull() before trusting any id.
    Attachment() = default;
    Attachment(qint64 attachmentId, qint64 textMessageId, qint64 roomId, AttachmentState attachmentState,
               const QString& fileName, qint64 fileSize, const QByteArray& fileChecksum,
               const AttachmentProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 attachmentId() const { return m_attachmentId; }
    qint64 textMessageId() const { return m_textMessageId; }
    qint64 roomId() const { return m_roomId; }
    AttachmentState attachmentState() const { return m_attachmentState; }
    const QString& fileName() const { return m_fileName; }
    qint64 fileSize() const { return m_fileSize; }
    const QByteArray& fileChecksum() const { return m_fileChecksum; }
    const AttachmentProperties& properties() const { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    // Same attachment, text message and room ids.
    bool hasSameIdentity(const Attachment& other) const;
    // This is the only member that changes a record after construction, and it has no effect on
    // identity or the null flag.
    void setLastModifiedUtcMillis(qint64 lastModifiedUtcMillis) { m_lastModifiedUtcMillis = lastModifiedUtcMillis; }

    QString toString() const;

private:
    // True only for default-constructed records.
    bool m_isNull = true;
    qint64 m_attachmentId = 0;
    qint64 m_textMessageId = 0;
    qint64 m_roomId = 0;
    // Matches AttachmentState's own default, so a null record and a default state agree.
    AttachmentState m_attachmentState = AttachmentState::UploadFromClientToServerInProgress;
    QString m_fileName;
    qint64 m_fileSize = 0;
    QByteArray m_fileChecksum;
    AttachmentProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};
