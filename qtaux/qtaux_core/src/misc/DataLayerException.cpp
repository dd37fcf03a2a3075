#include "misc/DataLayerException.h"

// The message is kept as UTF-8 in the std::runtime_error base, so message() decodes what() back
// and toString() puts the location before it.
DataLayerException::DataLayerException(const QString& location, const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
    , m_location(location)
{
}

QString DataLayerException::message() const
{
    return QString::fromUtf8(what());
}

QString DataLayerException::toString() const
{
    return QStringLiteral("DataLayerException at ") + m_location + QStringLiteral(" - ") + message();
}
