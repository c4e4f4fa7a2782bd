/*
 * Checks the conversion between the panel's GBK bytes and UTF-8 in both directions. Decoding runs
 * from a table that includes zero padding and broken bytes, and encoding has one test with a
 * character that GBK lacks.
 */
#include "tools/panel-emulator/gbk_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace panelemu {
namespace {

struct TextCase {
    const char* name;
    Bytes gbk;
    std::string utf8;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Decoding ends at the first zero byte, so the C behind the padding is dropped. EF BF BD is
// U+FFFD, which stands in for a byte that cannot be decoded. That literal is split before B
// because the hex escape would take B as another digit.
const std::vector<TextCase> kDecodes = {
    {"Ascii", {'1', '0', '.', '0', '.', '0', '.', '1'}, "10.0.0.1"},
    {"Chinese", {0xC4, 0xE3, 0xBA, 0xC3}, "你好"},
    {"Mixed", {'E', 'T', 'H', '0', ' ', 0xCD, 0xF8, 0xBF, 0xA8}, "ETH0 网卡"},
    {"StopsAtZeroPadding", {'A', 'B', 0x00, 0x00, 'C'}, "AB"},
    {"EmptyField", {0x00, 0x00}, ""},
    {"InvalidByteReplacedAndDecodingGoesOn", {'A', 0xFF, 'B'}, "A\xEF\xBF\xBD" "B"},
    {"TruncatedPairAtEnd", {'A', 0xC4}, "A\xEF\xBF\xBD"},
};

class GbkDecode : public ::testing::TestWithParam<TextCase> {};

TEST_P(GbkDecode, GivesUtf8)
{
    EXPECT_EQ(gbk_to_utf8(GetParam().gbk), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Fields, GbkDecode, ::testing::ValuesIn(kDecodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GbkEncode, GivesThePanelsBytesAndMarksWhatGbkLacks)
{
    EXPECT_EQ(utf8_to_gbk("设置成功"), (Bytes{0xC9, 0xE8, 0xD6, 0xC3, 0xB3, 0xC9, 0xB9, 0xA6}));
    // U+1F600 has no GBK form: one "?" for its four bytes.
    EXPECT_EQ(utf8_to_gbk("a\xF0\x9F\x98\x80" "b"), (Bytes{'a', '?', 'b'}));
}

}  // namespace
}  // namespace panelemu
