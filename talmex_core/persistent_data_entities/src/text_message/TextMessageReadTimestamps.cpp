/*
 * Writes read times as a flat run of int64 pairs in ascending user id order and reads them back
 * pair by pair. There is no count or header, so the byte length alone gives the number of readers.
 */
#include "text_message/TextMessageReadTimestamps.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/RawBytes.h"
#include "serialization/RawBytesReader.h"


QByteArray TextMessageReadTimestamps::toByteArray() const
{
    QByteArray bytes;
    // Each pair takes 16 bytes: two int64 values.
    bytes.reserve(m_map.size() * 16);
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it) {
        RawBytes::appendInt64(&bytes, it.key());
        RawBytes::appendInt64(&bytes, it.value());
    }
    return bytes;
}

TextMessageReadTimestamps TextMessageReadTimestamps::fromByteArray(const QByteArray& bytes)
{
    TextMessageReadTimestamps result;
    RawBytesReader reader(&bytes);
    qint64 userId = 0;
    qint64 readUtcMillis = 0;
    // The && stops at the first incomplete value, so 20 bytes give one pair. A repeated user id
    // keeps its later time, because insert replaces.
    while (reader.read(&userId) && reader.read(&readUtcMillis))
        result.m_map.insert(userId, readUtcMillis);
    return result;
}

QString TextMessageReadTimestamps::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("TextMessageReadTimestamps::toString"));
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it)
        builder.add(QString(), QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value()));
    return builder.toString();
}
