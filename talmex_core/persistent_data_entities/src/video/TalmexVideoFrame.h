/*
 * Declares an encoded video frame whose default instance is null, with stream index and both
 * timestamps at -1 and an invalid time base.
 */
#pragma once

#include "video/VideoCodingFormat.h"

#include <QByteArray>
#include <QSize>
#include <QString>

// One encoded video frame with its timing.
class TalmexVideoFrame {
public:
    // Gives the null frame; isNull stays true unless the full constructor is used.
    TalmexVideoFrame() = default;
    TalmexVideoFrame(VideoCodingFormat videoCodingFormat, const QByteArray& encodedData, qint32 streamIndex,
                     bool isKeyFrame, qint64 duration, qint64 presentationTimestamp, qint64 decompressionTimestamp,
                     const QSize& timestampsTimeBase, const QByteArray& auxiliaryData);

    bool isNull() const { return m_isNull; }
    VideoCodingFormat videoCodingFormat() const { return m_videoCodingFormat; }
    const QByteArray& encodedData() const { return m_encodedData; }
    qint32 streamIndex() const { return m_streamIndex; }
    bool isKeyFrame() const { return m_isKeyFrame; }
    qint64 duration() const { return m_duration; }
    qint64 presentationTimestamp() const { return m_presentationTimestamp; }
    qint64 decompressionTimestamp() const { return m_decompressionTimestamp; }
    // The time base of duration and time stamps, as two integers.
    const QSize& timestampsTimeBase() const { return m_timestampsTimeBase; }
    // Carried unchanged alongside the frame; toString prints only its size.
    const QByteArray& auxiliaryData() const { return m_auxiliaryData; }

    // Prints its members also when null.
    QString toString() const;

private:
    bool m_isNull = true;
    VideoCodingFormat m_videoCodingFormat;
    QByteArray m_encodedData;
    // -1 in the null frame; the constructor accepts any value.
    qint32 m_streamIndex = -1;
    bool m_isKeyFrame = false;
    qint64 m_duration = 0;
    // Counted in units of timestampsTimeBase, like the duration; -1 in the null frame.
    qint64 m_presentationTimestamp = -1;
    qint64 m_decompressionTimestamp = -1;
    QSize m_timestampsTimeBase; // -1 x -1 when null
    QByteArray m_auxiliaryData;
};
