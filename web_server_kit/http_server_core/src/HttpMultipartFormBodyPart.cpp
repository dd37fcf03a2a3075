/*
 * Reports whether a part has readable data, takes ownership of its device, and renders a debug
 * string.
 */
#include "HttpMultipartFormBodyPart.h"

#include "prime/ToStringBuilder.h"

#include <QIODevice>

bool HttpMultipartFormBodyPart::hasData() const
{
    return m_device && m_device->isReadable() && m_device->size() > 0;
}

void HttpMultipartFormBodyPart::setDevice(QIODevice* device)
{
    // Replacing the shared pointer releases the old device only once no copy still holds it.
    m_device.reset(device);
    if (m_device)
        m_device->seek(0);
}

QString HttpMultipartFormBodyPart::toString() const
{
    ToStringBuilder builder(QStringLiteral("HttpMultipartFormBodyPart"));
    builder.add(QStringLiteral("m_headers"), m_headers.toString());
    builder.add(QStringLiteral("m_parameters"), m_parameters.toString());
    builder.add(QStringLiteral("size"), m_device ? m_device->size() : qint64(-1));
    return builder.toString();
}
