/*
 * Checks how a cached time stamp is judged when the cache's answer and the current time are both
 * passed in, which makes the limits exact. A table of stamps runs through one parameterised test
 * that expects 0 for fresh, 1 for stale and 5 for missing or unreadable. A separate test checks
 * the log lines for the last two outcomes.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "utilities/utils_sys/utils_sys.h"

namespace {

constexpr int64_t kNow = 1766480000;

struct StampCase {
    const char* name;
    bool read_ok;
    std::string value;
    int status;
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

// The limit of 30 seconds is inclusive: an age of 30 gives 0 and 31 gives 1. Only plain digits
// count as a stamp, so a sign, a leading blank or a trailing letter gives 5, as does a number
// beyond 64 bits.
const StampCase kStamps[] = {
    {"ExactlyAtLimitIsFresh", true, std::to_string(kNow - 30), 0},
    {"OneSecondPastLimitIsStale", true, std::to_string(kNow - 31), 1},
    {"FutureIsFresh", true, std::to_string(kNow + 600), 0},
    {"MissingKey", false, "", 5},
    {"EmptyValue", true, "", 5},
    {"TrailingText", true, std::to_string(kNow) + "s", 5},
    {"LeadingBlank", true, " " + std::to_string(kNow), 5},
    {"Signed", true, "-5", 5},
    {"TooLargeFor64Bits", true, "99999999999999999999", 5},
    {"LargestStampIsFutureAndFresh", true, "9223372036854775807", 0},
};

class CommStatus : public testing::TestWithParam<StampCase> {};

TEST_P(CommStatus, JudgesTheCachedStamp)
{
    const StampCase& c = GetParam();
    EXPECT_EQ(util_device_comm_status_of(12, 30, c.read_ok, c.value, kNow), c.status);
}

INSTANTIATE_TEST_SUITE_P(Stamps, CommStatus, testing::ValuesIn(kStamps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommStatusLog, StaleAndUnreadableStampsAreLogged)
{
    testing::internal::CaptureStdout();
    util_device_comm_status_of(12, 30, true, std::to_string(kNow - 31), kNow);
    util_device_comm_status_of(7, 30, true, "abc", kNow);
    const std::string out = testing::internal::GetCapturedStdout();
    // The logged time is the full age of 31 seconds, not the one second over the limit.
    EXPECT_NE(out.find("[W/DBG] DeviceID:12 command is lost time:31 S...."), std::string::npos) << out;
    EXPECT_NE(out.find("[E/DBG] ------ getDeviceCommState data_id:7 fail ----"), std::string::npos) << out;
}

}  // namespace
