#include "text_message/DateTimeDuration.h"

#include "serialization/RawBytes.h"
#include "serialization/RawBytesReader.h"

#include <QDateTime>
#include <QDebug>

QByteArray DateTimeDuration::toByteArray() const
{
    QByteArray bytes;
    if (m_isNull)
        return bytes;
    RawBytes::appendInt64(&bytes, m_dateTimeUtcMillis);
    RawBytes::appendInt64(&bytes, m_durationMillis);
    return bytes;
}

DateTimeDuration DateTimeDuration::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return DateTimeDuration();
    if (bytes.size() != 16) {
        qCritical() << "Wrong serializedForm.length()" << bytes.size();
        return DateTimeDuration();
    }
    RawBytesReader reader(&bytes);
    qint64 dateTimeUtcMillis = 0;
    qint64 durationMillis = 0;
    reader.read(&dateTimeUtcMillis);
    reader.read(&durationMillis);
    return DateTimeDuration(dateTimeUtcMillis, durationMillis);
}

QString DateTimeDuration::toDebugString() const
{
    if (m_isNull)
        return QStringLiteral("DateTimeDuration[Null]");
    const QString local = QDateTime::fromMSecsSinceEpoch(m_dateTimeUtcMillis, Qt::UTC).toLocalTime().toString();
    return QStringLiteral("DateTimeDuration[m_dateTimeUtcMillis=") + QString::number(m_dateTimeUtcMillis)
        + QStringLiteral(" (") + local + QStringLiteral("), m_durationMillis=") + QString::number(m_durationMillis)
        + QLatin1Char(']');
}
