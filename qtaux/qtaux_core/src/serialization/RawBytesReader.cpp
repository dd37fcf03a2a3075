/*
 * Reads fixed-size little-endian integers from a borrowed byte array, advancing the position only
 * on a successful read, then hands back whatever remains.
 */
#include "serialization/RawBytesReader.h"

#include <QtEndian>

RawBytesReader::RawBytesReader(const QByteArray* data)
    : m_data(data)
{
}

qint64 RawBytesReader::bytesAvailable() const
{
    return m_data->size() - m_position;
}

template <typename T>
bool RawBytesReader::readValue(T* value)
{
    // The check comes before any read, so a short tail stays untouched: with 3 bytes left an Int64
    // read fails, and a later UInt16 read still succeeds.
    if (bytesAvailable() < qint64(sizeof(T)))
        return false;
    *value = qFromLittleEndian<T>(m_data->constData() + m_position);
    m_position += sizeof(T);
    return true;
}

quint16 RawBytesReader::readUInt16()
{
    quint16 value = 0;
    readValue(&value);
    return value;
}

qint64 RawBytesReader::readInt64()
{
    qint64 value = 0;
    readValue(&value);
    return value;
}

bool RawBytesReader::read(qint16* value)
{
    return readValue(value);
}

bool RawBytesReader::read(quint16* value)
{
    return readValue(value);
}

bool RawBytesReader::read(qint64* value)
{
    return readValue(value);
}

QByteArray RawBytesReader::readAll()
{
    // At the end of the data this is empty.
    const QByteArray rest = m_data->mid(m_position);
    m_position = m_data->size();
    return rest;
}
