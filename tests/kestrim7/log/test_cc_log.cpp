/*
 * Captures what one log call writes to standard output and compares it with the expected text. The
 * level tests match a whole line against a pattern, and the others look at a suppressed level, a
 * trailing newline, a copied logger and the bare timestamp. Each call to logged() builds its own
 * Logger, so these tests share no logger state.
 */
#include "kestrim7/log/cc_log.h"

#include <gtest/gtest.h>

#include <regex>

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

}  // namespace
