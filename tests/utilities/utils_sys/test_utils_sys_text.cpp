/*
 * Checks the conversion from UTF-8 to GBK in its two forms, and the splitting of a URL.
 * util_utf8_to_gbk returns 0 and fails when the text does not fit, while util_utf8_to_gbk_size
 * cuts at a limit and returns the number of bytes written. Output buffers are mostly filled with a
 * marker first, so that untouched bytes can be told from written ones. The reuse tests then run
 * conversions after failed ones and on several threads at once. Inputs are written as literal
 * characters and expected results as GBK bytes, so the source has to be compiled as UTF-8.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "utilities/utils_sys/utils_sys.h"

namespace {

// GBK of the characters used below: 中 D6 D0, 文 CE C4, 温 CE C2, 度 B6 C8.
const std::string kZhong = "\xD6\xD0";
const std::string kWen = "\xCE\xC4";
const std::string kWendu = "\xCE\xC2\xB6\xC8";

constexpr char kFill = '\x5A';  // stands out where nothing should have been written

struct GbkCase {
    const char* name;
    const char* utf8;
    uint16_t limit;   // gbk_out_len; the buffer is always 64 bytes
    std::string gbk;  // bytes written
};

void PrintTo(const GbkCase& c, std::ostream* os) { *os << c.name; }

// A Chinese character takes two GBK bytes here. Ten of them need 20, so a limit of 16 keeps eight.
// After the letter A, seven characters reach byte 15 and the eighth would end at 17, so it is
// dropped whole and one byte stays unused. A limit of 1 gives an empty text and 0, not an error.
const GbkCase kCuts[] = {
    {"AsciiPassesUnchanged", "Q41-Fsu 1.0", 31, "Q41-Fsu 1.0"},
    {"MixedTextFits", "A中文B", 31, "A" + kZhong + kWen + "B"},
    {"EightCharactersFillSixteen", "中文中文中文中文中文", 16, kZhong + kWen + kZhong + kWen + kZhong + kWen + kZhong + kWen},
    {"LetterThenSevenCharacters", "A中文中文中文中文", 16, "A" + kZhong + kWen + kZhong + kWen + kZhong + kWen + kZhong},
    {"OddLimitStopsBeforeCharacter", "温度", 3, kWendu.substr(0, 2)},
    {"LimitBelowFirstCharacter", "温度", 1, ""},
};

class GbkSize : public testing::TestWithParam<GbkCase> {};

TEST_P(GbkSize, CutsBeforeACharacterThatWouldNotFit)
{
    const GbkCase& c = GetParam();
    char out[64];
    std::memset(out, kFill, sizeof out);
    ASSERT_EQ(util_utf8_to_gbk_size(c.utf8, out, sizeof out, c.limit), static_cast<int>(c.gbk.size()));
    EXPECT_EQ(std::string(out, c.gbk.size()), c.gbk);
    // The terminator follows the last whole character and is not part of the returned count.
    EXPECT_EQ(out[c.gbk.size()], '\0');
}

INSTANTIATE_TEST_SUITE_P(Cuts, GbkSize, testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GbkSizeRefuses, BadArgumentsWriteNothing)
{
    char out[16];
    std::memset(out, kFill, sizeof out);
    testing::internal::CaptureStderr();
    // The limit excludes the terminator, so one equal to the buffer size is refused even though
    // "abc" itself would fit.
    EXPECT_EQ(util_utf8_to_gbk_size("abc", out, sizeof out, sizeof out), -1);
    EXPECT_EQ(util_utf8_to_gbk_size("abc", out, sizeof out, 0), -1);
    EXPECT_EQ(util_utf8_to_gbk_size(nullptr, out, sizeof out, 8), -1);
    EXPECT_EQ(util_utf8_to_gbk_size("abc", nullptr, sizeof out, 8), -1);
    EXPECT_EQ(util_utf8_to_gbk_size("abc", out, 0, 8), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "gbk_out_len exceeds buffer size\nInvalid input parameters\nInvalid input parameters\n"
              "Invalid input parameters\nInvalid input parameters\n");
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, kFill));
}

TEST(GbkSizeRefuses, InvalidUtf8LeavesNoTerminator)
{
    char out[16];
    std::memset(out, kFill, sizeof out);
    testing::internal::CaptureStderr();
    // C3 opens a two-byte character, but "(" is no continuation byte.
    EXPECT_EQ(util_utf8_to_gbk_size("A\xC3(", out, sizeof out, 8), -1);  // a lead byte without its follower
    EXPECT_EQ(util_utf8_to_gbk_size("A\xE4\xB8", out, sizeof out, 8), -1);  // text ends inside a character
    // Only the prefix is compared, as the reason after it comes from the system and may differ
    // between the two kinds of bad text.
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 14), "iconv failed: ");
    // The A before the bad byte has already been written when the conversion stops. After -1 the
    // buffer therefore holds a partial text without an end and must not be read as a string.
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[1], kFill);
}

TEST(Gbk, WholeTextIsTerminated)
{
    char out[32];
    std::memset(out, kFill, sizeof out);
    ASSERT_EQ(util_utf8_to_gbk("A中文", out, sizeof out), 0);
    EXPECT_STREQ(out, ("A" + kZhong + kWen).c_str());
}

TEST(Gbk, TooLongTextKeepsWholeCharactersWithoutTerminator)
{
    char out[5];  // room for 4 bytes: "A" and one character, not half of the second
    std::memset(out, kFill, sizeof out);
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_utf8_to_gbk("A中文", out, sizeof out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iconv failed: Argument list too long\n");
    // A and the first character take three of the four usable bytes, and the second character
    // would need two more. The last two bytes keep the filler.
    EXPECT_EQ(std::string(out, sizeof out), "A" + kZhong + kFill + kFill);
}

TEST(Gbk, InvalidInputAndBadArgumentsFail)
{
    char out[8] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_utf8_to_gbk("\xFF", out, sizeof out), -1);
    EXPECT_EQ(util_utf8_to_gbk(nullptr, out, sizeof out), -1);
    EXPECT_EQ(util_utf8_to_gbk("a", out, 0), -1);
    // Ends the capture and drops the messages, whose wording is not checked here.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out[0], '\0');
}

// Each thread reuses one converter; whatever a conversion stopped on must not
// reach the next one. A text ending inside a character is the case a
// converter that kept its partial input would complete with the next text's
// first byte (AD finishes E4 B8 AD, 中).
TEST(GbkReuse, StoppedConversionLeavesNothingForTheNext)
{
    struct Stopper {
        const char* name;
        const char* utf8;
        size_t buf_size;
    };
    // Each row stops the converter in a different way. In the last, A and one character fit into 5
    // bytes with the terminator's place kept free, and the second does not.
    const Stopper stoppers[] = {
        {"InvalidInTheMiddle", "A\xC3(B", 16},
        {"EndsInsideACharacter", "A\xE4\xB8", 16},
        {"OutputFull", "A中文", 5},
    };
    for (const Stopper& stop : stoppers) {
        SCOPED_TRACE(stop.name);
        char out[16];
        testing::internal::CaptureStderr();
        EXPECT_EQ(util_utf8_to_gbk(stop.utf8, out, stop.buf_size), -1);
        EXPECT_EQ(util_utf8_to_gbk("\xAD", out, sizeof out), -1);  // a continuation byte on its own
        testing::internal::GetCapturedStderr();

        ASSERT_EQ(util_utf8_to_gbk("温度", out, sizeof out), 0);
        EXPECT_STREQ(out, kWendu.c_str());
        char cut[16];
        std::memset(cut, kFill, sizeof cut);
        ASSERT_EQ(util_utf8_to_gbk_size("中文中文", cut, sizeof cut, 3), 2);
        // Three bytes are compared: the one character that fits a limit of 3 and its terminator.
        // Adding '\0' as a char appends a real zero byte, which a string literal "\0" would not.
        EXPECT_EQ(std::string(cut, 3), kZhong + '\0');
    }
}

TEST(GbkReuse, ThreadsConvertAtOnce)
{
    // Each job is used by one thread alone, and failures is read only after join, so a plain int
    // is enough.
    struct Job {
        const char* utf8;
        std::string gbk;
        int failures = 0;
    };
    Job jobs[] = {{"A中文B", "A" + kZhong + kWen + "B"}, {"温度 25", kWendu + " 25"}, {"Q41-Fsu", "Q41-Fsu"}};
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        // The reference is bound to the array element, not to a copy that ends with the loop pass,
        // and jobs outlives the threads.
        threads.emplace_back([&job] {
            for (int i = 0; i < 2000; ++i) {
                char out[32];
                if (util_utf8_to_gbk_size(job.utf8, out, sizeof out, 31) != static_cast<int>(job.gbk.size()) ||
                    out != job.gbk)
                    ++job.failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const Job& job : jobs) EXPECT_EQ(job.failures, 0) << job.utf8;
}

// ---- URL split -------------------------------------------------------------------------

struct UrlCase {
    const char* name;
    const char* url;
    bool ok;
    const char* ip;
    const char* port;
    const char* link;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

// A failed split keeps the parts found before it stopped: without a port the host stays set, and
// with nothing after the slash host and port both do. The host ends at a colon, so an address
// without one yields no host at all. Only the first slash after the port divides, which leaves
// "a/b:c" whole.
const UrlCase kUrls[] = {
    {"Plain", "http://10.1.2.3:8080/data", true, "10.1.2.3", "8080", "data"},
    {"Secure", "https://h:1/x", true, "h", "1", "x"},
    {"LinkKeepsLaterSlashesAndColons", "http://h:80/a/b:c", true, "h", "80", "a/b:c"},
    {"PrefixAfterText", "url=http://h:80/x", true, "h", "80", "x"},
    {"NoPort", "http://10.1.2.3/data", false, "", "", ""},
    {"NothingAfterSlash", "http://10.1.2.3:8080/", false, "10.1.2.3", "8080", ""},
    {"EmptyHost", "http://:8080/data", false, "", "", ""},
    {"EmptyPort", "http://h:/data", false, "h", "", ""},
    {"NoSlash", "http://h:8080", false, "h", "", ""},
    {"NoPrefix", "ftp://h:21/x", false, "", "", ""},
    {"OnlyPrefix", "http://", false, "", "", ""},
    {"Empty", "", false, "", "", ""},
};

class UrlSplit : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlSplit, HostPortAndLink)
{
    const UrlCase& c = GetParam();
    // The old values show that the outputs are cleared even when the URL is refused early.
    std::string ip = "old", port = "old", link = "old";
    EXPECT_EQ(util_split_url(c.url, ip, port, link), c.ok);
    EXPECT_EQ(ip, c.ip);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(link, c.link);
}

INSTANTIATE_TEST_SUITE_P(Urls, UrlSplit, testing::ValuesIn(kUrls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
