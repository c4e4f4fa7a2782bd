// The decoder's live tap on two pseudo-terminals standing for the adapters
// of a tap cable: the wires merged by the time each frame began, stamped, a
// partial frame cut after the stale bound while the tap runs, passwords
// masked in what is printed and saved, the saved capture decoding to the
// same lines, nothing written to the line, and the ports the page refuses
// refused.
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/line-decode/decoder_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using linedecodetest::held_by_tap;
using linedecodetest::run_decoder;
using testsupport::eventually;

// "secret12", as the panel reports it typed into the northbound password.
const Bytes kPassword = {0x5A, 0xA5, 0x0E, 0x83, 0x83, 0xD0, 0x05, 0x73, 0x65,
                         0x63, 0x72, 0x65, 0x74, 0x31, 0x32, 0xFF, 0xFF};

// Each frame is placed by when its first byte came. The pieces below go out 50 ms apart: the read,
// the reply's first 5 bytes, the page write, the reply's last 4. The write is whole before the
// reply is, yet the reply is expected first.
TEST(LineTap, TwoWiresMergedStampedCutMaskedSavedAndNeverWritten)
{
    testsupport::TempDir dir;
    testsupport::Pty from_panel;
    testsupport::Pty to_panel;
    const std::string out = dir.file("tap.log");
    const std::string saved = dir.file("capture.txt");
    // 9600 baud: a stale bound of 807 ms, far above the pauses below.
    testsupport::Process tap({KESTRIM7_LINE_DECODE, "--from-panel", from_panel.slave_path(), "--to-panel",
                              to_panel.slave_path(), "--baud", "9600", "--save", saved},
                             out);
    ASSERT_TRUE(eventually([&] { return held_by_tap(from_panel) && held_by_tap(to_panel); }, 10s));

    to_panel.write({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01});
    std::this_thread::sleep_for(50ms);
    from_panel.write({0x5A, 0xA5, 0x06, 0x83, 0x00});
    std::this_thread::sleep_for(50ms);
    // Whole, but begun after the reply: it waits for the reply's rest.
    to_panel.write({0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x46});
    std::this_thread::sleep_for(50ms);
    from_panel.write({0x14, 0x01, 0x00, 0x46});
    // Length 0x0E is 14: command, two address bytes, count and ten data bytes. With the header and
    // the length byte itself the frame is 17 bytes.
    from_panel.write(kPassword);
    // Leaving out 4 of the 17 bytes gives the 13 reported as garbage. With no header there is no
    // frame to name the field, so the masking must hold without one.
    from_panel.write(Bytes(kPassword.begin() + 4, kPassword.end()));  // a report that lost its header
    // Length 6 promises 9 bytes and only 6 are sent. Nothing follows on this wire, so only the
    // stale bound can end the frame.
    from_panel.write({0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF});
    // Seeing the text before the SIGINT below shows that elapsed time made the cut, not the end of
    // the run.
    ASSERT_TRUE(eventually([&] { return testsupport::read_file(out).find("cut frame") != std::string::npos; }, 10s))
        << "a partial frame is cut while the tap runs: " << testsupport::read_file(out);
    EXPECT_EQ(tap.stop(SIGINT), 0) << testsupport::read_file(out);

    const std::vector<std::string> printed = linedecodetest::printed_lines(testsupport::read_file(out));
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (to-panel|from-panel) .*)");
    std::vector<std::string> bodies;
    for (const std::string& line : printed) {
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        // The stamp takes 23 characters, 10 for the date, a space and 12 for the time, and a space
        // follows, so the body starts at 24. A shorter line is kept whole because substr throws
        // when its start lies past the end.
        bodies.push_back(line.size() > 24 ? line.substr(24) : line);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          "to-panel read 0x0014 ask the current page (1 word)",
                          "from-panel data 0x0014 current page 70",
                          "to-panel write 0x0084 switch to page 70",
                          "from-panel data 0x83D0 gbk_input_set_b_pwd (page 51) (secret input: bytes not shown)",
                          "from-panel garbage, 13 bytes: 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A",
                          "from-panel cut frame, 6 of 9 bytes at 0x96FF key_data_show (page 70): 5A A5 06 83 96 FF",
                      }));
    // Fixed-width digits from year down to millisecond sort as text in time order. Equal stamps
    // pass, since two frames can begin in the same millisecond.
    for (size_t i = 1; i < printed.size(); ++i) EXPECT_LE(printed[i - 1].substr(0, 23), printed[i].substr(0, 23));

    const std::string file = testsupport::read_file(saved);
    EXPECT_EQ(file.rfind("# kestrim7-line-decode tap", 0), 0u) << file;
    const linedecodetest::Decoded again = run_decoder(dir, {saved});
    EXPECT_EQ(again.status, 0) << again.err;
    // The printed lines still carry their stamps here, so equality covers times and directions as
    // well as bodies.
    EXPECT_EQ(linedecodetest::printed_lines(again.out), printed) << "the saved capture decodes to what the tap printed";
    for (const std::string& where : {testsupport::read_file(out), file}) {
        // The hex form and the plain text are both looked for, since either would give the
        // password away.
        EXPECT_EQ(where.find("73 65 63 72 65 74"), std::string::npos) << where;
        EXPECT_EQ(where.find("secret12"), std::string::npos) << where;
    }

    EXPECT_TRUE(from_panel.read(200ms).empty()) << "the tap wrote to the panel's wire";
    EXPECT_TRUE(to_panel.read(200ms).empty()) << "the tap wrote to the unit's wire";
}

TEST(LineTap, RefusesWhatThePageRefuses)
{
    testsupport::TempDir dir;
    testsupport::Pty port;
    linedecodetest::Decoded r = run_decoder(dir, {"--serial", dir.file("ttyUSB9")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.file("ttyUSB9")), std::string::npos) << r.err;
    r = run_decoder(dir, {"--from-panel", "/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/null"), std::string::npos) << r.err;
    r = run_decoder(dir, {"--serial", port.slave_path(), "--baud", "12345"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("12345"), std::string::npos) << r.err;

    const std::string kept = dir.write("kept.txt", "# an earlier capture\n");
    r = run_decoder(dir, {"--serial", port.slave_path(), "--save", kept});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already there"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_file(kept), "# an earlier capture\n");

    {
        testsupport::Process first({KESTRIM7_LINE_DECODE, "--serial", port.slave_path()}, dir.file("first.log"));
        ASSERT_TRUE(eventually([&] { return held_by_tap(port); }, 10s));
        r = run_decoder(dir, {"--to-panel", port.slave_path()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(port.slave_path()), std::string::npos) << r.err;
    }
    EXPECT_EQ(run_decoder(dir, {"--serial", port.slave_path(), "--from-panel", port.slave_path()}).status, 2);
    // One adapter named twice, once by another path, cannot hear both wires.
    const std::string alias = dir.file("by-id-adapter");
    ASSERT_EQ(symlink(port.slave_path().c_str(), alias.c_str()), 0);
    r = run_decoder(dir, {"--from-panel", port.slave_path(), "--to-panel", alias});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--from-panel " + port.slave_path() + " and --to-panel " + alias + " are one device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(run_decoder(dir, {"--save", dir.file("x"), dir.file("capture")}).status, 2);
}

}  // namespace
