/*
 * Builds a non-null encoded video frame and renders it as log text. The constructor takes every
 * member as given, with no check that timestamps, duration and time base agree, and clears the
 * null flag. toString prints the codec by name and both byte arrays by size only, so frame bytes
 * never reach the log, and the null flag is not printed.
 */
#include "video/TalmexVideoFrame.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

TalmexVideoFrame::TalmexVideoFrame(VideoCodingFormat videoCodingFormat, const QByteArray& encodedData,
                                   qint32 streamIndex, bool isKeyFrame, qint64 duration,
                                   qint64 presentationTimestamp, qint64 decompressionTimestamp,
                                   const QSize& timestampsTimeBase, const QByteArray& auxiliaryData)
    : m_isNull(false),
      m_videoCodingFormat(videoCodingFormat),
      m_encodedData(encodedData),
      m_streamIndex(streamIndex),
      m_isKeyFrame(isKeyFrame),
      m_duration(duration),
      m_presentationTimestamp(presentationTimestamp),
      m_decompressionTimestamp(decompressionTimestamp),
      m_timestampsTimeBase(timestampsTimeBase),
      m_auxiliaryData(auxiliaryData)
{
}

QString TalmexVideoFrame::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("TalmexVideoFrame::toString")));
    // The codec is printed by name through the VideoCodingFormat table rather than as its number.
    builder.add(QStringLiteral("m_videoCodingFormat.name()"), m_videoCodingFormat.name());
    builder.add(QStringLiteral("m_encodedData.size()"), m_encodedData.size());
    builder.add(QStringLiteral("m_streamIndex"), m_streamIndex);
    builder.add(QStringLiteral("m_isKeyFrame"), m_isKeyFrame);
    builder.add(QStringLiteral("m_duration"), m_duration);
    builder.add(QStringLiteral("m_presentationTimestamp"), m_presentationTimestamp);
    builder.add(QStringLiteral("m_decompressionTimestamp"), m_decompressionTimestamp);
    // The QSize goes to the builder as it is; its width and height are the two integers of the
    // time base.
    builder.add(QStringLiteral("m_timestampsTimeBase"), m_timestampsTimeBase);
    builder.add(QStringLiteral("m_auxiliaryData.size()"), m_auxiliaryData.size());
    return builder.toString();
}
