#pragma once

#include "HttpMultipartFormBodyPart.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

class QIODevice;

namespace http_request_processor_impl {

// One uploaded file of a share-files call: its name, the SHA-1 the client
// declared for it and the part holding its data (copies share the part's
// temporary file, which goes when the last copy does).
struct SharedFile {
    bool m_isNull = true;
    QString m_fileName;
    QByteArray m_fileChecksum;
    HttpMultipartFormBodyPart m_part;
    // The attachment whose stored file holds these bytes, once the first
    // room has it (0 before), shared by the copies: every further room's
    // attachment gets that same file, so a file is stored once whatever
    // the number of rooms.
    QSharedPointer<qint64> m_storedAttachmentId = QSharedPointer<qint64>::create(0);

    bool isNull() const { return m_isNull; }
    QIODevice* device() const { return m_part.device(); }
};

using SharedFileList = QList<SharedFile>;

} // namespace http_request_processor_impl
