/*
 * Tests the names VideoCodingFormat gives its values, and the debug text of TalmexVideoFrame and
 * SvcVideoFrame, both default and filled. LogCapture shows which conversions warn: fromInt on an
 * unknown int, and name() on a value outside the enum's cases.
 */
#include "video/SvcVideoFrame.h"
#include "video/TalmexVideoFrame.h"
#include "video/VideoCodingFormat.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoCodingFormat, Values)
{
    test_support::LogCapture log;
    EXPECT_EQ(VideoCodingFormat::fromInt(3).name(), "VP9");
    EXPECT_TRUE(log.messages().isEmpty());
    // fromInt maps an unknown int to Undefined and logs the rejected number instead of keeping the
    // raw value.
    EXPECT_EQ(VideoCodingFormat::fromInt(4), VideoCodingFormat::Undefined);
    EXPECT_EQ(log.messages(), QStringList({"Unexpected intValue: 4"}));
    log.clear();
    // A cast past the known values bypasses fromInt. name() then falls back to the number as text
    // and logs an unhandled case.
    EXPECT_EQ(VideoCodingFormat(static_cast<VideoCodingFormat::Value>(8)).name(), "8");
    EXPECT_TRUE(log.contains("Unhandled case:"));
}

TEST(TalmexVideoFrame, Text)
{
    // The text gives the sizes of the encoded and auxiliary data, not their bytes. A default frame
    // shows -1 for the stream index, both timestamps and the time base.
    EXPECT_EQ(TalmexVideoFrame().toString(),
              "TalmexVideoFrame[m_videoCodingFormat.name()=Undefined, m_encodedData.size()=0, m_streamIndex=-1, "
              "m_isKeyFrame=false, m_duration=0, m_presentationTimestamp=-1, m_decompressionTimestamp=-1, "
              "m_timestampsTimeBase=QSize[-1x-1], m_auxiliaryData.size()=0]");
    const TalmexVideoFrame frame(VideoCodingFormat::H264, "abc", 1, true, 40, 1000, 960, QSize(1, 90000), "x");
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(frame.toString(),
              "TalmexVideoFrame[m_videoCodingFormat.name()=H264, m_encodedData.size()=3, m_streamIndex=1, "
              "m_isKeyFrame=true, m_duration=40, m_presentationTimestamp=1000, m_decompressionTimestamp=960, "
              "m_timestampsTimeBase=QSize[1x90000], m_auxiliaryData.size()=1]");
}

TEST(SvcVideoFrame, Text)
{
    EXPECT_TRUE(SvcVideoFrame().isNull());
    EXPECT_EQ(SvcVideoFrame().toString(),
              "SvcVideoFrame[m_sequenceNumber=0, m_isKeyFrame=false, m_layers.size()=0, m_originalSize=QSize[-1x-1]]");
    // Only the layer count is printed, so nothing of the two layers' contents appears in the text.
    const SvcVideoFrame frame(5, true, {SvcVideoFrameLayer(QSize(320, 240), 0, "a"), SvcVideoFrameLayer()},
                              QSize(640, 480));
    EXPECT_EQ(frame.toString(),
              "SvcVideoFrame[m_sequenceNumber=5, m_isKeyFrame=true, m_layers.size()=2, m_originalSize=QSize[640x480]]");
}

} // namespace
