// Captures of the panel's line, as raw bytes and as the hex text of the
// page's frame log, of serial sniffers and of the project's own capture
// format, against the lines the decoder prints: frames cut across lines and
// joined on one, garbage, cut frames, every widget kind the screens use, the
// secret entries and the panel's damaged frames masked, and the program on
// files, mistyped lines and empty captures.
#include "tests/support/temp_dir.h"
#include "tests/tools/line-decode/decoder_run.h"
#include "tools/line-decode/capture.h"
#include "tools/line-decode/follower.h"
#include "tools/line-decode/line_decode.h"
#include "tools/screen-map/screen_map.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using linedecode::Format;
using linedecodetest::Decoded;
using linedecodetest::run_decoder;
using Lines = std::vector<std::string>;

// One row of the table below: a capture and what decoding it must give. PrintsOneLinePerFrame
// takes a row through detect_format(), read_capture() and decode_capture() in that order, so a row
// checks the recognising of the format as well as the printed lines. A new kind of capture needs a
// new row and no new test.
struct CaptureCase {
    // Ends up in the name of the generated test, so it must be unique in the table and made of
    // letters and digits, without spaces or dashes, or GoogleTest refuses the suite.
    const char* name;
    std::string capture;
    Format format;  // what the capture must be recognised as
    // One element per printed line, without its line end. The order is that in which frames are
    // finished, not begun: in EachDirectionIsJoinedApart the ack of 1.1 comes before the write
    // that began at 1.0, because that write gets its last bytes at 1.2. A joined frame keeps the
    // time of its first piece.
    Lines expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CaptureCase. Without it a failing row would be shown as a dump of the object's bytes instead of
// its name.
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

// Takes ints so that values above 0x7F can stand in the braces without a narrowing error, and
// appends byte by byte so that zeros inside a capture are kept, where a C string would end at the
// first one.
std::string raw(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// The same as raw(), under a name that stays reachable in the last test, where a local FedDecoder
// called raw hides the function.
std::string raw_bytes(std::initializer_list<int> bytes)
{
    return raw(bytes);
}

// A write that fills a text field with zeros. The length byte 0x23 is 35: one command byte, two
// address bytes and the 32 zeros the loop adds, so the two counts must change together. It has to
// be defined above kCases, which copies it during start-up: objects in one source file are
// initialised from top to bottom.
const std::string kTextClear = "5A A5 23 82 6E 10" + [] {
    std::string zeros;
    for (int i = 0; i < 32; ++i) zeros += " 00";
    return zeros;
}();

// To work out a row by hand: the third byte of a frame counts what follows it, so the whole frame
// is three bytes longer. 5A A5 06 83 96 FF 01 00 12 has length 6 and nine bytes in all, which is
// why the same frame stopped after FF is reported as "6 of 9 bytes". Values are big-endian words:
// 00 12 is 18, and the two words 00 01 C2 00 make 115200. In the brightness write 17 70 is 6000
// and prints as 60 s, so that word counts in steps of 10 ms.
const CaptureCase kCases[] = {
    {"WholeFramesWithTimeAndDirection",
     "12:00:01.250 TX 5A A5 07 82 00 84 5A 01 00 14\n"
     "12:00:01.262 RX 5A A5 03 82 4F 4B\n"
     "12:00:02.100 RX 5A A5 06 83 96 FF 01 00 12\n",
     Format::Hex,
     {"12:00:01.250 to-panel write 0x0084 switch to page 20",
      "12:00:01.262 from-panel ack write acknowledged",
      "12:00:02.100 from-panel data 0x96FF key_data_show (page 70) = 18 (row 3)"}},
    {"FrameCutAcrossLinesIsJoined",
     "1.000 RX 5A A5 06 83 64\n"
     "1.004 RX FF 01 00 02\n",
     Format::Hex,
     {"1.000 from-panel data 0x64FF key_menu_info (page 20) = 2 (告警信息)"}},
    {"FramesJoinedOnOneLineAreSplit",
     "RX 5A A5 03 82 4F 4B 5A A5 06 83 64 FF 01 00 01 5A A5 03\n"
     "RX 82 4F 4B\n",
     Format::Hex,
     {"from-panel ack write acknowledged", "from-panel data 0x64FF key_menu_info (page 20) = 1 (设备数据)",
      "from-panel ack write acknowledged"}},
    {"EachDirectionIsJoinedApart",
     "1.0 > 5A A5 05 82 96\n"
     "1.1 < 5A A5 03 82 4F 4B\n"
     "1.2 > 01 00 03\n",
     Format::Hex,
     {"1.1 from-panel ack write acknowledged", "1.0 to-panel write 0x9601 num_device_page_all (page 70) = 3"}},
    // The panel's garbage keeps no more of a refused header than its length
    // and command: a damaged frame may have lost the address that showed it
    // secret, and data may have slid into the address's place.
    {"GarbageIsPrintedNotDropped",
     "RX 00 FF 5A A5 03 82 4F 4B\n"
     "RX 5A A5 01 82 5A A5 03 82 4F 4B\n"
     "RX 5A A5 05 99 00 00 00 01 02\n"
     "RX 5A\n"
     "RX 5A A5 03 82 4F 4B\n"
     "TX 00 FF 5A A5 04 83 00 14 01\n",
     Format::Hex,
     {"from-panel garbage, 2 bytes: 2A 2A", "from-panel ack write acknowledged",
      "from-panel garbage, 4 bytes: 5A A5 2A 2A", "from-panel ack write acknowledged",
      "from-panel garbage, 9 bytes: 5A A5 05 2A 2A 2A 2A 2A 2A", "from-panel garbage, 1 byte: 2A",
      "from-panel ack write acknowledged", "to-panel garbage, 2 bytes: 00 FF",
      "to-panel read 0x0014 ask the current page (1 word)"}},
    {"CutFrames",
     "2.0 RX 5A A5 06 83 96 FF\n"
     "2.1 RX 5A A5 03 82 4F 4B\n"
     "2.2 TX 5A A5 0B 82 AB C0 B8\n",
     Format::Hex,
     {"2.0 from-panel cut frame, 6 of 9 bytes at 0x96FF key_data_show (page 70): 5A A5 06 83 96 FF",
      "2.1 from-panel ack write acknowledged",
      "2.2 to-panel cut frame, 7 of 14 bytes at 0xABC0 gbk_alert_info[0] (page 90): 5A A5 0B 82 AB C0 B8"}},
    {"EveryWidgetKindAndSystemVariable",
     "TX 5A A5 0B 82 AB C0 B8 E6 BE AF D0 C5 CF A2\n"
     "TX " + kTextClear + "\n"
     "TX 5A A5 05 82 96 01 00 03\n"
     "TX 5A A5 05 82 96 05 00 01\n"
     "TX 5A A5 05 82 50 03 00 01\n"
     "TX 5A A5 07 82 86 80 00 00 00 00\n"
     "RX 5A A5 08 83 86 81 02 00 01 C2 00\n"
     "RX 5A A5 08 83 6E 90 02 41 42 FF FF\n"
     "TX 5A A5 04 83 6E 90 10\n"
     "TX 5A A5 04 83 00 14 01\n"
     "RX 5A A5 06 83 00 14 01 00 46\n"
     "TX 5A A5 07 82 00 82 64 00 17 70\n"
     "TX 5A A5 07 82 00 E8 5A 01 00 07\n"
     "TX 5A A5 05 82 12 34 00 07\n"
     "TX 5A A5 05 80 00 03 01 02\n",
     Format::Hex,
     {"to-panel write 0xABC0 gbk_alert_info[0] (page 90) \u201C告警信息\u201D",
      "to-panel write 0x6E10 gbk_net_eth_ip (page 30) \u201C\u201D",
      "to-panel write 0x9601 num_device_page_all (page 70) = 3",
      "to-panel write 0x9605 icon_device_state (page 70) = 1 (在线)",
      "to-panel write 0x5003 icon_global_usb_state (all pages) = 1",
      "to-panel write 0x8680 num_input_display_port (page 54) = 0",
      "from-panel data 0x8681 num_input_display_baud (page 54) = 115200",
      "from-panel data 0x6E90 gbk_input_net_eth_ip (page 30) \u201C" "AB\u201D",
      "to-panel read 0x6E90 gbk_input_net_eth_ip (page 30) (16 words)",
      "to-panel read 0x0014 ask the current page (1 word)",
      "from-panel data 0x0014 current page 70",
      "to-panel write 0x0082 brightness 100% (dimmed 0%), dims after 60 s",
      "to-panel write 0x00E8 open the pop-up window (page 7)",
      "to-panel write 0x1234 unknown address words 0007",
      "to-panel reg-write 0x0003 2 bytes: 01 02"}},
    {"SecretEntriesAreMasked",
     "RX 5A A5 0A 83 6F C0 03 C3 DC C2 EB FF FF\n"
     "RX 5A A5 0A 83 83 D0 03 C3 DC C2 EB FF FF\n"
     "RX 5A A5 0A 83 6F F0 03 C3 DC\n",
     Format::Hex,
     {"from-panel data 0x6FC0 gbk_input_net_wifi_client_password (page 31) (secret input: bytes not shown)",
      "from-panel data 0x83D0 gbk_input_set_b_pwd (page 51) (secret input: bytes not shown)",
      "from-panel cut frame, 9 of 13 bytes at 0x6FF0 gbk_input_net_wifi_ap_password (page 31): (secret input: "
      "bytes not shown)"}},
    {"RawBytes",
     raw({0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B, 0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12, 0x00, 0x5A, 0xA5,
          0x04, 0x83, 0x00, 0x14, 0x01, 0x5A, 0xA5, 0x06}),
     Format::Raw,
     {"ack write acknowledged", "data 0x96FF key_data_show (page 70) = 18 (row 3)", "garbage, 1 byte: 2A",
      "read 0x0014 ask the current page (1 word)", "cut frame, 3 of 9 bytes: 5A A5 06"}},
    {"PageFrameLogAsCopied",
     "\u21920.120 switch to page 20\n"
     "5A A5 07 82 00 84 5A 01 00 14\n"
     "\u21900.250 16 words of 0x96FF key_data_show (page 70) = 18\n"
     "5A A5 06 83 96 FF 01 00 12\n",
     Format::Hex,
     {"0.120 to-panel write 0x0084 switch to page 20",
      "0.250 from-panel data 0x96FF key_data_show (page 70) = 18 (row 3)"}},
    {"SnifferStyles",
     "[2025-05-01 12:00:01.250] RX: 5AA5068396FF010013\r\n"
     "0x5A,0xA5,0x03,0x82,0x4F,0x4B\r\n"
     "5A A5 03 82 4F 4B | Z..OK\r\n"
     "\r\n"
     "-> 5A A5 04 83 00 14 01\r\n",
     Format::Hex,
     {"2025-05-01 12:00:01.250 from-panel data 0x96FF key_data_show (page 70) = 19 (row 4)",
      "ack write acknowledged", "ack write acknowledged", "to-panel read 0x0014 ask the current page (1 word)"}},
    {"RegisterWriteAcknowledged",
     "RX 5A A5 03 80 4F 4B\n"
     "5A A5 03 80 4F 4B\n"
     "TX 5A A5 05 80 00 03 01 02\n",
     Format::Hex,
     {"from-panel ack register write acknowledged", "ack register write acknowledged",
      "to-panel reg-write 0x0003 2 bytes: 01 02"}},
    {"WritesShortForTheirAddressAreSaidToBeShort",
     "TX 5A A5 05 82 00 84 5A 01\n"
     "TX 5A A5 05 82 00 E8 5A 01\n"
     "TX 5A A5 07 82 00 9C 5A A5 19 05\n",
     Format::Hex,
     {"to-panel write 0x0084 switch to page, short: 1 of 2 words",
      "to-panel write 0x00E8 open the pop-up window, short: 1 of 2 words",
      "to-panel write 0x009C set the panel clock, short: 2 of 4 words"}},
    // A typed password "secret12" in frames whose header or address was
    // damaged: whatever is left of them, none of its bytes is printed.
    {"DamagedFramesCarryingAPassword",
     "RX 83 D0 05 73 65 63 72 65 74 31 32 FF FF\n"
     "RX 5A A5 0E 83 D0 05 73 65 63 72 65 74 31 32 FF FF\n"
     "RX 5A A5 0E 83 03 D0 05 73 65 63 72 65 74 31 32\n"
     "RX 5A A5 0E 83 83 D0 05 73 65 63 72 65 74 31 32\n"
     "RX 5A A5 0E 83 83 D0 05 73 65 63 72 65 74 31 32 FF FF\n",
     Format::Hex,
     {"from-panel garbage, 13 bytes: 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A",
      "from-panel garbage, 16 bytes: 5A A5 0E 83 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A",
      "from-panel cut frame, 15 of 17 bytes at 0x03D0 unknown address: 5A A5 0E 83 03 D0 05 2A 2A 2A 2A 2A 2A 2A 2A",
      "from-panel cut frame, 15 of 17 bytes at 0x83D0 gbk_input_set_b_pwd (page 51): (secret input: bytes not shown)",
      "from-panel data 0x83D0 gbk_input_set_b_pwd (page 51) (secret input: bytes not shown)"}},
    {"CaptureFormatOnePieceALineWithMarksAndComments",
     "# kestrim7 line recorder: trigger restart\n"
     "2026-12-26 05:51:16.123 to-panel 5A A5 04 83 00 14 01\n"
     "2026-12-26 05:51:16.131 from-panel 5A A5 06 83 00 14\n"
     "2026-12-26 05:51:16.140 from-panel 00 14\n"
     "2026-12-26 05:51:20.000 line-lost panel UART /dev/ttyS1: end of file\n"
     "2026-12-26 05:51:24.400 line-back\n"
     "2026-12-26 05:51:24.500 5A A5 03 82 4F 4B\n",
     Format::Hex,
     {"2026-12-26 05:51:16.123 to-panel read 0x0014 ask the current page (1 word)",
      "2026-12-26 05:51:16.131 from-panel cut frame, 6 of 9 bytes at 0x0014 unknown address: 5A A5 06 83 00 14",
      "2026-12-26 05:51:16.140 from-panel garbage, 2 bytes: 2A 2A",
      "2026-12-26 05:51:20.000 line-lost panel UART /dev/ttyS1: end of file", "2026-12-26 05:51:24.400 line-back",
      "2026-12-26 05:51:24.500 ack write acknowledged"}},
    // One damaged line does not make the rest raw bytes: the first non-blank
    // line decides.
    {"LineNotTextAmongHexLines",
     "\n \r\n"
     "1.0 RX 5A A5 03 82 4F 4B\n"
     "1.1 RX 5A A5 \xFF\xFE 82 4F 4B\n"
     "1.2 TX 5A A5 04 83 00 14 01\n",
     Format::Hex,
     {"1.0 from-panel ack write acknowledged", "1.2 to-panel read 0x0014 ask the current page (1 word)"}},
    {"MarkCutsAPartialFrameOfASniffer",
     "1.000 RX 5A A5 06 83 00 14\n"
     "1.500 line-lost cable\n"
     "2.000 RX 01 00 14\n",
     Format::Hex,
     {"1.000 from-panel cut frame, 6 of 9 bytes at 0x0014 unknown address: 5A A5 06 83 00 14",
      "1.500 line-lost cable", "2.000 from-panel garbage, 3 bytes: 2A 2A 2A"}},
};

class LineDecode : public ::testing::TestWithParam<CaptureCase> {};

// Runs once for each row of kCases. The whole list of lines is compared, so a line too many, one
// left out or two swapped all fail the row.
TEST_P(LineDecode, PrintsOneLinePerFrame)
{
    const CaptureCase& c = GetParam();
    // Fatal on purpose: a capture read in the wrong format would give a long list of differences
    // that hides the real cause, the recognition.
    ASSERT_EQ(linedecode::detect_format(c.capture), c.format);
    const linedecode::Capture capture = linedecode::read_capture(c.capture, c.format);
    // Names and pages such as "key_data_show (page 70)" come from the built-in screen map, so
    // renaming or moving a widget there changes the expected lines here.
    EXPECT_EQ(linedecode::decode_capture(capture, screenmap::ScreenMap::builtin()), c.expected);
}

// The lambda replaces GoogleTest's running numbers by the row's name, so a single row can be
// picked with a filter and keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Captures, LineDecode, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first line of the file is a note of the page's frame log. It has no bytes, but its arrow and
// time are carried over to the bytes on the line after it. It is counted on standard error and
// still leaves the exit status at 0, unlike a mistyped line.
TEST(LineDecodeProgram, DecodesAFileAndCountsTheLinesWithoutBytes)
{
    testsupport::TempDir dir;
    const std::string file = dir.write("capture.txt", "\u21920.120 switch to page 20\n5A A5 07 82 00 84 5A 01 00 14\n");
    const Decoded r = run_decoder(dir, {file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.120 to-panel write 0x0084 switch to page 20\n");
    EXPECT_NE(r.err.find("1 lines held no bytes of their own (first: line 1)"), std::string::npos) << r.err;
}

TEST(LineDecodeProgram, ForcedFormatAndErrors)
{
    testsupport::TempDir dir;
    // Text that happens to be hex, read as the raw bytes it is.
    const std::string file = dir.write("capture.bin", "5A");
    Decoded r = run_decoder(dir, {"--raw", file});
    // The count shows which format was used: as raw bytes the characters "5" and "A" are two
    // bytes, 0x35 and 0x41, while as hex text they would be the single byte 5A.
    EXPECT_EQ(r.out, "garbage, 2 bytes: 2A 2A\n") << "garbage of either side is masked as the panel's";
    // The name was never written into the folder, so opening it fails. That gives status 1, apart
    // from the 2 of a wrong command line.
    r = run_decoder(dir, {dir.file("missing")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos);
}

// A wrong command line must end with status 2 and a message naming the option, before anything is
// decoded, opened for saving or printed. /dev/null stands in for a port so that the rows need no
// device.
TEST(LineDecodeProgram, ConflictingRepeatedAndMisplacedOptionsAreUsageErrors)
{
    testsupport::TempDir dir;
    const std::string capture = dir.write("capture.txt", "RX 5A A5 03 82 4F 4B\n");
    struct Case {
        std::vector<std::string> args;
        // Has to follow the program's own prefix directly, so it must be the beginning of the
        // message and not just a part of it.
        const char* says;
    };
    // The option named first in a message is part of what is checked: "--raw excludes --hex" the
    // other way round would fail. Most rows break a single rule, so that the message does not
    // depend on which check runs first.
    const Case cases[] = {
        {{"--raw", "--hex", capture}, "--raw excludes --hex"},
        {{"--serial", "/dev/null", "--save", dir.file("a"), "--save", dir.file("b")}, "--save: At Most 1"},
        {{"--save", dir.file("a"), capture}, "--save: needs --from-panel, --to-panel or --serial"},
        {{"--baud", "9600", capture}, "--baud: needs --from-panel, --to-panel or --serial"},
        {{"--serial", "/dev/null", "--baud", "9600x"}, "--baud: a rate is digits only, e.g. 115200, not \"9600x\""},
        {{"--serial", "/dev/null", "--to-panel", "/dev/null"}, "--to-panel excludes --serial"},
        {{"--from-panel", "/dev/null", capture}, "FILE excludes --from-panel"},
        {{"--from-panel", "/dev/null", "--hex"}, "--hex excludes --from-panel"},
        {{"--serial", "/dev/null", "--save", ""}, "--save: must not be empty"},
        {{capture, "--sumary"}, "this argument was not expected: --sumary"},
    };
    for (const Case& c : cases) {
        // run_program() is called directly because run_decoder() takes an initializer_list, which
        // cannot be made from the vector held in a row.
        const Decoded r = linedecodetest::run_program(dir, KESTRIM7_LINE_DECODE, c.args);
        EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("kestrim7-line-decode: ") + c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.says;
    }
    // The second and third rows name this file as the target of --save, so it would exist if
    // either had got as far as opening it.
    EXPECT_FALSE(dir.exists("a")) << "nothing is saved on a wrong command line";
}

// Inputs that are no capture of the line are printed as what they are, and
// said to be so: the technician sees the garbage of a wrong rate, and a
// script sees the exit status.
TEST(LineDecodeProgram, WhatIsNoCaptureOfTheLineIsSaidSo)
{
    testsupport::TempDir dir;
    const std::string capture = dir.write("capture.txt", "1.0 RX 5A A5 03 82 4F 4B\n1.2 TX 5A A5 04 83 00 14 01\n");
    // With -n gzip leaves the file name and time out of its header, so the bytes are not tied to
    // when the test runs. The status has to be checked because the shell creates the output file
    // even if gzip cannot be run, and the row would then be about an empty file.
    ASSERT_EQ(std::system(("gzip -n -c '" + capture + "' >'" + dir.file("capture.txt.gz") + "'").c_str()), 0);
    // The start of an ELF executable: a control character in its first four bytes.
    std::string elf = raw({0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x3E, 0, 1, 0, 0, 0});
    // Fills the 24 bytes above up to 64, the count the row expects to see printed. The constructor
    // with a count is needed because a literal of zeros would end at its first one.
    elf += std::string(40, '\0');
    struct Case {
        const char* name;
        std::string file;
        int status;
        // Searched for anywhere in the messages, except that "" demands that standard error be
        // completely empty.
        const char* says;      // on standard error; "" for nothing said
        // Compared as a prefix, so a row need not spell out the masked bytes of a long piece. An
        // empty prefix fits whatever is printed; the row with notes then rests on its status and
        // message.
        const char* printed;   // the start of what is printed
    };
    // The status does not follow from whether something was decoded. The damaged file prints both
    // of its good frames and still gives 1, because a line was skipped, while the file with
    // nothing but a line-lost mark gives 0 and no message: a closed port is a proper thing to
    // record. In the wrong-rate row the two lines stay two pieces of garbage, of four and two
    // bytes, and are not run together.
    const Case cases[] = {
        {"gzipped capture", dir.file("capture.txt.gz"), 1, "not a capture of the panel line", "garbage, "},
        {"ELF header", dir.write("program", elf), 1, "not a capture of the panel line", "garbage, 64 bytes: "},
        {"wrong rate", dir.write("rate.txt", "RX 3F 00 FE 11\nRX 80 7C\n"), 1, "not a capture of the panel line",
         "from-panel garbage, 4 bytes: 2A 2A 2A 2A\nfrom-panel garbage, 2 bytes"},
        {"notes only", dir.write("notes.txt", "the unit at site 4\nrestarted twice\n"), 1,
         "not a capture of the panel line", ""},
        {"line not text among hex lines",
         dir.write("damaged.txt", "1.0 RX 5A A5 03 82 4F 4B\n1.1 RX 5A \xA5\xFF 03\n1.2 TX 5A A5 04 83 00 14 01\n"), 1,
         "line 2: not UTF-8 text; line skipped",
         "1.0 from-panel ack write acknowledged\n1.2 to-panel read 0x0014 ask the current page (1 word)\n"},
        {"marks of a closed port only",
         dir.write("closed.txt", "# kestrim7 line recorder: trigger line-lost\n"
                                 "2026-12-26 05:51:20.000 line-lost panel UART /dev/ttyS1: no such device\n"),
         0, "", "2026-12-26 05:51:20.000 line-lost panel UART /dev/ttyS1: no such device\n"},
    };
    for (const Case& c : cases) {
        const Decoded r = run_decoder(dir, {c.file});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // The empty case needs its own branch: find("") succeeds in any text, so the search below
        // would pass whatever was said.
        if (*c.says == '\0') EXPECT_EQ(r.err, "") << c.name;
        else EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        // rfind() with position 0 can match only at the very start, which makes it a starts-with
        // test.
        EXPECT_EQ(r.out.rfind(c.printed, 0), 0u) << c.name << ": " << r.out;
        // That message is kept for captures with nothing in them. Each file here holds something,
        // so getting it would send the technician looking for the wrong cause.
        EXPECT_EQ(r.err.find("the capture is empty"), std::string::npos) << c.name << ": " << r.err;
    }
}

TEST(LineDecodeProgram, MistypedLinesAreNamedAndEverythingElseDecoded)
{
    testsupport::TempDir dir;
    const std::string file = dir.write("capture.txt",
                                       "1.0 RX 5A A5 03 82 4F 4B\n"
                                       "1.1 RX 5A A5 0G 82 4F 4B\n"
                                       "\u21920.120 switch to page 20\n"
                                       "5A A5 07 82 00 84 5A 01 00 14\n"
                                       "1.3 TX 5A A5 04 83 00 14 1\n"
                                       "kestrim7 panel web, capture of the line\n");
    const Decoded r = run_decoder(dir, {file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1.0 from-panel ack write acknowledged\n0.120 to-panel write 0x0084 switch to page 20\n");
    EXPECT_NE(r.err.find("line 2: its bytes are not hex"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 5: its bytes are not hex"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("line 3:"), std::string::npos) << "a note is no mistyped line: " << r.err;
    EXPECT_EQ(r.err.find("line 6:"), std::string::npos) << r.err;
}

TEST(LineDecodeProgram, AnEmptyCaptureIsSaidToBeEmpty)
{
    testsupport::TempDir dir;
    // A file of no bytes and one with only a comment and a blank line are treated alike. Marks are
    // different: a capture holding just line-lost is not empty.
    for (const std::string& content : {std::string(), std::string("# recorder file\n\n")}) {
        const Decoded r = run_decoder(dir, {dir.write("capture.txt", content)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("the capture is empty"), std::string::npos) << r.err;
    }
    // With no file argument the program reads standard input, which run_decoder() redirects from
    // the empty file; the message then names standard input in place of a path.
    const Decoded piped = run_decoder(dir, {}, dir.write("empty", ""));
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("standard input: the capture is empty"), std::string::npos) << piped.err;
}

// Garbage and a cut frame do not spoil the exit status as long as the capture also holds whole
// frames; they are counted on lines of their own and left out of the total of 8.
TEST(LineDecodeProgram, SummaryCountsKindsRepliesDamageAndPages)
{
    testsupport::TempDir dir;
    // Four reads ask for 0x0014. The one at 16.100 is answered after 12 ms and the one at 18.100
    // after 30 ms. The read at 17.100 is followed by another read and the one at 18.200 by garbage
    // and a cut frame for a different address, so these two stay without a reply.
    const std::string file = dir.write("capture.txt",
                                       "2026-12-26 05:51:16.000 to-panel 5A A5 07 82 00 84 5A 01 00 14\n"
                                       "2026-12-26 05:51:16.010 from-panel 5A A5 03 82 4F 4B\n"
                                       "2026-12-26 05:51:16.100 to-panel 5A A5 04 83 00 14 01\n"
                                       "2026-12-26 05:51:16.112 from-panel 5A A5 06 83 00 14 01 00 14\n"
                                       "2026-12-26 05:51:17.100 to-panel 5A A5 04 83 00 14 01\n"
                                       "2026-12-26 05:51:18.100 to-panel 5A A5 04 83 00 14 01\n"
                                       "2026-12-26 05:51:18.130 from-panel 5A A5 06 83 00 14 01 00 46\n"
                                       "2026-12-26 05:51:18.200 to-panel 5A A5 04 83 00 14 01\n"
                                       "2026-12-26 05:51:18.300 from-panel 00 FF\n"
                                       "2026-12-26 05:51:18.400 from-panel 5A A5 06 83 96 FF\n"
                                       "2026-12-26 05:51:19.000 line-lost cable\n");
    const Decoded r = run_decoder(dir, {"--summary", file});
    EXPECT_EQ(r.status, 0) << r.err;
    // The median of two times is their mean, (12 + 30) / 2 = 21 ms. A reply belongs to the latest
    // read before it; matched to the read at 17.100, the second would have taken 1030 ms. Page 20
    // is both switched to and reported by the panel but listed once, and 00 46 is page 70.
    EXPECT_EQ(r.out,
              "frames: 8 (to-panel 5, from-panel 3)\n"
              "  ack: 1\n"
              "  data: 2\n"
              "  read: 4\n"
              "  write: 1\n"
              "reads without a reply: 2 of 4\n"
              "reply times: least 12 ms, median 21 ms, most 30 ms (2 measured)\n"
              "garbage: 1 piece, 2 bytes\n"
              "cut frames: 1\n"
              "pages visited: 20, 70\n"
              "line lost 1 time, back 0 times\n");
}

// The decoder on a pipe fed a line at a time: each frame is printed before
// the next is sent, and Ctrl-C prints the frame still waiting as cut and
// ends well.
class FedDecoder {
public:
    // Starts the program with its standard input and output on two pipes; standard error stays
    // that of the test, so its messages show up in the test's log.
    explicit FedDecoder(const std::vector<std::string>& args)
    {
        int in[2];
        int out[2];
        // Close-on-exec keeps the test's ends of the pipes out of the decoder, and out of a second
        // decoder started while the first still runs. A stray copy of a writing end would keep its
        // reader from ever seeing end of file.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The copies made by dup2() do not inherit close-on-exec, so descriptors 0 and 1
            // survive execv() while the four originals are closed by it.
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> argv{const_cast<char*>(KESTRIM7_LINE_DECODE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv() fails. _exit() skips the exit handlers and the flushing of
            // buffers, which in this copy of the test process would print GoogleTest's pending
            // output a second time.
            _exit(127);
        }
        // The child's ends must be closed here too. While the test itself held the writing end of
        // the output pipe, read() in printed() would not report end of file after the program's
        // exit, and a call for too many lines would sit out its full time.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    // Also runs when a check fails halfway, so no decoder is left behind. After interrupt() the
    // process is already reaped and its number may belong to another one, hence the flag before
    // the kill.
    ~FedDecoder()
    {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // ASSERT_EQ needs a function returning void, and its failure leaves only this function, not
    // the calling test. The bytes go out in one write(), so a frame is split where the test splits
    // its calls.
    void send(const std::string& bytes) const { ASSERT_EQ(write(to_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // What the program printed within `wait`, once it holds `lines` lines.
    std::string printed(size_t lines, std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        // Set once for the whole call: output that trickles in a few bytes at a time does not
        // extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Lines are counted from the start of the program's output, not from the last call. When
        // enough have been read already the loop is skipped, so asking again for a count already
        // reached returns at once.
        while (static_cast<size_t>(std::count(out_.begin(), out_.end(), '\n')) < lines) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            const ssize_t n = read(from_, buffer, sizeof buffer);
            // Zero means the program has ended and the pipe is drained. As with a timeout, what
            // was read so far is returned and the caller's comparison shows what is lacking.
            if (n <= 0) break;
            out_.append(buffer, static_cast<size_t>(n));
        }
        return out_;
    }
    // Output written on the signal stays in the pipe after the exit and is read by a later
    // printed(). Nobody reads while this waits, so that output has to fit in the pipe's buffer, as
    // the one cut frame of these tests does.
    int interrupt()
    {
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        // A program that does not catch SIGINT is killed by it and gives -1, so the 0 the tests
        // ask for means that it ended on its own terms.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int to_ = -1;
    int from_ = -1;
    // Everything read since the start; it is only appended to, which is what lets printed()
    // compare whole outputs.
    std::string out_;
};

TEST(LineDecodeProgram, FollowsAPipeFedSlowlyAndCtrlCPrintsTheCutTail)
{
    FedDecoder hex({"-"});
    hex.send("1.0 RX 5A A5 03 82 4F 4B\n");
    EXPECT_EQ(hex.printed(1), "1.0 from-panel ack write acknowledged\n") << "printed before the next line came";
    // The line is cut in the middle of its frame and has no line end yet, so the decoder must hold
    // the text until the next write completes it. That write also brings a whole further line.
    hex.send("1.1 RX 5A A5 06 83 96 FF 01");
    hex.send(" 00 12\n1.2 TX 5A A5 04 83 00 14 01\n");
    EXPECT_EQ(hex.printed(3), "1.0 from-panel ack write acknowledged\n"
                              "1.1 from-panel data 0x96FF key_data_show (page 70) = 18 (row 3)\n"
                              "1.2 to-panel read 0x0014 ask the current page (1 word)\n");
    // Length 06 announces nine bytes and six are sent, so the frame is held back although its line
    // is complete: the rest could come on the next line.
    hex.send("1.3 RX 5A A5 06 83 96 FF\n");
    // A fourth line is not expected, so this wait runs to its end; the 300 ms keep it from costing
    // the default ten seconds.
    EXPECT_EQ(hex.printed(4, std::chrono::milliseconds(300)).size(), hex.printed(3).size()) << "the frame waits for its rest";
    EXPECT_EQ(hex.interrupt(), 0);
    EXPECT_EQ(hex.printed(4), hex.printed(3) + "1.3 from-panel cut frame, 6 of 9 bytes at 0x96FF key_data_show (page 70): "
                                               "5A A5 06 83 96 FF\n");

    // Without arguments the program reads standard input, as it does with "-", and has to
    // recognise raw bytes from what arrives first.
    FedDecoder raw({});
    // Raw input has no line ends, so frames are found by their length alone. The second write ends
    // the six-byte ack and begins a read of seven bytes, and the third ends that read and leaves
    // three bytes. Those stop before the address, so the cut frame is printed without one.
    raw.send(raw_bytes({0x5A, 0xA5, 0x03}));
    raw.send(raw_bytes({0x82, 0x4F, 0x4B, 0x5A, 0xA5, 0x04, 0x83, 0x00}));
    EXPECT_EQ(raw.printed(1), "ack write acknowledged\n");
    raw.send(raw_bytes({0x14, 0x01, 0x5A, 0xA5, 0x06}));
    EXPECT_EQ(raw.printed(2), "ack write acknowledged\nread 0x0014 ask the current page (1 word)\n");
    EXPECT_EQ(raw.interrupt(), 0);
    EXPECT_EQ(raw.printed(3), "ack write acknowledged\nread 0x0014 ask the current page (1 word)\n"
                              "cut frame, 3 of 9 bytes: 5A A5 06\n");
}

}  // namespace
