/*
 * Checks the dictionary SPID_TO_SPNAME against data written out here. A key has twelve digits: a
 * five-digit prefix, a three-digit signal number and a four-digit instance part. The rows of
 * kKeyTable are expanded by table_signals into eight-digit ids with instance counts, and key_of
 * appends the last four digits, giving the keys the dictionary must hold. Further tests cover the
 * numbering of repeated instances, a sample of exact names, and the length and characters of the
 * names. The GBK test uses a fixture that opens its own converter and is skipped where there is
 * none.
 */
#include "kestrim7/spid_spname_map.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The published key table, written out here on its own rather than taken
// from the dictionary's rows, so that a row lost or mistyped there shows up:
// per prefix (digits 1 to 5), the signal numbers present (digits 6 to 8) and
// the number of instances of each.
struct Numbers {
    unsigned first;
    unsigned last;
    unsigned instances;
};

// One signal number, stored as a range whose ends are equal: n(98, 4) is number 98 with four
// instances.
Numbers n(unsigned number, unsigned instances = 1) { return {number, number, instances}; }
// Both ends belong to the range: range(4, 11, 4) stands for eight signals with four instances
// each, 32 keys in all.
Numbers range(unsigned first, unsigned last, unsigned instances = 1) { return {first, last, instances}; }

struct PrefixRow {
    const char* prefix;
    std::vector<Numbers> numbers;
};

const std::vector<PrefixRow> kKeyTable = {
    {"11061", {n(4), n(5), n(6), n(16), n(17), n(18), n(19), n(20), n(21), n(34), n(35), n(42)}},
    {"11066", {n(35), n(36), n(37), n(47), n(48), n(49), n(50), n(51), n(52), n(65), n(66), n(73), n(110),
               n(152), n(153), n(154), n(158), n(159), n(160)}},
    {"11120", {n(5), n(6), n(7), n(8), n(9)}},
    {"11123", {range(4, 11, 4)}},
    {"12061", {n(10), n(11), n(12), n(13), n(14), n(15), n(29), n(30), n(31), n(32), n(33), n(38), n(39), n(40),
               n(41)}},
    {"12066", {n(8),   n(9),   n(10),  n(12),  n(13),  n(14),  n(25),  n(26),    n(27),  n(28),  n(29),
               n(30),  n(31),  n(41),  n(42),  n(43),  n(44),  n(45),  n(46),    n(60),  n(61),  n(62),
               n(63),  n(64),  n(69),  n(70),  n(71),  n(72),  n(90),  n(91),    n(92),  n(93),  n(94),
               n(97),  n(98, 4), n(99), n(101), n(102), n(103), n(111), n(112), n(113), n(114), n(115),
               n(116), n(117), n(118), n(119), n(121), n(122), n(123), n(124), n(142), n(145), n(148),
               n(149), n(150), n(155), n(156), n(157), n(163)}},
    {"12091", {n(1)}},
    {"12120", {n(1), n(2)}},
    {"12123", {n(1, 4), n(2, 4), n(3, 4)}},
    {"13061", {n(1), n(2), n(3, 24), n(7, 24), n(8), n(9), n(22), n(23), n(24), n(25, 24), n(26), n(27), n(28),
               n(36), n(37)}},
    {"13066", {range(15, 24), n(32), n(33), n(34), n(38), n(39), n(40), range(53, 59), n(67), n(68), n(95),
               n(96), n(100, 4), n(108), n(109), n(120, 4), range(125, 141), n(146), n(147), n(151), n(161),
               n(162)}},
    {"13120", {n(3), n(4)}},
    {"13123", {range(12, 31, 4), range(43, 49, 4)}},
    {"14066", {n(77), n(87), n(88), n(89), n(106), n(107), n(143), n(144)}},
    {"15066", {n(74), n(75), n(76), range(78, 86), n(104), n(105)}},
    {"21120", {n(3), n(4), n(5), n(6), n(7), n(10), n(11), n(12), n(13), n(14), n(21)}},
    {"22120", {n(15), n(16), n(17), n(18), n(19), n(20), n(22), n(23), n(24), n(25), n(28), n(29)}},
    {"23120", {n(1), n(2), n(8), n(9), n(26), n(27), n(30)}},
};

struct Signal {
    std::string id;  // digits 1 to 8
    unsigned instances;
};

// Flattens the rows to one entry per signal number. Prefix 11123 with range(4, 11, 4) yields ids
// 11123004 to 11123011, each with 4 instances.
std::vector<Signal> table_signals()
{
    std::vector<Signal> signals;
    // Room for three digits and the terminator; a signal number above 999 would be cut by snprintf
    // and give a wrong id.
    char number[4];
    for (const PrefixRow& row : kKeyTable) {
        for (const Numbers& ns : row.numbers) {
            for (unsigned s = ns.first; s <= ns.last; ++s) {
                std::snprintf(number, sizeof number, "%03u", s);
                signals.push_back({row.prefix + std::string(number), ns.instances});
            }
        }
    }
    return signals;
}

std::string key_of(const Signal& s, unsigned instance)
{
    char suffix[5];
    // The instance is multiplied by ten and padded to four digits: instance 1 ends in 0010 and
    // instance 24 in 0240, as in 130610030240.
    std::snprintf(suffix, sizeof suffix, "%04u", instance * 10);
    return s.id + suffix;
}

// Copying into a std::set puts the keys in the sorted order that std::set_difference requires of
// both its inputs.
std::set<std::string> dictionary_keys()
{
    std::set<std::string> keys;
    for (const auto& entry : SPID_TO_SPNAME) {
        keys.insert(entry.first);
    }
    return keys;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        text += item + " ";
    }
    return text;
}

TEST(SpidSpnameMap, HoldsExactlyTheKeysOfThePublishedTable)
{
    const std::vector<Signal> signals = table_signals();
    std::set<std::string> expected;
    for (const Signal& s : signals) {
        for (unsigned k = 1; k <= s.instances; ++k) {
            expected.insert(key_of(s, k));
        }
    }
    // The table itself, checked against the counts it is published with, so a
    // slip in the rows above cannot pass for a fault of the dictionary.
    auto with = [&](unsigned instances) {
        // count_if returns a signed count, which is why the expected values below have no u
        // suffix.
        return std::count_if(signals.begin(), signals.end(),
                             [&](const Signal& s) { return s.instances == instances; });
    };
    // These are assertions, so a wrong table stops the test before the dictionary is compared. The
    // counts agree with each other: 275 - 41 - 3 leaves 231 single signals, and 231 + 41 * 4 + 3 *
    // 24 is 467 keys. A signal listed twice would add to the first count but not to the set. When
    // rows change, these four numbers must change with them.
    ASSERT_EQ(signals.size(), 275u);
    ASSERT_EQ(with(4), 41);
    ASSERT_EQ(with(24), 3);
    ASSERT_EQ(expected.size(), 467u);

    const std::set<std::string> actual = dictionary_keys();
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    // Taking the difference in both directions separates lost keys from surplus ones, so a failure
    // lists the keys themselves.
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing: " << joined(missing);
    EXPECT_TRUE(extra.empty()) << "not in the table: " << joined(extra);
}

TEST(SpidSpnameMap, FurtherInstancesAreNumberedFromTheFirstInstancesName)
{
    for (const Signal& s : table_signals()) {
        if (s.instances == 1) {
            continue;
        }
        const auto first = SPID_TO_SPNAME.find(key_of(s, 1));
        // The assertion leaves the test before an end iterator could be dereferenced on the next
        // line.
        ASSERT_NE(first, SPID_TO_SPNAME.end()) << key_of(s, 1);
        const std::string& name = first->second;
        // A leading "1#" is removed before the new number goes on, so "1#电表频率过高告警" leads to
        // "2#电表频率过高告警". A name without it is kept whole: "48V蓄电池温度" leads to "24#48V蓄电池温度".
        const std::string base = name.compare(0, 2, "1#") == 0 ? name.substr(2) : name;
        for (unsigned k = 2; k <= s.instances; ++k) {
            const auto further = SPID_TO_SPNAME.find(key_of(s, k));
            ASSERT_NE(further, SPID_TO_SPNAME.end()) << key_of(s, k);
            EXPECT_EQ(further->second, std::to_string(k) + "#" + base) << key_of(s, k);
        }
    }
}

TEST(SpidSpnameMap, PublishedRowsWordForWord)
{
    // Names need not be unique: the first two rows have different ids and the same text, so a name
    // cannot serve to find its id.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"110610040010", "48V蓄电池组电压过高"},
        {"110660350010", "48V蓄电池组电压过高"},
        {"110661600010", "直流总电压过高告警"},
        {"111200050010", "环境检测温度过高告警"},
        {"111230040010", "1#电表频率过高告警"},
        {"120610410010", "48V蓄电池组单体电池鼓胀"},
        {"120660080010", "均浮充状态告警"},
        {"120660610010", "48V蓄电池组电池组充放电电流异常告警"},
        {"120660980010", "48V整流设备整流模块故障告警"},
        {"120660980020", "2#48V整流设备整流模块故障告警"},
        {"120661630010", "48V直流系统XX支路直流电压过低告警"},
        {"120910010010", "水浸通讯状态"},
        {"121200010010", "环境监测设备通信状态告警"},
        {"121230010010", "1#电表交流输入停电告警"},
        {"130610010010", "48V蓄电池组电压"},
        {"130610030010", "48V蓄电池温度"},
        {"130610030240", "24#48V蓄电池温度"},
        {"130610070010", "单体电池电压2V"},
        {"130660150010", "48V直流系统交流输入线电压Uab"},
        {"130661000010", "整流模块温度"},
        {"131200030010", "环境检测温度"},
        {"131230120010", "1#电表线电压Uab"},
        {"131230490040", "4#智能电表反向有功电能"},
        {"140660770010", "自动均充启用控制"},
        {"150660740010", "系统输出最高电压设定值赋值"},
        {"211200030010", "环境温度过高告警"},
        {"221200150010", "水浸告警"},
        {"221200190010", "MDF告警"},
        {"231200010010", "环境温度"},
        {"231200300010", "氢气浓度"},
    };
    for (const auto& row : rows) {
        const auto found = SPID_TO_SPNAME.find(row.first);
        ASSERT_NE(found, SPID_TO_SPNAME.end()) << row.first;
        EXPECT_EQ(found->second, row.second) << row.first;
    }
}

// Code points of a UTF-8 text, or nothing when it is not well-formed.
std::optional<std::u32string> code_points(const std::string& utf8)
{
    std::u32string points;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte give the length of the sequence. Zero marks a byte that
        // cannot start one, such as a continuation byte.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) {
            return std::nullopt;
        }
        // Shifting 0x7F by the length leaves the payload bits of the lead byte, 0x0F for three
        // bytes. For 温, e6 b8 a9, the point starts at 6, becomes 0x1B8 after the second byte and
        // 0x6E29 after the third.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(utf8[i + j]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

TEST(SpidSpnameMap, NamesAreChineseOfFourToTwentyCharacters)
{
    for (const auto& entry : SPID_TO_SPNAME) {
        const std::optional<std::u32string> points = code_points(entry.second);
        ASSERT_TRUE(points.has_value()) << entry.first << " is not UTF-8";
        // The limits count characters and not bytes: "MDF告警" has five, though it takes nine bytes
        // in UTF-8.
        EXPECT_GE(points->size(), 4u) << entry.first;
        EXPECT_LE(points->size(), 20u) << entry.first;
        // One character in the block of Chinese ideographs is enough, because names also contain
        // digits, Latin letters and "#".
        EXPECT_TRUE(std::any_of(points->begin(), points->end(), [](char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }))
            << entry.first << " " << entry.second;
    }
}

// The panel shows GBK only. The conversion is done here with iconv directly,
// not with the screens' converter, so a fault there cannot hide one in the data.
class SpidSpnameMapGbk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The target encoding comes first in iconv_open. Failure is reported as -1 cast to the
        // handle type, not as null.
        cd_ = iconv_open("GBK", "UTF-8");
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            // The armhf C library under qemu finds no conversion modules
            // unless GCONV_PATH points at an armhf copy of them.
            GTEST_SKIP() << "this C library has no UTF-8 to GBK converter";
        }
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown after a skip in SetUp too, when there is no open converter to
        // close.
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }

    // The whole name in GBK, or nothing when a character has no GBK code.
    std::optional<std::string> gbk(const std::string& utf8)
    {
        // A GBK character takes at most two bytes and a UTF-8 one at least one, so twice the input
        // length has room for the whole result.
        std::string out(utf8.size() * 2, '\0');
        char* in = const_cast<char*>(utf8.data());  // iconv only reads it
        size_t in_left = utf8.size();
        char* next = &out[0];
        size_t out_left = out.size();
        // Returns the converter to its initial state, since one handle serves all the names of a
        // test and an earlier call may have stopped partway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in, &in_left, &next, &out_left) == static_cast<size_t>(-1)) {
            return std::nullopt;
        }
        // iconv lowers out_left by the bytes it writes, so the difference is the length of the
        // converted text.
        out.resize(out.size() - out_left);
        return out;
    }

    // Starts at the same value iconv_open returns on failure, so "not open" has a single form to
    // test for.
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

TEST_F(SpidSpnameMapGbk, NineteenNamesExceedTheThirtyTwoBytesTheScreenShows)
{
    // Keyed by id, so single lengths can be looked up below and ids are reported in order.
    std::map<std::string, size_t> length;
    for (const auto& entry : SPID_TO_SPNAME) {
        const std::optional<std::string> text = gbk(entry.second);
        ASSERT_TRUE(text.has_value()) << entry.first << " " << entry.second << " has no GBK form";
        length[entry.first] = text->size();
    }
    std::vector<std::string> longer;
    for (const auto& entry : length) {
        // Exactly 32 bytes still counts as fitting. When a name is added or reworded, the total of
        // 19 below may need to change.
        if (entry.second > 32) {
            longer.push_back(entry.first);
        }
    }
    EXPECT_EQ(longer.size(), 19u) << joined(longer);
    // Three ASCII characters and 16 Chinese ones make 3 + 16 * 2 = 35 bytes; the shortest name,
    // "MDF告警", makes 3 + 2 * 2 = 7.
    EXPECT_EQ(length.at("120660610010"), 35u);
    EXPECT_EQ(length.at("221200190010"), 7u);
    const auto by_length = [](const auto& a, const auto& b) { return a.second < b.second; };
    // On a tie max_element and min_element return the first entry in key order, so another name of
    // equal length under a higher id would go unnoticed here.
    EXPECT_EQ(std::max_element(length.begin(), length.end(), by_length)->first, "120660610010");
    EXPECT_EQ(std::min_element(length.begin(), length.end(), by_length)->first, "221200190010");
}

}  // namespace
