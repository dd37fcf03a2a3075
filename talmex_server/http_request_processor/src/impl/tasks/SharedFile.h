#pragma once

#include "HttpMultipartFormBodyPart.h"

#include <QByteArray>
#include <QList>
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

    bool isNull() const { return m_isNull; }
    QIODevice* device() const { return m_part.device(); }
};

using SharedFileList = QList<SharedFile>;

} // namespace http_request_processor_impl
