#include <gtest/gtest.h>

#include "hardware/support/qv_logger.h"

namespace {

TEST(LoggerTest, AnEnabledLoggerWritesNothingAnywhere) {
    CQVLogger logger;
    logger.Initialize(3400, "[CQVControllerBase]", 0, 0);
    logger.SetLogLevel(3);
    logger.SetEnabled(1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int32_t level : {1, 200, 1200, 2200, 3400}) {
        logger.Log(level, "[%s] Command: %s", "CQVTricenCtrlr::SendCommandEx", "Z300");
        logger.LogWide(level, u"[%s] Reply: %s", u"CQVTricenCtrlr::PostCommandEx", 42);
        // Mismatched values are harmless: the format is never read.
        logger.Log(level, "%s %s %s", 1.5);
    }
    CQVLogger::Trace("[%s] vendor request %d", "CQVEzUsbDevice::VendorRequest", 0xA2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(logger.GetLogLevel(), 3);
    EXPECT_STREQ(logger.GetRuntimeClassName(), "CQVLogger");
}

TEST(LoggerTest, EnabledFlagTakesOnlyTheLowSixteenBits) {
    CQVLogger logger;
    EXPECT_FALSE(logger.GetEnabled());
    EXPECT_EQ(logger.SetEnabled(1), 1);
    EXPECT_TRUE(logger.GetEnabled());
    EXPECT_EQ(logger.SetEnabled(0x10000), 0);
    EXPECT_FALSE(logger.GetEnabled());
    EXPECT_EQ(logger.SetEnabled(0x10002), 2);
    EXPECT_TRUE(logger.GetEnabled());
}

}  // namespace
