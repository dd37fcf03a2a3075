#pragma once

#include "HttpHeaders.h"
#include "HttpParameters.h"

#include <memory>

class QIODevice;

// One part of a multipart/form-data body: its headers, the parameters of its
// "Content-Disposition" header and its data in a temporary file. Copies share
// the file; the last copy deletes it from disk.
class HttpMultipartFormBodyPart {
public:
    const HttpHeaders& headers() const { return m_headers; }
    const HttpParameters& parameters() const { return m_parameters; }
    // The temporary file, open for reading; null when the part has none.
    QIODevice* device() const { return m_device.get(); }
    // A device open for reading with more than 0 bytes.
    bool hasData() const;

    void setHeaders(const HttpHeaders& headers) { m_headers = headers; }
    void setParameters(const HttpParameters& parameters) { m_parameters = parameters; }
    // Takes ownership and seeks the device to 0.
    void setDevice(QIODevice* device);

    QString toString() const;

private:
    HttpHeaders m_headers;
    HttpParameters m_parameters;
    std::shared_ptr<QIODevice> m_device;
};
