/*
 * Checks how a JSON object becomes a signal table, a flat array of strings in which each name is
 * followed by its value. The helpers from_host and from_cache parse a text, run one of the two
 * fill functions over a fresh Table and return the strings with the reported length, which counts
 * strings and not pairs. The host path converts to GBK and can also write an update time, while
 * the cache path swaps known ids for GBK names and leaves other text as it came. Time formatting
 * is also tested by itself, from a table of cases.
 */
#include "kestrim7/signal_table.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The parse check is an EXPECT because ASSERT macros work only in functions returning void. Bad
// JSON therefore marks the test failed, but the caller still gets a value and runs on.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

struct Table {
    // The fill functions get a bare pointer and cannot grow the vector, so it has its full size
    // before they run.
    std::vector<std::string> kv = std::vector<std::string>(kSignalTableEntries);
    size_t len = 0;
};

Table from_host(const std::string& json, char* update_time = nullptr)
{
    Table t;
    t.len = signal_table_fill_host(parse(json), t.kv.data(), update_time);
    return t;
}

Table from_cache(const std::string& json)
{
    Table t;
    t.len = signal_table_fill_cache(parse(json), t.kv.data());
    return t;
}

struct TimeCase {
    const char* name;
    const char* input;
    // Output capacity including the terminator: with 9, the eight characters of "24/05/06" and the
    // null fit.
    int size;
    int result;
    const char* output;
};

// The year keeps its last two digits, so 2100 gives "00", and single digits are padded to two. A
// full result takes 17 characters and the terminator, within the 20 offered.
const TimeCase kTimeCases[] = {
    {"Dashes", "2024-05-06 07:08:09", 20, 0, "24/05/06 07:08:09"},
    {"SingleDigits", "2024-5-6 7:8:9", 20, 0, "24/05/06 07:08:09"},
    {"CenturyYear", "2100-12-31 23:59:59", 20, 0, "00/12/31 23:59:59"},
    {"ShortOutputIsCut", "2024-05-06 07:08:09", 9, 0, "24/05/06"},
    {"Slashes", "2024/05/06 07:08:09", 20, -1, ""},
    {"NoSeconds", "2024-05-06 07:08", 20, -1, ""},
    {"Empty", "", 20, -1, ""},
    {"NoRoom", "2024-05-06 07:08:09", 0, -1, ""},
};

// GoogleTest finds this overload through the namespace of TimeCase and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class FormatTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatTime, ReadsSixFieldsOrRefuses)
{
    const TimeCase& c = GetParam();
    // Starts zeroed, so a refused case compares equal to "" even when the function writes nothing.
    char output[20] = {};
    EXPECT_EQ(formatTimeString(c.input, output, c.size), c.result);
    EXPECT_STREQ(output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatTime, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalTableHost, NamesInByteOrderAndEverythingInGbk)
{
    // "温度" is ce c2 b6 c8 in GBK; JsonCpp lists members by name bytes, so the
    // ASCII names come first.
    const Table t = from_host(R"({"温度": "25.5 ℃", "b": 1, "a": true, "c": 0.5, "d": null, "e": -3})");
    // Six members make twelve strings. A null still takes a pair, with an empty value here,
    // whereas the cache path shows "NULL_1".
    ASSERT_EQ(t.len, 12u);
    const std::vector<std::string> expected = {"a", "true", "b", "1", "c", "0.5", "d", "", "e", "-3",
                                               "\xce\xc2\xb6\xc8", "25.5 \xa1\xe6"};
    EXPECT_EQ(std::vector<std::string>(t.kv.begin(), t.kv.begin() + 12), expected);
}

TEST(SignalTableHost, ValuesAreCutAtFourteenGbkBytes)
{
    // Ten characters, 20 bytes of GBK; and one ASCII letter before seven of
    // them, so the cut falls after the first byte of the seventh.
    const Table t = from_host(R"({"a": "一二三四五六七八九十", "b": "a一二三四五六七"})");
    // The limit applies after conversion: these seven characters are 14 bytes in GBK but would be
    // 21 in UTF-8.
    EXPECT_EQ(t.kv[1], "\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4\xce\xe5\xc1\xf9\xc6\xdf");
    EXPECT_EQ(t.kv[3], "a\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4\xce\xe5\xc1\xf9\xc6");
}

TEST(SignalTableHost, NamesStopBeforeTheCharacterPastThirtyTwoBytes)
{
    // 33 bytes of GBK: the last character (be af) does not fit.
    const Table t = from_host(R"({"48V直流系统直流负载总电流过大告警": 1})");
    // Three ASCII letters and 15 two-byte characters make 33 bytes. Dropping the last character
    // whole leaves 31, so a name, unlike a value, never ends in half a character here.
    EXPECT_EQ(t.kv[0], std::string("48V\xd6\xb1\xc1\xf7\xcf\xb5\xcd\xb3\xd6\xb1\xc1\xf7\xb8\xba\xd4\xd8\xd7\xdc"
                                   "\xb5\xe7\xc1\xf7\xb9\xfd\xb4\xf3\xb8\xe6"));
}

TEST(SignalTableHost, ArraysAndObjectsShowCompactJson)
{
    const Table t = from_host(R"({"a": [1, "x"], "b": {"k": "温"}, "c": [1, 2, 3, 4, 5, 6, 7, 8]})");
    EXPECT_EQ(t.kv[1], "[1,\"x\"]");
    EXPECT_EQ(t.kv[3], "{\"k\":\"\xce\xc2\"}");
    // The cut comes after serialising: the full text has 17 characters, and the first 14 end at
    // the 7 with the bracket left open.
    EXPECT_EQ(t.kv[5], "[1,2,3,4,5,6,7");
}

struct UpdateTimeCase {
    const char* name;
    // Raw JSON pasted in as the member's value, so strings carry their own quotes and the Number
    // case has none.
    const char* member;
    const char* shown;
};

const UpdateTimeCase kUpdateTimes[] = {
    {"Dashes", R"("2024-05-06 07:08:09")", "24/05/06 07:08:09"},
    {"Slashes", R"("2024/05/06 07:08:09")", "--/--/-- --:--:--"},
    {"Number", "20240506", "--/--/-- --:--:--"},
    // Only the first 31 bytes of the member are read.
    {"LongText", R"("2024-05-06 07:08:09                    ")", "24/05/06 07:08:09"},
};

void PrintTo(const UpdateTimeCase& c, std::ostream* os) { *os << c.name; }

class UpdateTime : public ::testing::TestWithParam<UpdateTimeCase> {};

TEST_P(UpdateTime, ComesFromTheMemberWhichStaysASignal)
{
    // The filler text makes the test fail if the time is not written, since none of the cases
    // expects it.
    char update_time[kUpdateTimeSize] = "untouched";
    const Table t = from_host(std::string(R"({"a": 1, "更新时间": )") + GetParam().member + "}", update_time);
    EXPECT_STREQ(update_time, GetParam().shown);
    // Reading the time does not take the member out of the table: "a" fills strings 0 and 1, the
    // time's name and value 2 and 3.
    ASSERT_EQ(t.len, 4u);
    EXPECT_EQ(t.kv[2], "\xb8\xfc\xd0\xc2\xca\xb1\xbc\xe4");  // 更新时间
}

INSTANTIATE_TEST_SUITE_P(Forms, UpdateTime, ::testing::ValuesIn(kUpdateTimes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalTableHost, WithoutUpdateTimeBufferTheMemberIsOnlyASignal)
{
    const Table t = from_host(R"({"更新时间": "2024-05-06 07:08:09"})");
    // As an ordinary value the time falls under the 14-byte limit, which ends it after the hour's
    // colon.
    EXPECT_EQ(t.kv[1], "2024-05-06 07:");
}

TEST(SignalTable, EmptyNameLeavesItsPairEmptyAndCounted)
{
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "cache");
        Table t;
        // Old text in both slots shows that the pair is cleared and not just skipped. The empty
        // name sorts first, so "a" has to start at index 2.
        t.kv[0] = "stale";
        t.kv[1] = "stale";
        const Json::Value data = parse(R"({"": 5, "a": 6})");
        t.len = host ? signal_table_fill_host(data, t.kv.data(), nullptr) : signal_table_fill_cache(data, t.kv.data());
        EXPECT_EQ(t.len, 4u);
        EXPECT_EQ(t.kv[0], "");
        EXPECT_EQ(t.kv[1], "");
        EXPECT_EQ(t.kv[2], "a");
        EXPECT_EQ(t.kv[3], "6");
    }
}

TEST(SignalTable, KeepsTheFirst256PairsInNameOrder)
{
    Json::Value data(Json::objectValue);
    char name[8];
    // Inserting from 299 down means the expected order can come only from the names. Three padded
    // digits make byte order match numeric order.
    for (int i = 299; i >= 0; --i) {
        std::snprintf(name, sizeof name, "s%03d", i);
        data[name] = i;
    }
    Table host, cache;
    host.len = signal_table_fill_host(data, host.kv.data(), nullptr);
    cache.len = signal_table_fill_cache(data, cache.kv.data());
    for (const Table* t : {&host, &cache}) {
        EXPECT_EQ(t->len, kSignalTableEntries);
        EXPECT_EQ(t->kv[0], "s000");
        // 256 pairs fill 512 strings, so the last pair kept sits at 510 and 511, and s256 to s299
        // are dropped.
        EXPECT_EQ(t->kv[510], "s255");
        EXPECT_EQ(t->kv[511], "255");
    }
}

TEST(SignalTableCache, DictionaryNamesInGbkAndUnknownIdsAsTheyAre)
{
    // 110610040010: the battery group's high-voltage alarm, 19 bytes of GBK;
    // 110660490010: a name of 33 bytes, cut before its last character.
    const Table t = from_cache(R"({"110610040010": 1, "110660490010": 2, "999999999999": 3, "温度": 4})");
    ASSERT_EQ(t.len, 8u);
    EXPECT_EQ(t.kv[0], "48V\xd0\xee\xb5\xe7\xb3\xd8\xd7\xe9\xb5\xe7\xd1\xb9\xb9\xfd\xb8\xdf");
    EXPECT_EQ(t.kv[2], std::string("48V\xd6\xb1\xc1\xf7\xcf\xb5\xcd\xb3\xd6\xb1\xc1\xf7\xb8\xba\xd4\xd8\xd7\xdc"
                                   "\xb5\xe7\xc1\xf7\xb9\xfd\xb4\xf3\xb8\xe6"));
    EXPECT_EQ(t.kv[4], "999999999999");
    EXPECT_EQ(t.kv[6], "温度");  // not in the dictionary: UTF-8, unconverted
}

TEST(SignalTableCache, ValuesAreCutAtFifteenBytesWithoutConversion)
{
    const Table t = from_cache(R"({
        "a": "温度湿度温度湿度温度湿度温度湿度温度湿度",
        "b": "a温度湿度温度",
        "c": null,
        "d": 12.5,
        "e": false,
        "f": [1, 2, 3, 4, 5, 6, 7, 8, 9],
        "g": {"k": "v"},
        "h": "short"})");
    // Five characters of three UTF-8 bytes each fill the 15 bytes exactly.
    EXPECT_EQ(t.kv[1], "温度湿度温");
    EXPECT_EQ(t.kv[3], "a温度湿度\xe6\xb8");  // the cut falls inside the fifth character
    EXPECT_EQ(t.kv[5], "NULL_1");
    EXPECT_EQ(t.kv[7], "12.5");
    EXPECT_EQ(t.kv[9], "false");
    EXPECT_EQ(t.kv[11], "[1,2,3,4,5,6,7,");
    EXPECT_EQ(t.kv[13], "{\"k\":\"v\"}");
    EXPECT_EQ(t.kv[15], "short");
}

}  // namespace
