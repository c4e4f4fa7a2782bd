// Alarm list and alarm detail on a running unit: real alarm rows in the
// unit's database, keys pressed on the panel emulator, fields read back from
// the panel's memory as GBK.
#include "kestrim7/dgus_page.h"
#include "kestrim7/screen_alert.h"
#include "tests/kestrim7/panel_quiet.h"
#include "tests/kestrim7/unit_fixture.h"
#include "tests/support/db_lock_holder.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using testsupport::wait_drawn;

using boost::posix_time::time_from_string;

constexpr uint16_t kAlertKeys = 0xAA00;
constexpr uint16_t kMenuKeys = 0x64FF;

// Words of each list column's field, and where row `r` of it starts.
uint16_t level_at(int r) { return static_cast<uint16_t>(0xAA10 + 0x10 * r); }
uint16_t device_at(int r) { return static_cast<uint16_t>(0xAAA0 + 0x20 * r); }
uint16_t name_at(int r) { return static_cast<uint16_t>(0xABC0 + 0x30 * r); }
uint16_t time_at(int r) { return static_cast<uint16_t>(0xAD70 + 0x20 * r); }

struct AlarmRow {
    uint32_t data_id;
    int level;
    std::string name;
    int status;
    int end_status;
    std::string added;  // "NULL" or a time text as the unit stores it
    std::string restored = "NULL";
    std::string reported = "NULL";
    std::string restore_reported = "NULL";
};

std::string quoted_or_null(const std::string& time) { return time == "NULL" ? time : "'" + time + "'"; }

void add_alarm(testsupport::Unit& unit, const AlarmRow& a)
{
    unit.sql("ORVDevice.db",
             "INSERT INTO alert (data_id, level, signal_name, signal_id, subject, signal_index, status, end_status, "
             "added_datetime, restore_datetime, upload_added_datetime, upload_restore_datetime) VALUES (" +
                 std::to_string(a.data_id) + ", " + std::to_string(a.level) + ", '" + a.name + "', '0418101001', '" +
                 a.name + " 发生', 1, " + std::to_string(a.status) + ", " + std::to_string(a.end_status) + ", " +
                 quoted_or_null(a.added) + ", " + quoted_or_null(a.restored) + ", " + quoted_or_null(a.reported) +
                 ", " + quoted_or_null(a.restore_reported) + ")");
}

// Ten alarms 1..10 on two devices; alarm i started at 2025-03-04 05:06:i.
class AlarmList : public testing::Test {
protected:
    void SetUp() override
    {
        unit.add_device("整流器", 11);
        unit.add_device("电池组", 12);
        for (int i = 1; i <= 10; i++) {
            char added[32];
            std::snprintf(added, sizeof added, "2025-03-04 05:06:%02d", i);
            add_alarm(unit, {static_cast<uint32_t>(1 + i % 2), 1 + i % 4, "告警" + std::to_string(i), 0, 3, added});
        }
        unit.start();
        unit.press(kMenuKeys, BUTTON_MENU_ALERT);
        ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
    }

    // Row `r` of the list shows alarm `i` of SetUp.
    void expect_row(int r, int i)
    {
        SCOPED_TRACE("row " + std::to_string(r) + " alarm " + std::to_string(i));
        wait_drawn(unit);
        char time[32];
        std::snprintf(time, sizeof time, "25.03.04-05:06:%02d", i);
        EXPECT_EQ(unit.text(level_at(r), 8), std::to_string(1 + i % 4) + " 级告警");
        EXPECT_EQ(unit.text(device_at(r), 16), i % 2 ? "电池组" : "整流器");
        EXPECT_EQ(unit.text(name_at(r), 24), "告警" + std::to_string(i));
        EXPECT_EQ(unit.text(time_at(r), 16), time);
    }

    void expect_blank_row(int r)
    {
        SCOPED_TRACE("blank row " + std::to_string(r));
        wait_drawn(unit);
        for (uint16_t addr : {level_at(r), device_at(r), name_at(r), time_at(r)})
            EXPECT_EQ(unit.text(addr, 8), " ");
    }

    testsupport::Unit unit;
};

TEST_F(AlarmList, TenAlarmsShowNewestFirstOverTwoPages)
{
    ASSERT_TRUE(unit.wait_var(0xAA01, 2));
    EXPECT_EQ(unit.panel().var(0xAA02), 1);
    for (int r = 0; r < 9; r++) expect_row(r, 10 - r);

    unit.press(kAlertKeys, BUTTON_ALERT_NEXT_PAGE);
    ASSERT_TRUE(unit.wait_var(0xAA02, 2));
    ASSERT_TRUE(unit.wait_text(name_at(0), 24, "告警1"));
    expect_row(0, 1);
    for (int r = 1; r < 9; r++) expect_blank_row(r);

    unit.press(kAlertKeys, BUTTON_ALERT_LAST_PAGE);
    ASSERT_TRUE(unit.wait_var(0xAA02, 1));
    ASSERT_TRUE(unit.wait_text(name_at(0), 24, "告警10"));
}

TEST_F(AlarmList, RowBeyondTheCountIsRefusedAndThePageStays)
{
    unit.press(kAlertKeys, BUTTON_ALERT_NEXT_PAGE);
    ASSERT_TRUE(unit.wait_var(0xAA02, 2));
    unit.press(kAlertKeys, BUTTON_ALERT_LINE_2);
    EXPECT_TRUE(unit.wait_console("line:2 now_page:2 show_line:10 alert_num_cnt:10"));
    unit.press(kAlertKeys, BUTTON_ALERT_LINE_1);
    ASSERT_TRUE(unit.wait_page(PAGE_95_ALERT_INFO));
    EXPECT_EQ(unit.text(0xAF00, 8), "1");
    // The refused row changed nothing before the first row was opened.
    EXPECT_EQ(unit.console().count("[W/2025] line:"), 1);
}

TEST_F(AlarmList, BackFromTheDetailShowsTheListAsItWasDrawn)
{
    unit.press(kAlertKeys, BUTTON_ALERT_LINE_3);
    ASSERT_TRUE(unit.wait_page(PAGE_95_ALERT_INFO));
    EXPECT_EQ(unit.text(0xAF00, 8), "8");
    // An alarm arriving meanwhile is not shown: the list is not redrawn.
    add_alarm(unit, {1, 1, "告警11", 0, 3, "2025-03-04 06:00:00"});
    const uint64_t mark = unit.panel().log().back().index;
    unit.press(kAlertKeys, BUTTON_ALERT_INFO_BACKUP);
    ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
    ASSERT_TRUE(unit.panel().flush());
    for (const auto& frame : unit.panel().log_since(mark + 1)) {
        if (frame.dir != panelemu::Direction::FromController || frame.bytes.size() < 6 || frame.bytes[3] != 0x82)
            continue;
        const uint16_t addr = static_cast<uint16_t>(frame.bytes[4] << 8 | frame.bytes[5]);
        EXPECT_FALSE(addr >= 0xAA01 && addr < 0xAF00) << "list field written at 0x" << std::hex << addr;
    }
    expect_row(0, 10);
    // Paging draws what is there now: every row moves down by one.
    unit.press(kAlertKeys, BUTTON_ALERT_LAST_PAGE);
    ASSERT_TRUE(unit.wait_text(name_at(0), 24, "告警11"));
    expect_row(1, 10);
}

// A site with a long history: list page numbers above 255 are drawn as
// themselves, not as what an 8-bit page number would make of them.
TEST(AlarmListLong, PagesAbove255AreTheirOwn)
{
    testsupport::Unit unit;
    unit.sql("ORVDevice.db",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2305) "
             "INSERT INTO alert (data_id, level, signal_name, signal_id, subject, signal_index, status, end_status, "
             "added_datetime) SELECT 1, 1, 'alarm ' || i, 'id', 'subject', 1, 0, 3, '2025-03-04 05:06:07' FROM n");
    // Set before the display thread exists; it reads the page number only on keys.
    alert_now_page = 257;
    unit.start();
    unit.press(kMenuKeys, BUTTON_MENU_ALERT);
    ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
    ASSERT_TRUE(unit.wait_var(0xAA02, 257));
    EXPECT_EQ(unit.panel().var(0xAA01), 257);
    wait_drawn(unit);
    // Positions 2304 on: the oldest alarm alone.
    EXPECT_EQ(unit.text(name_at(0), 24), "alarm 1");
    EXPECT_EQ(unit.text(name_at(1), 24), " ");
    unit.press(kAlertKeys, BUTTON_ALERT_LINE_1);
    ASSERT_TRUE(unit.wait_page(PAGE_95_ALERT_INFO));
    EXPECT_TRUE(unit.wait_text(0xAF00, 8, "1"));
}

// Thirty alarms of one device, and another program of the unit (the sqlite3
// shell) that takes locks on ORVDevice.db while the list is opened.
class AlarmListLocked : public testing::Test {
protected:
    void SetUp() override
    {
        unit.add_device("整流器", 11);
        unit.sql("ORVDevice.db",
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                 "INSERT INTO alert (data_id, level, signal_name, signal_id, subject, signal_index, status, "
                 "end_status, added_datetime) SELECT 1, 1, 'alarm ' || i, 'id', 'subject', 1, 0, 3, "
                 "'2025-03-04 05:06:07' FROM n");
        ASSERT_NO_FATAL_FAILURE(unit.start());
        other = std::make_unique<testsupport::DbLockHolder>(testsupport::unit_folder() + "/ORVDevice.db");
    }

    void expect_thirty_alarms()
    {
        ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
        ASSERT_TRUE(unit.wait_var(0xAA01, 4));
        wait_drawn(unit);
        EXPECT_EQ(unit.text(name_at(0), 24), "alarm 30");
        EXPECT_EQ(unit.text(device_at(0), 16), "整流器");
        EXPECT_EQ(unit.text(name_at(8), 24), "alarm 22");
    }

    testsupport::Unit unit;
    std::unique_ptr<testsupport::DbLockHolder> other;
};

TEST_F(AlarmListLocked, ALockShorterThanTheBoundIsWaitedFor)
{
    ASSERT_TRUE(other->hold_exclusive());
    unit.press(kMenuKeys, BUTTON_MENU_ALERT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(other->release());
    expect_thirty_alarms();
}

// The list opens on the failure path (no rows, page count 0) about one
// busy time-out after the key, not one for each of its operations, and the
// display thread serves the next keys at once.
TEST_F(AlarmListLocked, ALongerLockShowsAnEmptyListAfterAboutOneBound)
{
    ASSERT_TRUE(other->hold_exclusive());
    unit.press(kMenuKeys, BUTTON_MENU_ALERT);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(2500))
        << "its three operations each waited the bound";
    wait_drawn(unit);
    EXPECT_EQ(unit.panel().var(0xAA01), 0);
    EXPECT_EQ(unit.text(name_at(0), 24), " ");
    EXPECT_TRUE(unit.wait_console("AlertGetAllNum: std::exceptiondatabase is locked"));
    unit.press(kAlertKeys, BUTTON_ALERT_BACKUP);
    ASSERT_TRUE(unit.wait_page(PAGE_20_MENU_INFO));

    ASSERT_TRUE(other->release());
    unit.press(kMenuKeys, BUTTON_MENU_ALERT);
    expect_thirty_alarms();
}

// The menu's count failed on the lock, so the list was entered with a count
// of 0; once the lock is gone, the first redraw finds the alarms and the list
// takes their count: every row drawn opens and the pages turn.
TEST_F(AlarmListLocked, ListEnteredDuringALockAdoptsTheCountItReadsOnceReleased)
{
    ASSERT_TRUE(other->hold_exclusive());
    unit.press(kMenuKeys, BUTTON_MENU_ALERT);
    ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
    EXPECT_TRUE(unit.wait_console("AlertGetAllNum: std::exceptiondatabase is locked"));
    wait_drawn(unit);
    EXPECT_EQ(unit.panel().var(0xAA01), 0);
    ASSERT_TRUE(other->release());

    unit.press(kAlertKeys, BUTTON_ALERT_LAST_PAGE);
    expect_thirty_alarms();
    unit.press(kAlertKeys, BUTTON_ALERT_LINE_9);
    ASSERT_TRUE(unit.wait_page(PAGE_95_ALERT_INFO));
    EXPECT_TRUE(unit.wait_text(0xAF00, 8, "22"));

    unit.press(kAlertKeys, BUTTON_ALERT_INFO_BACKUP);
    ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
    for (int page = 2; page <= 4; page++) {
        unit.press(kAlertKeys, BUTTON_ALERT_NEXT_PAGE);
        ASSERT_TRUE(unit.wait_var(0xAA02, page));
    }
    ASSERT_TRUE(unit.wait_text(name_at(2), 24, "alarm 1"));
    EXPECT_EQ(unit.panel().var(0xAA01), 4);
    unit.press(kAlertKeys, BUTTON_ALERT_LINE_3);
    ASSERT_TRUE(unit.wait_page(PAGE_95_ALERT_INFO));
    EXPECT_TRUE(unit.wait_text(0xAF00, 8, "1"));
    EXPECT_EQ(unit.console().count("[W/2025] line:"), 0) << "no row drawn was refused";
}

// Reporting states and level names on the detail page, one alarm per case.
struct DetailCase {
    int level;
    int status;
    int end_status;
    const char* level_text;
    const char* status_text;
    const char* end_status_text;
};

const DetailCase kDetails[] = {
    {1, 0, 3, "一级告警", "待上报", "恢复待上报"},
    {2, 1, 4, "二级告警", "已上报", "恢复推送成功"},
    {3, 2, 5, "三级告警", "上报失败", "恢复推送失败"},
    {4, 7, 0, "四级告警", "未知状态", "恢复状态未知"},
    {0, -1, 6, "未知级别", "未知状态", "恢复状态未知"},
};

TEST(AlarmDetail, ShowsEveryFieldWithLevelAndReportingStates)
{
    testsupport::Unit unit;
    const uint32_t device = unit.add_device("水浸传感器", 21);
    // Alarm 1 (the oldest, shown last) carries every time; the others lack
    // the recovery and its report.
    add_alarm(unit, {device, 1, "水浸告警", 1, 4, "2025-03-04 05:06:07", "2025-03-04 06:00:00",
                     "2025-03-04 05:06:30", "2025-03-04 06:00:05"});
    for (const DetailCase& c : kDetails)
        add_alarm(unit, {device, c.level, "告警", c.status, c.end_status, "2025-03-04 05:06:07", "NULL",
                         "2025-03-04 05:06:30"});
    unit.start();
    unit.press(kMenuKeys, BUTTON_MENU_ALERT);
    ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));

    // Newest first: the cases in reverse, alarm 1 in the sixth row.
    for (size_t k = 0; k < std::size(kDetails); k++) {
        const DetailCase& c = kDetails[std::size(kDetails) - 1 - k];
        SCOPED_TRACE(c.level_text + std::string(" ") + c.status_text);
        unit.press(kAlertKeys, static_cast<uint16_t>(BUTTON_ALERT_LINE_1 + k));
        ASSERT_TRUE(unit.wait_text(0xAF00, 8, std::to_string(std::size(kDetails) + 1 - k)));
        ASSERT_TRUE(unit.wait_page(PAGE_95_ALERT_INFO));
        wait_drawn(unit);
        EXPECT_EQ(unit.text(0xAF30, 8), c.level_text);
        EXPECT_EQ(unit.text(0xAFC0, 8), c.status_text);
        EXPECT_EQ(unit.text(0xAFD0, 8), c.end_status_text);
        EXPECT_EQ(unit.text(0xAFE0, 12), "25.03.04-05:06:07");  // start
        EXPECT_EQ(unit.text(0xAFF8, 12), "NULL");               // recovery
        EXPECT_EQ(unit.text(0xB010, 12), "25.03.04-05:06:30");  // start reported
        EXPECT_EQ(unit.text(0xB028, 12), "NULL");               // recovery reported
        unit.press(kAlertKeys, BUTTON_ALERT_INFO_BACKUP);
        ASSERT_TRUE(unit.wait_page(PAGE_90_ALERT_LIST));
    }

    unit.press(kAlertKeys, BUTTON_ALERT_LINE_6);
    ASSERT_TRUE(unit.wait_text(0xAF00, 8, "1"));
    wait_drawn(unit);
    EXPECT_EQ(unit.text(0xAF10, 16), "水浸传感器");
    EXPECT_EQ(unit.text(0xAF40, 24), "水浸告警");
    EXPECT_EQ(unit.text(0xAF70, 32), "水浸告警 发生");
    EXPECT_EQ(unit.text(0xAFB0, 8), "0418101001");
    EXPECT_EQ(unit.text(0xAFC0, 8), "已上报");
    EXPECT_EQ(unit.text(0xAFD0, 8), "恢复推送成功");
    // The four areas in the panel's order: start, recovery, start reported, recovery reported.
    EXPECT_EQ(unit.text(0xAFE0, 12), "25.03.04-05:06:07");
    EXPECT_EQ(unit.text(0xAFF8, 12), "25.03.04-06:00:00");
    EXPECT_EQ(unit.text(0xB010, 12), "25.03.04-05:06:30");
    EXPECT_EQ(unit.text(0xB028, 12), "25.03.04-06:00:05");
}

struct TimeCase {
    const char* name;
    nullable_ptime time;
    size_t size;
    const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeText : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, FormatsOrSaysNull)
{
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    ptime_to_string(GetParam().time, buffer, GetParam().size);
    EXPECT_STREQ(buffer, GetParam().text);
}

const TimeCase kTimes[] = {
    {"Missing", std::nullopt, 32, "NULL"},
    {"NotADateTime", boost::posix_time::ptime(boost::posix_time::not_a_date_time), 32, "NULL"},
    {"Ordinary", time_from_string("2025-03-04 05:06:07"), 32, "25.03.04-05:06:07"},
    {"YearCountsFrom2000", time_from_string("2125-12-31 23:59:59"), 32, "125.12.31-23:59:59"},
    {"CutToTheBuffer", time_from_string("2025-03-04 05:06:07"), 9, "25.03.04"},
};

INSTANTIATE_TEST_SUITE_P(Alarms, TimeText, testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
