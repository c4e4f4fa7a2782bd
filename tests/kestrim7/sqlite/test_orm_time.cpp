#include "kestrim7/sqlite/orm_time.h"

#include "kestrim7/sqlite/orm_error.h"
#include "kestrim7/sqlite/orvdevice_db_map.h"
#include "tests/kestrim7/sqlite/db_fixture.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>

namespace {

namespace pt = boost::posix_time;
using boost::gregorian::date;

const pt::ptime kJan2 = pt::ptime(date(2024, 1, 2), pt::hours(10) + pt::seconds(1));

// A missing time and Boost's not-a-date-time both map to no text, so NULL can't tell them apart
// afterwards.
struct TextCase {
    const char* name;
    std::optional<pt::ptime> time;
    std::optional<std::string> text;  // nullopt: stored as NULL
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TimeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TimeText, IsStoredAsAndReadBack)
{
    EXPECT_EQ(orm::time_to_text(GetParam().time), GetParam().text);
    // The way back is checked only where there is both a text and a time; the NULL cases have no
    // text to parse.
    if (GetParam().text && GetParam().time) {
        EXPECT_EQ(orm::time_from_text(*GetParam().text), *GetParam().time);
    }
}

// The fraction is written with six digits or left out altogether: 500 ms gives ".500000", one
// microsecond gives ".000001", and a whole second has no dot.
const TextCase kTexts[] = {
    {"HalfSecond", kJan2 + pt::milliseconds(500), "2024-01-02 10:00:01.500000"},
    {"WholeSeconds", kJan2, "2024-01-02 10:00:01"},
    {"OneMicrosecond", kJan2 + pt::microseconds(1), "2024-01-02 10:00:01.000001"},
    {"Midnight", pt::ptime(date(1999, 12, 31)), "1999-12-31 00:00:00"},
    {"Null", std::nullopt, std::nullopt},
    {"NotADateTime", pt::ptime(pt::not_a_date_time), std::nullopt},
    // Boost builds these two as ordinary times at the ends of its range.
    {"MinDateTime", pt::ptime(pt::min_date_time), "1400-01-01 00:00:00"},
    {"MaxDateTime", pt::ptime(pt::max_date_time), "9999-12-31 23:59:59.999999"},
};

INSTANTIATE_TEST_SUITE_P(Times, TimeText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeText, InfinitiesAreRefused)
{
    for (auto special : {pt::pos_infin, pt::neg_infin}) {
        // Names the infinity being tried in the message of a failure inside the loop.
        SCOPED_TRACE(pt::to_simple_string(pt::ptime(special)));
        try {
            orm::time_to_text(pt::ptime(special));
            // Reached only when the call above did not throw.
            ADD_FAILURE() << "stored";
        } catch (const orm::Error& e) {
            EXPECT_EQ(e.kind(), orm::Error::Kind::special_value);
        }
    }
}

// What a parse gave: the time, or the type of what it threw.
struct Parsed {
    std::optional<pt::ptime> time;
    std::string thrown;
};

template <typename Parse>
Parsed parse_with(Parse parse, const std::string& text)
{
    try {
        return {parse(text), ""};
    } catch (const std::exception& e) {
        return {std::nullopt, typeid(e).name()};
    }
}

struct ReadCase {
    const char* name;
    const char* text;
    std::optional<pt::ptime> time;  // nullopt: the text is refused
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TimeRead : public ::testing::TestWithParam<ReadCase> {};

// The unit's own form is read without Boost's parser; every text must still
// read exactly as that parser reads it, down to the type of what is thrown.
TEST_P(TimeRead, ReadsAsTheBoostParser)
{
    const ReadCase& c = GetParam();
    const Parsed ours = parse_with(orm::time_from_text, c.text);
    const Parsed boost = parse_with([](const std::string& t) { return pt::time_from_string(t); }, c.text);
    EXPECT_EQ(ours.time, c.time) << ours.thrown;
    EXPECT_EQ(ours.time, boost.time);
    EXPECT_EQ(ours.thrown, boost.thrown);
}

const pt::ptime kLeapDay = pt::ptime(date(2024, 2, 29), pt::hours(23) + pt::minutes(59) + pt::seconds(59));

const ReadCase kReads[] = {
    {"WholeSeconds", "2024-01-02 10:00:01", kJan2},
    {"OneDigit", "2024-01-02 10:00:01.5", kJan2 + pt::milliseconds(500)},
    {"TwoDigits", "2024-01-02 10:00:01.05", kJan2 + pt::milliseconds(50)},
    {"ThreeDigits", "2024-01-02 10:00:01.123", kJan2 + pt::milliseconds(123)},
    {"FourDigits", "2024-01-02 10:00:01.0001", kJan2 + pt::microseconds(100)},
    {"FiveDigits", "2024-01-02 10:00:01.00001", kJan2 + pt::microseconds(10)},
    {"SixDigits", "2024-01-02 10:00:01.000001", kJan2 + pt::microseconds(1)},
    {"SixZeros", "2024-01-02 10:00:01.000000", kJan2},
    {"DigitsPastSixthDropped", "2024-01-02 10:00:01.1234569", kJan2 + pt::microseconds(123456)},
    {"LeapDay", "2024-02-29 23:59:59", kLeapDay},
    {"FirstAndLastYear", "1400-01-01 00:00:00", pt::ptime(date(1400, 1, 1))},
    {"MaxDateTime", "9999-12-31 23:59:59.999999", pt::ptime(pt::max_date_time)},
    // Boost's wider forms, which other programs may have written.
    {"ShortFields", "2024-1-2 10:0:1", kJan2},
    {"MonthName", "2024-Jan-02 10:00:01", kJan2},
    {"CommaFraction", "2024-01-02 10:00:01,5", kJan2 + pt::milliseconds(500)},
    {"PointWithoutDigits", "2024-01-02 10:00:01.", kJan2},
    {"GarbageAfterSixDigits", "2024-01-02 10:00:01.123456x", kJan2 + pt::microseconds(123456)},
    // Boost adds a time of day past its range onto the date.
    {"Hour24", "2024-01-02 24:00:01", kJan2 + pt::hours(14)},
    {"Minute60", "2024-01-02 10:60:01", kJan2 + pt::hours(1)},
    {"Second60", "2024-01-02 09:59:61", kJan2},
    {"NegativeTimeOfDay", "2024-01-03 -14:00:00", pt::ptime(date(2024, 1, 2), pt::hours(10))},
    // Refused.
    {"Month13", "2024-13-01 10:00:01", std::nullopt},
    {"Month0", "2024-00-01 10:00:01", std::nullopt},
    {"Day32", "2024-01-32 10:00:01", std::nullopt},
    {"Day0", "2024-01-00 10:00:01", std::nullopt},
    {"Feb30", "2024-02-30 10:00:01", std::nullopt},
    {"Feb29OutsideLeapYear", "2023-02-29 10:00:01", std::nullopt},
    {"YearBeforeRange", "1399-12-31 10:00:01", std::nullopt},
    {"TSeparator", "2024-01-02T10:00:01", std::nullopt},
    {"TrailingGarbage", "2024-01-02 10:00:01x", std::nullopt},
    {"GarbageInFraction", "2024-01-02 10:00:01.5x", std::nullopt},
    {"TrailingSpace", "2024-01-02 10:00:01 ", std::nullopt},
    {"DateOnly", "2024-01-02", std::nullopt},
    {"LetterInYear", "2O24-01-02 10:00:01", std::nullopt},
    {"Empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Texts, TimeRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

using AlertTimes = UnitDatabase;

// Through a real file: the time columns hold text (or NULL) and the facade
// reads back every column as written.
TEST_F(AlertTimes, RoundTripThroughTheFile)
{
    orvdevice_alert a;
    // The insert replaces this id: the table is empty, so the record comes back with id 1, as
    // checked below.
    a.id = 7;
    a.data_id = 3;
    a.level = -2;
    a.signal_name = "battery voltage";
    a.signal_id = "0418001";
    a.subject = std::string(600, 's');
    a.signal_index = 4;
    a.status = 1;
    a.end_status = 2;
    a.added_datetime = kJan2 + pt::milliseconds(500);
    a.upload_added_datetime = kJan2;
    a.upload_restore_datetime = pt::ptime(pt::not_a_date_time);
    {
        // The block ends the transaction and closes this connection before the other connections
        // read the row.
        orm::Database file(dir_.file("ORVDevice.db"));
        orm::Transaction t(file, orm::Access::write);
        orm::insert(t, a);
        t.commit();
    }
    EXPECT_EQ(text("SELECT added_datetime || '|' || typeof(added_datetime) FROM alert"),
              "2024-01-02 10:00:01.500000|text");
    EXPECT_EQ(text("SELECT upload_added_datetime FROM alert"), "2024-01-02 10:00:01");
    // One NULL comes from a field never set, the other from not-a-date-time.
    EXPECT_EQ(scalar("SELECT count(*) FROM alert WHERE restore_datetime IS NULL AND upload_restore_datetime IS NULL"), 1);

    const auto rows = db_.AlertGetLineData(0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(std::tie(rows[0]->id, rows[0]->data_id, rows[0]->level, rows[0]->signal_name, rows[0]->signal_id,
                       rows[0]->subject, rows[0]->signal_index, rows[0]->status, rows[0]->end_status),
              std::tie(a.id, a.data_id, a.level, a.signal_name, a.signal_id, a.subject, a.signal_index, a.status,
                       a.end_status));
    EXPECT_EQ(rows[0]->added_datetime, a.added_datetime);
    EXPECT_EQ(rows[0]->upload_added_datetime, kJan2);
    EXPECT_FALSE(rows[0]->restore_datetime);
    EXPECT_FALSE(rows[0]->upload_restore_datetime);
}

TEST_F(AlertTimes, SpecialValueFailsTheInsertAndLeavesNoRow)
{
    orvdevice_alert a;
    a.restore_datetime = pt::ptime(pt::pos_infin);
    orm::Database file(dir_.file("ORVDevice.db"));
    orm::Transaction t(file, orm::Access::write);
    // The infinity that time_to_text refuses makes the insert itself throw, so no commit is
    // reached.
    EXPECT_THROW(orm::insert(t, a), orm::Error);
    EXPECT_EQ(scalar("SELECT count(*) FROM alert"), 0);
}

}  // namespace
