/*
 * Checks how times become text for the database and how that text is read back, first on the
 * conversion functions alone and then through a real file. The table of cases covers ordinary
 * times, the ends of Boost's range and the two values that are stored as NULL. The file tests
 * insert an alert through orm::Database and orm::Transaction, then look at the raw column text
 * over the fixture's second connection and at the record the facade returns.
 */
#include "kestrim7/sqlite/orm_time.h"

#include "kestrim7/sqlite/orm_error.h"
#include "kestrim7/sqlite/orvdevice_db_map.h"
#include "tests/kestrim7/sqlite/db_fixture.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <tuple>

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
