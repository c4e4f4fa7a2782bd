#include "kestrim7/log/cc_log.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

namespace {

std::string logged(int level, const char* section, const char* message)
{
    testing::internal::CaptureStdout();
    cc::Logger(section).log(level, "%s", message);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct LevelCase {
    int level;
    const char* letter;
    const char* colour;
};

class LoggerLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(LoggerLevel, PrintsColourTimestampLetterSectionMessageAndReset)
{
    const LevelCase& c = GetParam();
    const std::string line = logged(c.level, "2025", "Start --- Kestrim7 Device");
    // Characters 2 and 3 of the colour are its number: "\x1b[31m" gives "31". The bracket before
    // it is special in a regex, so the prefix is written out escaped.
    const std::regex shape(std::string("^\\x1b\\[") + std::string(c.colour + 2, c.colour + 4) + "m\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[" + c.letter +
                           "/2025\\] Start --- Kestrim7 Device\\x1b\\[0m\\n$");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

INSTANTIATE_TEST_SUITE_P(Levels, LoggerLevel,
                         testing::Values(LevelCase{cc::ERROR, "E", "\x1b[31m"}, LevelCase{cc::WARNING, "W", "\x1b[33m"},
                                         LevelCase{cc::INFO, "I", "\x1b[32m"}, LevelCase{cc::DEBUG, "D", "\x1b[34m"}),
                         [](const auto& info) { return std::string(info.param.letter); });

TEST(Logger, LevelAboveDebugPrintsNothing) { EXPECT_EQ(logged(4, "DBG", "x"), ""); }

TEST(Logger, MessageEndingInNewlinePutsResetOnItsOwnLine)
{
    const std::string line = logged(cc::DEBUG, "DBG", "Received message size 65\n");
    // The message keeps its own newline, the reset follows it, and the logger still ends with a
    // newline.
    EXPECT_NE(line.find("[D/DBG] Received message size 65\n\x1b[0m\n"), std::string::npos) << line;
}

TEST(Logger, CopyKeepsSectionLabel)
{
    const cc::Logger original("DBG");
    const cc::Logger copy = original;
    EXPECT_EQ(copy.section_name, "DBG");
}

TEST(Timestamp, MillisecondsAlwaysHaveThreeDigits)
{
    const std::regex shape("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$");
    for (int i = 0; i < 50; ++i) {
        const std::string stamp = cc::timestamp();
        ASSERT_TRUE(std::regex_match(stamp, shape)) << stamp;
    }
}

// The date and time of the second are kept between lines: across second
// changes each stamp still shows the second the clock was in when it was taken.
TEST(Timestamp, FollowsTheClockAcrossSeconds)
{
    const auto local_second = [](time_t at) {
        tm local{};
        localtime_r(&at, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return std::string(text);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2100);
    // gettimeofday, the logger's clock: time() may read a coarser one.
    const auto wall_second = [] {
        timeval now{};
        gettimeofday(&now, nullptr);
        return now.tv_sec;
    };
    while (std::chrono::steady_clock::now() < until) {
        const time_t before = wall_second();
        const std::string stamp = cc::timestamp().substr(0, 19);
        const time_t after = wall_second();
        ASSERT_TRUE(stamp == local_second(before) || stamp == local_second(after))
            << stamp << " between " << local_second(before) << " and " << local_second(after);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
}

}  // namespace
