#pragma once

#include <QByteArray>
#include <QSize>

// One layer of a scalable video frame: its picture size, a 32-bit number the
// encoder gives it, and its encoded data.
class SvcVideoFrameLayer {
public:
    SvcVideoFrameLayer() = default;
    SvcVideoFrameLayer(const QSize& size, qint32 number, const QByteArray& encodedData)
        : m_size(size), m_number(number), m_encodedData(encodedData)
    {
    }

    const QSize& size() const { return m_size; }
    qint32 number() const { return m_number; }
    const QByteArray& encodedData() const { return m_encodedData; }

private:
    QSize m_size;
    qint32 m_number = 0;
    QByteArray m_encodedData;
};
