/*
 * Builds a non-null scalable video frame from its sequence number, key-frame flag, layers and
 * original size, and renders it for logs. The text gives the layer count but none of the layers'
 * encoded data, and it leaves out the null flag.
 */
#include "video/SvcVideoFrame.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

SvcVideoFrame::SvcVideoFrame(qint32 sequenceNumber, bool isKeyFrame, const QList<SvcVideoFrameLayer>& layers,
                             const QSize& originalSize)
    : m_isNull(false),
      m_sequenceNumber(sequenceNumber),
      m_isKeyFrame(isKeyFrame),
      m_layers(layers),
      m_originalSize(originalSize)
{
}

QString SvcVideoFrame::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("SvcVideoFrame::toString")));
    builder.add(QStringLiteral("m_sequenceNumber"), m_sequenceNumber);
    builder.add(QStringLiteral("m_isKeyFrame"), m_isKeyFrame);
    builder.add(QStringLiteral("m_layers.size()"), m_layers.size());
    builder.add(QStringLiteral("m_originalSize"), m_originalSize);
    return builder.toString();
}
