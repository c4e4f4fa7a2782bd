/*
 * Checks how a broken-down time becomes a clock setting and is then handed to the real-time clock
 * device. The fixture records clock settings and points the device at a path in a temporary
 * directory, so each test chooses how far the sequence gets: refused input, refused clock, missing
 * device or a device that rejects the request. The error text and the number of recorded settings
 * show where it stopped.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "utilities/utils_sys/utils_sys.h"

namespace {

// The system clock is never touched: a recorder stands in for settimeofday().
class SetSystemTime : public testing::Test {
protected:
    void SetUp() override
    {
        // The conversion to seconds depends on the process's time zone, so it is pinned to match
        // the fixed expected value; tzset() makes the C library take up the change.
        setenv("TZ", "UTC", 1);
        tzset();
        // The flag is read when the clock is set, so a test can still change it after SetUp().
        // errno is filled in as the real call would do, because the expected error text depends on
        // it.
        settings.set_system_clock = [this](const timeval& tv) {
            set_to.push_back(tv);
            if (clock_refuses) errno = EPERM;
            return clock_refuses ? -1 : 0;
        };
        // Nothing exists at this path until a test writes it, so by default opening the device
        // fails.
        settings.rtc_device = dir.file("rtc0");
    }

    static tm moment()
    {
        tm t{};
        // tm counts years from 1900 and months from 0, so month 1 is February, and the 29th is
        // valid because 2024 is a leap year.
        t.tm_year = 2024 - 1900;
        t.tm_mon = 1;
        t.tm_mday = 29;
        t.tm_hour = 13;
        t.tm_min = 14;
        t.tm_sec = 15;
        t.tm_isdst = 1;  // ignored: the conversion decides daylight saving itself
        return t;
    }

    testsupport::TempDir dir;
    UtilSysSettings settings;
    std::vector<timeval> set_to;
    bool clock_refuses = false;
};

constexpr time_t kMoment = 1709212455;  // 2024-02-29 13:14:15 UTC

TEST_F(SetSystemTime, SetsClockToWholeSecondsThenFailsWithoutRtcDevice)
{
    const tm t = moment();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(util_set_system_time(&t, settings));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "open " + settings.rtc_device + " failed: No such file or directory\n");
    ASSERT_EQ(set_to.size(), 1u);
    EXPECT_EQ(set_to[0].tv_sec, kMoment);
    EXPECT_EQ(set_to[0].tv_usec, 0);
}

TEST_F(SetSystemTime, DeviceRefusingTheRequestFails)
{
    dir.write("rtc0", "");  // a plain file answers the clock request with ENOTTY
    const tm t = moment();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(util_set_system_time(&t, settings));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RTC_SET_TIME failed: Inappropriate ioctl for device\n");
    // The clock was set before the device refused, and no second setting was made to put it back.
    EXPECT_EQ(set_to.size(), 1u);
}

TEST_F(SetSystemTime, RefusedClockStopsBeforeTheDevice)
{
    clock_refuses = true;
    const tm t = moment();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(util_set_system_time(&t, settings));
    // With no device file present, going on to the device would have added an open error to this
    // text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "settimeofday error: Operation not permitted\n");
}

TEST_F(SetSystemTime, NullTimeIsRefused)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(util_set_system_time(nullptr, settings));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid input time pointer\n");
    EXPECT_TRUE(set_to.empty());
}

TEST_F(SetSystemTime, NormalisesAnOutOfRangeField)
{
    tm t = moment();
    t.tm_sec = 75;  // one minute and 15 s past 13:14:00
    testing::internal::CaptureStderr();
    // The result is ignored because the missing device makes the call fail in any case; the
    // recorded setting is what counts.
    util_set_system_time(&t, settings);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(set_to.size(), 1u);
    EXPECT_EQ(set_to[0].tv_sec, kMoment + 60);
}

}  // namespace
