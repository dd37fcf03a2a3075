#pragma once

#include <QByteArray>
#include <QString>

// The small properties record of an attachment.
class AttachmentProperties {
public:
    AttachmentProperties() = default;

    QByteArray toByteArray() const;
    // Never fails and never logs: unreadable bytes give no thumbnail.
    static AttachmentProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

    friend bool operator==(const AttachmentProperties&, const AttachmentProperties&) = default;

    // The file store holds a thumbnail image beside the file.
    bool m_hasThumbnail = false;
};
