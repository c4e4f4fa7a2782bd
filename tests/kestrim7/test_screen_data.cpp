// Page 70 on a running unit: the device list from the device table, row
// choice, and the chosen device's signals from the host or the cache, as
// the panel emulator's memory shows them.
#include "kestrim7/dgus_page.h"
#include "tests/kestrim7/panel_quiet.h"
#include "tests/kestrim7/unit_fixture.h"

#include <gtest/gtest.h>

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::Unit;

// Keys are pressed by address and code: this address takes the menu's codes, and the next one
// takes all the codes of page 70, for rows and for paging.
constexpr uint16_t kMenuKey = 0x64FF;
constexpr uint16_t kDataKey = 0x96FF;
constexpr uint16_t kDevicePageAll = 0x9601;
constexpr uint16_t kDevicePageNow = 0x9602;
constexpr uint16_t kSignalPageAll = 0x9603;
constexpr uint16_t kSignalPageNow = 0x9604;
constexpr uint16_t kDeviceState = 0x9605;
constexpr uint16_t kUpdateTime = 0x9610;
// Eleven words are 22 bytes, enough for the 17 characters of "yy/mm/dd hh:mm:ss" and a closing
// zero.
constexpr size_t kUpdateTimeWords = 11;
// Sixteen words are 32 bytes, half of the 0x20 words from one row to the next. The other half
// stays unused, and a text written too long would run through it into the next row.
constexpr size_t kFieldWords = 16;
// The address blocks below are packed for exactly nine rows: ids end at 0x962F just before the
// marks at 0x9630, and signal names end at 0x987F just before the values at 0x9880.
constexpr int kRows = 9;

// Rows count from 0 in these address functions but from 1 in choose_row, so choose_row(2) marks
// device_chose_addr(1).
uint16_t device_id_addr(int row) { return static_cast<uint16_t>(0x9627 + row); }
uint16_t device_chose_addr(int row) { return static_cast<uint16_t>(0x9630 + row); }
uint16_t device_name_addr(int row) { return static_cast<uint16_t>(0x9640 + 0x20 * row); }
uint16_t signal_name_addr(int row) { return static_cast<uint16_t>(0x9760 + 0x20 * row); }
uint16_t signal_value_addr(int row) { return static_cast<uint16_t>(0x9880 + 0x20 * row); }

const char* const kUnknownTime = "--/--/-- --:--:--";

// Name/value members "s01".."sNN" with values "v01".."vNN".
Json::Value numbered_signals(int count)
{
    // JsonCpp hands out members sorted by name, not in the order they were added. The two-digit
    // numbers make both orders agree; without the leading zero "s10" would come before "s2".
    Json::Value signals(Json::objectValue);
    char name[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(name, sizeof name, "s%02d", i);
        // Skipping the first letter of the name keeps the digits, so "s07" gets the value "v07".
        signals[name] = std::string("v") + (name + 1);
    }
    return signals;
}

// GoogleTest builds a new fixture for each test, so every test has its own unit. A failed ASSERT
// in a helper only leaves that helper, which is why the calls are wrapped in
// ASSERT_NO_FATAL_FAILURE to stop the test too.
class DataScreen : public ::testing::Test {
protected:
    // The unit is already running when a test body begins, so tests add devices, host answers and
    // cache entries first and open the page afterwards.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(unit.start()); }

    void open_device_list()
    {
        unit.press(kMenuKey, BUTTON_MENU_DATA);
        ASSERT_TRUE(unit.wait_page(PAGE_70_DATA_LIST));
    }

    // Presses a key of page 70 and waits until the signal drawing it causes
    // has ended and reached the panel. The tick redraws the signals too, so
    // only a drawing that ends after this key's own log line counts; the log
    // line comes once the frames are queued, and a UART line takes a while
    // longer to carry them.
    void press_data_key(uint16_t code)
    {
        // The colour reset at the end closes the number. Without it the mark for code 1 would also
        // match the line for code 12.
        const std::string mark = "key_data_show_callback,val:" + std::to_string(code) + "\033[0m";
        // Must be counted before the press, or this key's own line could be taken for an old one.
        const int seen = unit.console().count(mark);
        unit.press(kDataKey, code);
        const bool drawn = testsupport::eventually(
            [&] {
                const std::string log = unit.console().text();
                size_t at = std::string::npos;
                // Walks to occurrence number seen + 1. With two earlier lines for the same code
                // the loop runs three times and leaves the position at the third, which is this
                // press.
                for (int i = 0; i <= seen; ++i) {
                    at = log.find(mark, at == std::string::npos ? 0 : at + mark.size());
                    if (at == std::string::npos) return false;
                }
                // The search starts at this key's line, so the end of a drawing logged before it
                // does not count.
                return log.find("display_signal_data end", at) != std::string::npos;
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(drawn) << "no signal drawing after key " << code;
        testsupport::wait_drawn(unit);
    }

    // Rows are 1 to 9, and the key codes of the rows must follow one another: row 3 sends
    // BUTTON_DATA_LINE_1 + 2.
    void choose_row(int row) { press_data_key(static_cast<uint16_t>(BUTTON_DATA_LINE_1 + row - 1)); }

    // The bytes of a text field up to its first zero byte, as the panel holds them.
    std::string field_bytes(uint16_t addr) const
    {
        // Unlike unit.text, which gives UTF-8, this returns the bytes unconverted. Tests need it
        // where a text is cut in the middle of a character or where the encoding itself is the
        // point.
        std::string bytes;
        for (uint16_t word : unit.panel().vars(addr, kFieldWords)) {
            // The high byte of a word comes first: 0xB5E7 gives b5, then e7.
            for (char b : {static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)}) {
                if (b == '\0') return bytes;
                bytes += b;
            }
        }
        // Reached when the field has no zero byte; the result is then the full 32 bytes.
        return bytes;
    }

    // Takes one of the address functions above and reads its nine rows from top to bottom. A row
    // blanked with a space and a row left empty stay different here, and the tests rely on that.
    std::vector<std::string> column(uint16_t (*addr)(int)) const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < kRows; ++row) texts.push_back(unit.text(addr(row), kFieldWords));
        return texts;
    }

    // Values written to one-word variable `addr`, in order, from the frame log.
    std::vector<uint16_t> words_written(uint16_t addr) const
    {
        // The log keeps values that a later drawing has overwritten, which reading the panel's
        // memory cannot show.
        std::vector<uint16_t> values;
        for (const panelemu::LoggedFrame& f : unit.panel().log()) {
            const panelemu::Bytes& b = f.bytes;
            // Only frames of exactly eight bytes match: six up to the address and one word of
            // data. The size is tested before any byte is read. A longer write that happens to
            // cover the address is not counted. For address 0x9632 and value 1, bytes 4 to 7 are
            // 96 32 00 01.
            if (f.dir == panelemu::Direction::FromController && b.size() == 8 && b[3] == 0x82 &&
                ((b[4] << 8) | b[5]) == addr)
                values.push_back(static_cast<uint16_t>(b[6] << 8 | b[7]));
        }
        return values;
    }

    // Stores a device's last communication time in seconds since the epoch under "<id>:time". The
    // online icon is judged by this entry.
    void stamp(uint32_t id, std::time_t at) { unit.cache_put_raw(std::to_string(id) + ":time", std::to_string(at)); }

    Unit unit;
};

// Twenty devices at nine to a page give pages of 9, 9 and 2. The ids vector counts from 0, so
// ids[9] is the first device of page 2 and ids[19] the second row of page 3.
TEST_F(DataScreen, TwentyDevicesOverThreePages)
{
    std::vector<uint32_t> ids;
    char name[16];
    for (int i = 1; i <= 20; ++i) {
        std::snprintf(name, sizeof name, "电表%02d", i);
        ids.push_back(unit.add_device(name, 100 + i));
    }
    ASSERT_NO_FATAL_FAILURE(open_device_list());
    EXPECT_EQ(unit.panel().var(kDevicePageNow), 1);
    EXPECT_EQ(unit.panel().var(kDevicePageAll), 3);
    EXPECT_EQ(unit.text(device_name_addr(0), kFieldWords), "电表01");
    // The literal is split because a hex escape takes every hex digit that follows; in one piece
    // the "01" would be read as part of \xed.
    EXPECT_EQ(field_bytes(device_name_addr(0)), "\xb5\xe7\xb1\xed" "01");
    EXPECT_EQ(unit.panel().var(device_id_addr(8)), ids[8]);

    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DEV_NEXT_PAGE));
    EXPECT_EQ(unit.panel().var(kDevicePageNow), 2);
    EXPECT_EQ(unit.text(device_name_addr(0), kFieldWords), "电表10");
    EXPECT_EQ(unit.text(device_name_addr(8), kFieldWords), "电表18");
    // Changing the page chooses its first row.
    EXPECT_GE(unit.io_control().requests(ids[9]), 1);
    for (int row = 0; row < kRows; ++row) EXPECT_EQ(unit.panel().var(device_chose_addr(row)), row == 0 ? 1 : 0) << row;

    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DEV_NEXT_PAGE));
    EXPECT_EQ(unit.panel().var(kDevicePageNow), 3);
    const std::vector<std::string> names = column(device_name_addr);
    // Unused rows of the device list hold a single space, and their ids are 0, so nothing of page
    // 2 is left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"电表19", "电表20", " ", " ", " ", " ", " ", " ", " "}));
    EXPECT_EQ(unit.panel().var(device_id_addr(1)), ids[19]);
    for (int row = 2; row < kRows; ++row) EXPECT_EQ(unit.panel().var(device_id_addr(row)), 0) << row;

    // At the last page the key stays there but still redraws and chooses row 1.
    ASSERT_NO_FATAL_FAILURE(choose_row(2));
    // Makes sure the mark really left row 1; otherwise the checks after the next key would pass
    // without the key doing anything.
    ASSERT_EQ(unit.panel().var(device_chose_addr(1)), 1);
    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DEV_NEXT_PAGE));
    EXPECT_EQ(unit.panel().var(kDevicePageNow), 3);
    EXPECT_EQ(unit.panel().var(device_chose_addr(0)), 1);
    EXPECT_EQ(unit.panel().var(device_chose_addr(1)), 0);

    // This key goes one page back, from 3 to 2, and not to the end of the list.
    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DEV_LAST_PAGE));
    EXPECT_EQ(unit.panel().var(kDevicePageNow), 2);

    unit.press(kDataKey, BUTTON_DATA_BACKUP);
    EXPECT_TRUE(unit.wait_page(PAGE_20_MENU_INFO));
    // The page number stays for the next visit.
    ASSERT_NO_FATAL_FAILURE(open_device_list());
    EXPECT_EQ(unit.panel().var(kDevicePageNow), 2);
    EXPECT_EQ(unit.text(device_name_addr(0), kFieldWords), "电表10");
}

// With no devices the current page still reads 1 while the number of pages reads 0.
TEST_F(DataScreen, NoDevicesShowsOneOfZeroAndAsksTheHostForDeviceZero)
{
    ASSERT_NO_FATAL_FAILURE(open_device_list());
    EXPECT_EQ(unit.panel().var(kDevicePageNow), 1);
    EXPECT_EQ(unit.panel().var(kDevicePageAll), 0);
    EXPECT_EQ(column(device_name_addr), std::vector<std::string>(kRows, " "));

    ASSERT_NO_FATAL_FAILURE(choose_row(3));
    // An empty row carries device id 0, and choosing it asks for that id like any other.
    EXPECT_GE(unit.io_control().requests(0), 1);
    // The row is marked although it is empty (the tick may since have chosen row 1).
    const std::vector<uint16_t> marks = words_written(device_chose_addr(2));
    EXPECT_NE(std::find(marks.begin(), marks.end(), 1), marks.end());
    EXPECT_EQ(unit.panel().var(kDeviceState), 0);
    EXPECT_EQ(unit.text(kUpdateTime, kUpdateTimeWords), kUnknownTime);
    EXPECT_EQ(column(signal_name_addr), std::vector<std::string>(kRows, " "));
    EXPECT_EQ(column(signal_value_addr), std::vector<std::string>(kRows, " "));
    // The host has no answer for device 0, so the cache is tried next, and its missing entry is
    // what blanks the signals.
    EXPECT_TRUE(unit.console().wait_for("get cache key:device_signal_data_0 failed"));
}

// Nine and ten stand on either side of the page limit: nine pairs fill one page, and the tenth
// opens a second.
TEST_F(DataScreen, NineAndTenSignalPairsFromTheHost)
{
    const uint32_t nine = unit.add_device("nine", 1);
    const uint32_t ten = unit.add_device("ten", 2);
    unit.io_control().answer(nine, numbered_signals(9));
    unit.io_control().answer(ten, numbered_signals(10));
    ASSERT_NO_FATAL_FAILURE(open_device_list());

    ASSERT_NO_FATAL_FAILURE(choose_row(1));
    EXPECT_EQ(unit.panel().var(kSignalPageAll), 1);
    EXPECT_EQ(unit.panel().var(kSignalPageNow), 1);
    EXPECT_EQ(unit.text(signal_name_addr(8), kFieldWords), "s09");
    EXPECT_EQ(unit.text(signal_value_addr(8), kFieldWords), "v09");
    // The host's lock on the device must be given back once the signals have been read.
    EXPECT_FALSE(unit.io_control().locked(nine));

    ASSERT_NO_FATAL_FAILURE(choose_row(2));
    EXPECT_EQ(unit.panel().var(kSignalPageAll), 2);
    EXPECT_EQ(unit.text(signal_name_addr(0), kFieldWords), "s01");
    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DATA_NEXT_PAGE));
    EXPECT_EQ(unit.panel().var(kSignalPageNow), 2);
    // Past the last pair the rows are empty strings. The single spaces seen elsewhere belong to a
    // failed read and to unused rows of the device list.
    std::vector<std::string> names(kRows, "");
    std::vector<std::string> values(kRows, "");
    names[0] = "s10";
    values[0] = "v10";
    EXPECT_EQ(column(signal_name_addr), names);
    EXPECT_EQ(column(signal_value_addr), values);

    // Past the last page and before the first the page stays.
    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DATA_NEXT_PAGE));
    EXPECT_EQ(unit.panel().var(kSignalPageNow), 2);
    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DATA_LAST_PAGE));
    // The first press goes from page 2 to page 1, and this second one must stay there.
    ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DATA_LAST_PAGE));
    EXPECT_EQ(unit.panel().var(kSignalPageNow), 1);
    EXPECT_EQ(unit.text(signal_name_addr(8), kFieldWords), "s09");
}

// Three devices give the three outcomes: a time written with dashes is shown in the panel's form,
// one with slashes counts as unknown, and without the member the unit's own time is used.
TEST_F(DataScreen, HostUpdateTimeMemberInBothFormsAndLocalTimeWithout)
{
    const uint32_t dashes = unit.add_device("dashes", 1);
    const uint32_t slashes = unit.add_device("slashes", 2);
    const uint32_t none = unit.add_device("none", 3);
    Json::Value signals(Json::objectValue);
    signals["电压"] = "53.5";
    signals["更新时间"] = "2024-05-06 07:08:09";
    unit.io_control().answer(dashes, signals);
    signals["更新时间"] = "2024/05/06 07:08:09";
    unit.io_control().answer(slashes, signals);
    signals.removeMember("更新时间");
    unit.io_control().answer(none, signals);
    ASSERT_NO_FATAL_FAILURE(open_device_list());

    ASSERT_NO_FATAL_FAILURE(choose_row(1));
    EXPECT_EQ(unit.text(kUpdateTime, kUpdateTimeWords), "24/05/06 07:08:09");
    // The member is a signal too, and first: 更 is e6 9b b4 in UTF-8, 电 e7 94 b5.
    EXPECT_EQ(column(signal_name_addr)[0], "更新时间");
    // The value has 19 bytes and is cut at 14, which ends just after the first colon.
    EXPECT_EQ(column(signal_value_addr)[0], "2024-05-06 07:");

    ASSERT_NO_FATAL_FAILURE(choose_row(2));
    EXPECT_EQ(unit.text(kUpdateTime, kUpdateTimeWords), kUnknownTime);
    // The voltage is on the second row because the time member takes the first.
    EXPECT_EQ(unit.text(signal_value_addr(1), kFieldWords), "53.5");

    ASSERT_NO_FATAL_FAILURE(choose_row(3));
    const std::string local = unit.text(kUpdateTime, kUpdateTimeWords);
    unsigned y, mo, d, h, mi, s;
    // The time differs from run to run, so only its shape is checked: six numbers read in order,
    // and below a length of 17 that leaves no room for trailing text.
    EXPECT_EQ(std::sscanf(local.c_str(), "%2u/%2u/%2u %2u:%2u:%2u", &y, &mo, &d, &h, &mi, &s), 6) << local;
    EXPECT_EQ(local.size(), 17u);
}

// The member names begin with a, b and c so that their sorted order fixes the rows. The raw bytes
// are compared because half a character has no UTF-8 form.
TEST_F(DataScreen, HostTextsInGbkWithValuesCutAtFourteenBytes)
{
    const uint32_t id = unit.add_device("meter", 1);
    Json::Value signals(Json::objectValue);
    signals["a"] = "一二三四五六七八九十";  // 20 bytes of GBK
    signals["b"] = "a一二三四五六七";       // 15 bytes: the cut splits 七
    signals["c温度"] = 12.5;
    unit.io_control().answer(id, signals);
    ASSERT_NO_FATAL_FAILURE(open_device_list());
    ASSERT_NO_FATAL_FAILURE(choose_row(1));
    // Fourteen bytes are seven whole characters, so this cut falls cleanly between two of them.
    EXPECT_EQ(field_bytes(signal_value_addr(0)), "\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4\xce\xe5\xc1\xf9\xc6\xdf");
    // One byte for the letter and twelve for six characters leave a single byte, c6, the first
    // half of 七.
    EXPECT_EQ(field_bytes(signal_value_addr(1)), "a\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4\xce\xe5\xc1\xf9\xc6");
    EXPECT_EQ(field_bytes(signal_name_addr(2)), "c\xce\xc2\xb6\xc8");
    EXPECT_EQ(field_bytes(signal_value_addr(2)), "12.5");
}

// The host fails for this device, so names and values come from the cache. Host values are
// converted to GBK and cut at 14 bytes; cached ones are neither converted nor cut at the same
// length.
TEST_F(DataScreen, CacheFallBackWithDictionaryNamesAndUnconvertedValues)
{
    const uint32_t id = unit.add_device("battery", 1);
    unit.io_control().fail(id, 5);
    // The last name is 70 bytes long: written whole it would run on over the
    // next row's field, 64 bytes further on.
    const std::string long_name = "999999999999" + std::string(58, '0');
    // The first two names have entries in the dictionary and are shown by them. The last two have
    // none and appear as they are. Sorted order puts them on rows 1 to 4 as written.
    unit.cache_put("device_signal_data_" + std::to_string(id), R"({
        "110610040010": "温度湿度温度湿度温度湿度温度湿度温度湿度",
        "110660490010": "a温度湿度温度",
        "999999999999": 7,
        ")" + long_name + R"(": 8})");
    stamp(id, std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(open_device_list());
    ASSERT_NO_FATAL_FAILURE(choose_row(1));

    EXPECT_TRUE(unit.console().wait_for("device_get_data_803 failed,now try device_get_data_cache,device_id:" +
                                        std::to_string(id) + " ,ret:1"));
    EXPECT_EQ(unit.text(signal_name_addr(0), kFieldWords), "48V蓄电池组电压过高");
    // 33 bytes in GBK: the last character does not fit the 32 bytes.
    EXPECT_EQ(unit.text(signal_name_addr(1), kFieldWords), "48V直流系统直流负载总电流过大告");
    EXPECT_EQ(unit.text(signal_name_addr(2), kFieldWords), "999999999999");
    // The text fills all 32 bytes of the field and leaves no closing zero inside it.
    EXPECT_EQ(field_bytes(signal_name_addr(3)), long_name.substr(0, 32));
    // These 32 words start right after the field of the fourth row: 16 unused ones, then the whole
    // name field of the fifth row. With only four pairs, all must be zero.
    EXPECT_EQ(unit.panel().vars(signal_name_addr(3) + kFieldWords, 2 * kFieldWords),
              std::vector<uint16_t>(2 * kFieldWords, 0));
    // Values go out as the cache holds them, UTF-8, cut at 15 bytes.
    EXPECT_EQ(field_bytes(signal_value_addr(0)), "温度湿度温");
    // The letter and four characters take 13 bytes, so two of the three bytes of the next 温 still
    // fit before the cut at 15.
    EXPECT_EQ(field_bytes(signal_value_addr(1)), "a温度湿度\xe6\xb8");
    EXPECT_EQ(field_bytes(signal_value_addr(2)), "7");
    // Online although the host failed: the icon follows the fresh stamp and not the source of the
    // signals.
    EXPECT_EQ(unit.panel().var(kDeviceState), 1);
    EXPECT_EQ(unit.panel().var(kSignalPageAll), 1);
}

// All three devices get an answer from the host, so only the stamp can make their icons differ. A
// stamp 31 seconds old already counts as offline, and so does none at all.
TEST_F(DataScreen, OnlineIconFollowsTheCommunicationStamp)
{
    const uint32_t fresh = unit.add_device("fresh", 1);
    const uint32_t stale = unit.add_device("stale", 2);
    const uint32_t missing = unit.add_device("missing", 3);
    for (uint32_t id : {fresh, stale, missing}) unit.io_control().answer(id, numbered_signals(1));
    stamp(fresh, std::time(nullptr));
    stamp(stale, std::time(nullptr) - 31);
    ASSERT_NO_FATAL_FAILURE(open_device_list());

    struct Row {
        int row;
        uint32_t id;
        uint16_t icon;
    };
    // The first device is chosen again at the end to show that the icon also returns from offline
    // to online.
    for (const Row& r : {Row{1, fresh, 1}, Row{2, stale, 0}, Row{3, missing, 0}, Row{1, fresh, 1}}) {
        SCOPED_TRACE(r.row);
        ASSERT_NO_FATAL_FAILURE(choose_row(r.row));
        EXPECT_EQ(unit.panel().var(kDeviceState), r.icon);
        // Offline devices still show their values.
        EXPECT_EQ(unit.text(signal_value_addr(0), kFieldWords), "v01");
    }
    EXPECT_EQ(unit.console().count("device_id:" + std::to_string(stale) + " comm status offline"), 1);
}

// One way for the cache entry to be unusable after the host has failed.
struct CacheFault {
    const char* name;
    // When false, no entry is written and the value is ignored.
    bool present;
    const char* value;
    const char* console;  // the line the reader leaves
};

void PrintTo(const CacheFault& c, std::ostream* os) { *os << c.name; }

// The broken text is six characters long, so the parser runs out of input at column 7. The array
// in the last case parses without error and is refused only for not being an object.
const CacheFault kCacheFaults[] = {
    {"Missing", false, "", "get cache key:device_signal_data_1 failed"},
    {"UnreadableJson", true, "{\"a\": ", "parse cache value failed: * Line 1, Column 7"},
    {"NotAnObject", true, "[1, 2]", "cache value is not a JSON object"},
};

// DataScreen is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DataScreenCacheFault : public DataScreen, public ::testing::WithParamInterface<CacheFault> {};

TEST_P(DataScreenCacheFault, BlanksTheSignalsAndShowsOffline)
{
    const uint32_t faulty = unit.add_device("faulty", 1);
    const uint32_t answering = unit.add_device("answering", 2);
    ASSERT_EQ(faulty, 1u);  // the console lines name the cache key of device 1
    unit.io_control().answer(answering, numbered_signals(3));
    unit.io_control().fail(faulty);
    if (GetParam().present) unit.cache_put_raw("device_signal_data_1", GetParam().value);
    // The faulty device gets a fresh stamp as well, so the offline icon below can only come from
    // the failed read.
    stamp(faulty, std::time(nullptr));
    stamp(answering, std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(open_device_list());

    // The answering device is drawn first, so there are signals on the panel and an online icon
    // that the failure has to clear.
    ASSERT_NO_FATAL_FAILURE(choose_row(2));
    ASSERT_EQ(unit.panel().var(kDeviceState), 1);
    ASSERT_NO_FATAL_FAILURE(choose_row(1));
    EXPECT_TRUE(unit.console().wait_for(GetParam().console));
    EXPECT_EQ(unit.panel().var(kDeviceState), 0);
    EXPECT_EQ(unit.text(kUpdateTime, kUpdateTimeWords), kUnknownTime);
    EXPECT_EQ(column(signal_name_addr), std::vector<std::string>(kRows, " "));
    EXPECT_EQ(column(signal_value_addr), std::vector<std::string>(kRows, " "));
    // The page count reads 1, as it did for the three signals of the other device.
    EXPECT_EQ(unit.panel().var(kSignalPageAll), 1);
    // The list is not touched.
    EXPECT_EQ(unit.text(device_name_addr(1), kFieldWords), "answering");
}

INSTANTIATE_TEST_SUITE_P(Faults, DataScreenCacheFault, ::testing::ValuesIn(kCacheFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry that exists but is empty counts as a successful read: the device stays online and a
// time is shown, with zero pages and empty rows instead of the spaces of a failed read.
TEST_F(DataScreen, EmptyCacheEntryIsAReadWithNoPairs)
{
    const uint32_t id = unit.add_device("quiet", 1);
    const uint32_t other = unit.add_device("busy", 2);
    unit.io_control().answer(other, numbered_signals(9));
    unit.cache_put_raw("device_signal_data_" + std::to_string(id), "");
    stamp(id, std::time(nullptr));
    ASSERT_NO_FATAL_FAILURE(open_device_list());
    // The nine signals of the other device fill every row first, so the empty rows checked below
    // must have been cleared.
    ASSERT_NO_FATAL_FAILURE(choose_row(2));

    ASSERT_NO_FATAL_FAILURE(choose_row(1));
    EXPECT_TRUE(unit.console().wait_for("cache value for key:device_signal_data_" + std::to_string(id) + " is empty"));
    EXPECT_EQ(unit.panel().var(kDeviceState), 1);
    EXPECT_EQ(unit.panel().var(kSignalPageAll), 0);
    EXPECT_EQ(column(signal_name_addr), std::vector<std::string>(kRows, ""));
    EXPECT_EQ(column(signal_value_addr), std::vector<std::string>(kRows, ""));
    EXPECT_NE(unit.text(kUpdateTime, kUpdateTimeWords), kUnknownTime);
}

// The 300 names are numbered with three digits, so their sorted order is the numeric one and the
// first 256 are s000 to s255.
TEST_F(DataScreen, MoreThan256MembersKeepTheFirst256)
{
    const uint32_t id = unit.add_device("big", 1);
    Json::Value signals(Json::objectValue);
    char name[16];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "s%03d", i);
        signals[name] = i;
    }
    unit.io_control().fail(id);
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    unit.cache_put("device_signal_data_" + std::to_string(id), Json::writeString(compact, signals));
    ASSERT_NO_FATAL_FAILURE(open_device_list());
    ASSERT_NO_FATAL_FAILURE(choose_row(1));
    // 28 full pages hold 252 pairs, and the remaining four need page 29; all 300 would have made
    // 34 pages.
    EXPECT_EQ(unit.panel().var(kSignalPageAll), 29);  // 256 pairs

    // 29 presses from page 1: the 28th reaches page 29, and the last one must not go beyond it.
    for (int page = 2; page <= 30; ++page) ASSERT_NO_FATAL_FAILURE(press_data_key(BUTTON_DATA_DATA_NEXT_PAGE));
    EXPECT_EQ(unit.panel().var(kSignalPageNow), 29);
    // Page 29 starts at pair 252 and ends with s255; the five rows after it are empty, so nothing
    // of the dropped members shows.
    EXPECT_EQ(column(signal_name_addr),
              (std::vector<std::string>{"s252", "s253", "s254", "s255", "", "", "", "", ""}));
    EXPECT_EQ(unit.text(signal_value_addr(3), kFieldWords), "255");
}

}  // namespace
