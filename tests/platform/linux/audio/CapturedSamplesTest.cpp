#include "platform/linux/audio/CapturedSamples.h"

#include <gtest/gtest.h>

using namespace quillvane;

// A recording with a gap is frozen at the gap and reported once; a reset starts the
// next recording clean.
TEST(CapturedSamplesTest, FirstGapFreezesTheRecordingUntilReset)
{
    CapturedSamples captured;
    const std::vector<float> block(160, 0.25f);
    captured.append(block);
    EXPECT_EQ(captured.count(), 160u);
    EXPECT_FALSE(captured.failure());

    EXPECT_TRUE(captured.markGap());
    EXPECT_FALSE(captured.markGap());
    captured.append(block);
    EXPECT_EQ(captured.count(), 160u);
    EXPECT_EQ(captured.failure(), AudioCaptureError(AudioCaptureError::Kind::couldNotConvertInput));

    captured.reset();
    EXPECT_EQ(captured.count(), 0u);
    EXPECT_FALSE(captured.failure());
    captured.append(block);
    EXPECT_EQ(captured.samples(), block);
    EXPECT_TRUE(captured.markGap());
}
