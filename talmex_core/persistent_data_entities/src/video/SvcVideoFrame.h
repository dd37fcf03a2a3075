#pragma once

#include "video/SvcVideoFrameLayer.h"

#include <QList>
#include <QSize>
#include <QString>

// One frame of scalable video, described by its layers, base layer first.
class SvcVideoFrame {
public:
    SvcVideoFrame() = default;
    SvcVideoFrame(qint32 sequenceNumber, bool isKeyFrame, const QList<SvcVideoFrameLayer>& layers,
                  const QSize& originalSize);

    bool isNull() const { return m_isNull; }
    qint32 sequenceNumber() const { return m_sequenceNumber; }
    bool isKeyFrame() const { return m_isKeyFrame; }
    const QList<SvcVideoFrameLayer>& layers() const { return m_layers; }
    const QSize& originalSize() const { return m_originalSize; }

    // Prints its members also when null.
    QString toString() const;

private:
    bool m_isNull = true;
    qint32 m_sequenceNumber = 0;
    bool m_isKeyFrame = false;
    QList<SvcVideoFrameLayer> m_layers;
    QSize m_originalSize; // invalid (-1 x -1) when null
};
