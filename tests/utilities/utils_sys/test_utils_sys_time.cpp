/*
 * Checks the date, time and system-clock helpers of utils_sys, mostly against tables of accepted
 * and refused texts. Each table row runs through two parameterised tests, one that fills a tm and
 * one that fills a panel clock record. A tm gets its missing half from the clock, so those tests
 * read the clock before the call and compare. The records start with preset values, which show
 * what a parse overwrites and what it leaves alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <regex>
#include <string>

#include "utilities/utils_sys/utils_sys.h"

namespace {

// Local time is UTC here, so no daylight-saving gap can move the hour that
// util_date_parse() takes from the clock.
class UtcClock : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ before a test body works with local time.
        tzset();
    }
};

struct DateCase {
    const char* name;
    const char* text;
    bool valid;
    int year, month, day, weekday, year_day;  // checked only when valid
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in a
// failure instead of its raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

// Weekdays count from Sunday as 0 and days of the year from 0: 29 February is 31 + 28 = 59, and 31
// December 2100 is 364 because 2100 has no leap day.
const DateCase kDates[] = {
    {"LeapDay2024", "2024.02.29", true, 2024, 2, 29, 4, 59},
    {"LastDay2100", "2100.12.31", true, 2100, 12, 31, 5, 364},
    {"FirstDay2000", "2000.01.01", true, 2000, 1, 1, 6, 0},
    {"LeapDay2000", "2000.02.29", true, 2000, 2, 29, 2, 59},
    {"NoLeapDay2023", "2023.02.29", false, 0, 0, 0, 0, 0},
    {"NoLeapDay2100", "2100.02.29", false, 0, 0, 0, 0, 0},
    {"YearBefore2000", "1999.12.31", false, 0, 0, 0, 0, 0},
    {"YearAfter2100", "2101.01.01", false, 0, 0, 0, 0, 0},
    {"April31", "2024.04.31", false, 0, 0, 0, 0, 0},
    {"Month13", "2024.13.01", false, 0, 0, 0, 0, 0},
    {"Month0", "2024.00.10", false, 0, 0, 0, 0, 0},
    {"Day0", "2024.01.00", false, 0, 0, 0, 0, 0},
    {"NineCharacters", "2024.2.29", false, 0, 0, 0, 0, 0},
    {"Dashes", "2024-02-29", false, 0, 0, 0, 0, 0},
    {"Letters", "2024.ab.29", false, 0, 0, 0, 0, 0},
    {"Empty", "", false, 0, 0, 0, 0, 0},
};

class DateParse : public UtcClock, public testing::WithParamInterface<DateCase> {};

TEST_P(DateParse, FillsDateKeepsTimeOfDayOrRefuses)
{
    const DateCase& c = GetParam();
    tm parsed{};
    const time_t before = std::time(nullptr);
    const bool ok = util_date_parse(c.text, &parsed);
    // A 32-bit time_t (the armhf board) ends in 2038: the local-time round
    // trip of a later date fails, and so does the parse.
    if (c.valid && sizeof(time_t) < 8 && c.year > 2037) {
        // Of the valid rows only LastDay2100 gets here.
        EXPECT_FALSE(ok);
        return;
    }
    ASSERT_EQ(ok, c.valid);
    if (!c.valid) {
        // The tm starts zeroed, so a year still at 0 shows that a refused text did not fill it.
        EXPECT_EQ(parsed.tm_year, 0);
        return;
    }
    // A tm counts years from 1900 and months from 0, so 2024.02 gives 124 and 1.
    EXPECT_EQ(parsed.tm_year, c.year - 1900);
    EXPECT_EQ(parsed.tm_mon, c.month - 1);
    EXPECT_EQ(parsed.tm_mday, c.day);
    EXPECT_EQ(parsed.tm_wday, c.weekday);
    EXPECT_EQ(parsed.tm_yday, c.year_day);
    // With -1, mktime() works out by itself whether daylight saving applies.
    EXPECT_EQ(parsed.tm_isdst, -1);
    // The time of day is the clock's, at most a second or two behind.
    const int seconds_of_day = parsed.tm_hour * 3600 + parsed.tm_min * 60 + parsed.tm_sec;
    const int expected = static_cast<int>(before % 86400);
    // The modulo covers midnight: a test that starts at second 86399 may see the parse read second
    // 0.
    EXPECT_TRUE(seconds_of_day == expected || seconds_of_day == (expected + 1) % 86400) << seconds_of_day;
}

TEST_P(DateParse, PanelClockRecordGetsDateAndZeroTime)
{
    const DateCase& c = GetParam();
    dwin_rtc rtc{};
    // Preset so that both outcomes show: an accepted date must clear hour and week, a refused one
    // must leave the hour at 9.
    rtc.hour = 9;
    rtc.week = 3;
    // There is no exception for a 32-bit time_t here: the record must take 2100.12.31 on that
    // board too.
    ASSERT_EQ(parse_date_to_rtc(c.text, &rtc), c.valid);
    if (!c.valid) {
        EXPECT_EQ(rtc.hour, 9);
        return;
    }
    EXPECT_EQ(rtc.year, c.year);
    EXPECT_EQ(rtc.month, c.month);
    EXPECT_EQ(rtc.day, c.day);
    // The weekday is not worked out for the record: 2024.02.29 is a Thursday (4), yet week must be
    // 0.
    EXPECT_EQ(rtc.hour + rtc.minute + rtc.second + rtc.week, 0);
}

INSTANTIATE_TEST_SUITE_P(Dates, DateParse, testing::ValuesIn(kDates),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    const char* text;
    bool valid;
    int hour, minute, second;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

const TimeCase kTimes[] = {
    {"LastSecond", "23;59;59", true, 23, 59, 59},
    {"Midnight", "00;00;00", true, 0, 0, 0},
    {"Hour24", "24;00;00", false, 0, 0, 0},
    {"Minute60", "12;60;00", false, 0, 0, 0},
    {"Second60", "12;30;60", false, 0, 0, 0},
    {"Colons", "12:30:00", false, 0, 0, 0},
    {"SevenCharacters", "1;02;03", false, 0, 0, 0},
    {"NineCharacters", "12;30;000", false, 0, 0, 0},
    {"Letters", "ab;cd;ef", false, 0, 0, 0},
};

class TimeParse : public UtcClock, public testing::WithParamInterface<TimeCase> {};

TEST_P(TimeParse, FillsTimeFromTextAndDateFromClock)
{
    const TimeCase& c = GetParam();
    tm parsed{};
    const time_t now = std::time(nullptr);
    tm today{};
    // UTC is also the local zone set by the fixture, so this is the date the parse should take
    // from the clock.
    gmtime_r(&now, &today);
    ASSERT_EQ(util_time_parse(c.text, &parsed), c.valid);
    if (!c.valid) {
        EXPECT_EQ(parsed.tm_year, 0);
        return;
    }
    EXPECT_EQ(parsed.tm_hour, c.hour);
    EXPECT_EQ(parsed.tm_min, c.minute);
    EXPECT_EQ(parsed.tm_sec, c.second);
    EXPECT_EQ(parsed.tm_year, today.tm_year);
    EXPECT_EQ(parsed.tm_yday, today.tm_yday);
    EXPECT_EQ(parsed.tm_isdst, -1);
}

TEST_P(TimeParse, PanelClockRecordKeepsItsDate)
{
    const TimeCase& c = GetParam();
    dwin_rtc rtc{};
    rtc.year = 2031;
    rtc.day = 7;
    ASSERT_EQ(parse_time_to_rtc(c.text, &rtc), c.valid);
    // Checked for accepted and refused texts alike: neither may touch the date.
    EXPECT_EQ(rtc.year, 2031);
    EXPECT_EQ(rtc.day, 7);
    if (c.valid) {
        EXPECT_EQ(rtc.hour, c.hour);
        EXPECT_EQ(rtc.minute, c.minute);
        EXPECT_EQ(rtc.second, c.second);
    }
}

INSTANTIATE_TEST_SUITE_P(Times, TimeParse, testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemTime, NineteenCharactersAndTheTerminatorWithinTwentyOneBytes)
{
    char text[32];
    std::memset(text, 'x', sizeof text);
    util_get_system_time(text);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << text;
    // The 19 characters and the terminator take indexes 0 to 19, so the 12 bytes from index 20 on
    // must still be 'x'.
    EXPECT_EQ(std::string(text + 20, sizeof text - 20), std::string(sizeof text - 20, 'x'));
}

TEST(DateTimeParse, NullArgumentsAreRefused)
{
    tm record{};
    dwin_rtc rtc{};
    // Each call has one null argument and a good other one, so the refusal can only come from the
    // null.
    EXPECT_FALSE(util_date_parse(nullptr, &record));
    EXPECT_FALSE(util_date_parse("2024.02.29", nullptr));
    EXPECT_FALSE(util_time_parse(nullptr, &record));
    EXPECT_FALSE(util_time_parse("12;00;00", nullptr));
    EXPECT_FALSE(parse_date_to_rtc(nullptr, &rtc));
    EXPECT_FALSE(parse_time_to_rtc("12;00;00", nullptr));
}

}  // namespace
