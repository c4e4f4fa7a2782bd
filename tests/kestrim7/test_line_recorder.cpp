// The line recorder on its own: when a file is due (on a clock of the
// test's), and with short delays its ring's bound and order, the masking of
// what it records, the files it writes and the directories it refuses. The unit's recorder on a real line is tested end
// to end with the host (tests/system/test_line_recorder.cpp).
#include "kestrim7/line_recorder.h"

#include "kestrim7/dgus_page.h"
#include "tests/kestrim7/controller_rig.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::eventually;
using testsupport::read_file;
using testsupport::StdoutCapture;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A file `delay` after each trigger, whether the line is seen healthy or not.
LineRecorderSettings quick(const std::string& directory, std::chrono::milliseconds delay = 50ms,
                           std::chrono::milliseconds interval = 300ms)
{
    LineRecorderSettings settings;
    settings.directory = directory;
    settings.delay = delay;
    settings.latest = delay;
    settings.least_interval = interval;
    return settings;
}

// Lets the tests hand over whole byte vectors where the recorder takes a pointer and a length, and
// gives it the table of entries whose text must be masked.
struct Recorder : LineRecorder {
    explicit Recorder(const LineRecorderSettings& settings)
        : LineRecorder(settings, kSecretEntries, std::size(kSecretEntries))
    {
    }
    void to_panel(const Bytes& b) { record_to_panel(b.data(), b.size()); }
    void from_panel(const Bytes& b) { record_from_panel(b.data(), b.size()); }
    void skipped(const Bytes& b) { record_skipped(b.data(), b.size()); }
};

// A final newline adds no empty line and empty text gives no lines, so the size of the result is
// the number of records or head lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What follows the time (two words) of a capture line.
std::string after_time(const std::string& line)
{
    // "D T to-panel 5A" gives "to-panel 5A". Without any space the inner find returns npos, npos +
    // 1 wraps to 0, and the outer search fails as well, so the result is empty.
    const size_t second_space = line.find(' ', line.find(' ') + 1);
    return second_space == std::string::npos ? "" : line.substr(second_space + 1);
}

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    // A directory that can't be opened gives an empty list, the same as an empty one. Callers may
    // therefore ask before the recorder has made its directory.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The recorder's own files: kestrim7-line-YYYYmmdd-HHMMSS.mmm.txt.
std::vector<std::string> recorder_files(const std::string& dir)
{
    // Only the length of this name is used. The fields have fixed widths, so the sorted names are
    // also in order of time and the first file is the oldest.
    const std::string example = "kestrim7-line-20261226-055116.123.txt";
    std::vector<std::string> files;
    for (const auto& name : names_in(dir)) {
        // The length is compared first, which keeps name[22], the dash between date and time, and
        // the suffix position inside the string.
        if (name.size() == example.size() && name.rfind("kestrim7-line-2", 0) == 0 && name[22] == '-' &&
            name.compare(name.size() - 4, 4, ".txt") == 0)
            files.push_back(name);
    }
    return files;
}

// Uses lstat, so a link is not followed. A path that doesn't exist gives 0, which matches none of
// the modes the tests expect.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A variable write from the controller to `addr` carrying `text`.
Bytes write_of(uint16_t addr, const std::string& text)
{
    Bytes frame(text.begin(), text.end());
    // The length byte counts the command, the two address bytes and the text: "ssid" gives 3 + 4 =
    // 7. The text can be at most 252 bytes, or the length no longer fits its byte.
    const Bytes head = {0x5A, 0xA5, static_cast<uint8_t>(3 + text.size()), 0x82, static_cast<uint8_t>(addr >> 8),
                        static_cast<uint8_t>(addr)};
    frame.insert(frame.begin(), head.begin(), head.end());
    return frame;
}

// The panel's report of a text typed into the entry at `addr`, ended by FF FF.
Bytes typed_into(uint16_t addr, const std::string& text)
{
    Bytes data(text.begin(), text.end());
    data.push_back(0xFF);
    data.push_back(0xFF);
    // The length counts command, address, word count and data. "secret12" with its FF FF is 10
    // bytes, so the length is 0x0E and the word count 5. The text needs an even number of
    // characters for the word count to cover all of the data.
    Bytes frame = {0x5A, 0xA5, static_cast<uint8_t>(4 + data.size()), 0x83, static_cast<uint8_t>(addr >> 8),
                   static_cast<uint8_t>(addr), static_cast<uint8_t>(data.size() / 2)};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

TEST(LineRecorder, KeepsTheNewestRecordsInOrderWithinItsBound)
{
    TempDir dir;
    Recorder recorder(quick(dir.file("line")));
    // Each frame numbered in its data: 40 000 of them are several rings full.
    constexpr unsigned kFrames = 40000;
    for (unsigned n = 0; n < kFrames; ++n) {
        // The number is spread over three data bytes, high byte first: frame 300 carries 00 01 2C.
        // Its parity picks the direction, so a record shown with the wrong direction is noticed
        // too.
        const Bytes frame = {0x5A, 0xA5, 0x07, 0x82, 0x50, 0x00, static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0x00};
        if (n % 2 == 0)
            recorder.to_panel(frame);
        else
            recorder.from_panel(frame);
        // Checked after every record, since the bound has to hold while old records are being
        // given up and not just at the end.
        ASSERT_LE(recorder.used_bytes(), LineRecorder::kRingBytes);
    }
    // Close to full: the ring gives up no more old records than the new one needs.
    EXPECT_GT(recorder.used_bytes(), LineRecorder::kRingBytes - 64);

    const std::vector<std::string> lines = lines_of(recorder.capture());
    ASSERT_GT(lines.size(), 1000u);
    ASSERT_LT(lines.size(), kFrames);
    // The oldest given up, the rest consecutive up to the last one recorded.
    unsigned expected = kFrames - static_cast<unsigned>(lines.size());
    // With 3000 lines left, for example, the first must be frame 37000. A gap, a repeat or a swap
    // breaks the count at the line where it happens.
    for (const std::string& line : lines) {
        unsigned a = 0, b = 0, c = 0;
        char dir_word[16] = {};
        // Four conversions mean the direction and all three number bytes were read; %15s leaves
        // room for the terminator in dir_word.
        ASSERT_EQ(std::sscanf(after_time(line).c_str(), "%15s 5A A5 07 82 50 00 %X %X %X 00", dir_word, &a, &b, &c), 4)
            << line;
        ASSERT_EQ(a << 16 | b << 8 | c, expected) << line;
        EXPECT_STREQ(dir_word, expected % 2 == 0 ? "to-panel" : "from-panel");
        ++expected;
    }
}

TEST(LineRecorder, MasksTypedPasswordsAndEveryDataByteOfDamagedFramesFromThePanel)
{
    TempDir dir;
    Recorder recorder(quick(dir.file("line")));
    // 17 bytes: a seven-byte header up to the word count, then ten bytes of data. The slices below
    // are cut from this frame.
    const Bytes typed = typed_into(kAddrBIfacePasswordInput, "secret12");
    // Through the normal path the header stays readable and all ten data bytes are masked, the
    // closing FF FF included. Each masked byte becomes 2A, so the length of the text still shows.
    recorder.from_panel(typed);
    recorder.to_panel(write_of(kAddrWifiClientPasswordInput, "wifipass"));
    // A report that lost its header, a cut one given up (its 5A, then the
    // rest), and a refused header that keeps its first seven bytes.
    recorder.skipped(Bytes(typed.begin() + 4, typed.end()));
    // A single 5A is not a whole header, so even this byte is masked.
    recorder.skipped({0x5A});
    // Eleven bytes starting at A5: without the leading 5A nothing tells which of them are data, so
    // all are masked.
    recorder.skipped(Bytes(typed.begin() + 1, typed.begin() + 12));
    // This one does start with a full header: seven bytes are shown and the remaining four masked.
    recorder.skipped(Bytes(typed.begin(), typed.begin() + 11));
    // Not secret: shown as it is.
    recorder.to_panel(write_of(0x6FA0, "ssid"));
    // The reason is recorded as text, unmasked, in the same ring, so it keeps its place among the
    // frames.
    recorder.mark_lost("panel UART /dev/ttyS1: End of file");
    recorder.mark_back();

    const std::vector<std::string> lines = lines_of(recorder.capture());
    std::vector<std::string> shown;
    std::transform(lines.begin(), lines.end(), std::back_inserter(shown), after_time);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "from-panel 5A A5 0E 83 83 D0 05 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A",
                         "to-panel 5A A5 0B 82 6F C0 2A 2A 2A 2A 2A 2A 2A 2A",
                         "from-panel 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A",
                         "from-panel 2A",
                         "from-panel 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A",
                         "from-panel 5A A5 0E 83 83 D0 05 2A 2A 2A 2A",
                         "to-panel 5A A5 07 82 6F A0 73 73 69 64",
                         "line-lost panel UART /dev/ttyS1: End of file",
                         "line-back",
                     }));
}

TEST(LineRecorderSchedule, AFileWaitsForTheRecoveryAMinuteAtMostAndComesOnceAMinute)
{
    using Time = LineRecorderSchedule::Time;
    const Time t0 = Time() + 1000s;
    struct Step {
        enum { Trigger, Healthy, Written } what;
        std::chrono::milliseconds at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<std::chrono::milliseconds> due;  // from t0; none: no file due
    };
    const auto trigger = [](std::chrono::milliseconds at) { return Step{Step::Trigger, at}; };
    const auto healthy = [](std::chrono::milliseconds at) { return Step{Step::Healthy, at}; };
    const auto written = [](std::chrono::milliseconds at) { return Step{Step::Written, at}; };
    const Case cases[] = {
        {"nothing happened", {}, std::nullopt},
        {"the line seen working, no fault", {healthy(0s)}, std::nullopt},
        {"a fault, the line never back", {trigger(0s)}, 60s},
        {"back after a silence of 20 s", {trigger(0s), healthy(20s)}, 30s},
        {"back at once", {trigger(0s), healthy(1s)}, 11s},
        {"back after 55 s: the minute holds", {trigger(0s), healthy(55s)}, 60s},
        {"health before the fault is no recovery", {healthy(0s), trigger(1s)}, 61s},
        {"every answer after the recovery changes nothing", {trigger(0s), healthy(5s), healthy(9s)}, 15s},
        {"more faults in the silence", {trigger(0s), trigger(4s), trigger(8s), healthy(20s)}, 30s},
        {"a fault after the recovery adds nothing", {trigger(0s), healthy(5s), trigger(8s), healthy(12s)}, 15s},
        {"written: nothing due", {trigger(0s), healthy(1s), written(11s)}, std::nullopt},
        {"the next fault's file a minute after the last one",
         {trigger(0s), healthy(1s), written(11s), trigger(20s), healthy(21s)}, 71s},
        {"a minute after the last file a fault is written as ever",
         {trigger(0s), healthy(1s), written(11s), trigger(80s), healthy(90s)}, 100s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRecorderSchedule schedule{LineRecorderSettings()};
        for (const Step& step : c.steps) {
            switch (step.what) {
            case Step::Trigger: schedule.trigger(t0 + step.at); break;
            case Step::Healthy: schedule.healthy(t0 + step.at); break;
            case Step::Written: schedule.written(t0 + step.at); break;
            }
        }
        const std::optional<Time> due = schedule.due();
        ASSERT_EQ(due.has_value(), c.due.has_value());
        if (due) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*due - t0), *c.due);
        }
    }
}

TEST(LineRecorderSchedule, OnlyTheFirstTriggerOpensAFileAndOnlyTheRecoveryMovesIt)
{
    const LineRecorderSchedule::Time t0;
    LineRecorderSchedule schedule{LineRecorderSettings()};
    EXPECT_FALSE(schedule.healthy(t0)) << "no file due";
    EXPECT_TRUE(schedule.trigger(t0));
    EXPECT_FALSE(schedule.trigger(t0 + 1s)) << "its reason would replace the first";
    EXPECT_TRUE(schedule.healthy(t0 + 2s));
    EXPECT_FALSE(schedule.healthy(t0 + 3s));
    schedule.written(t0 + 12s);
    EXPECT_TRUE(schedule.trigger(t0 + 13s));
}

TEST(LineRecorder, WritesTheRingADelayAfterTheLineIsHealthyAgainWithItsHead)
{
    TempDir dir;
    const std::string line_dir = dir.file("line");
    LineRecorderSettings settings = quick(line_dir, 1000ms, 60s);
    settings.latest = 60s;
    Recorder recorder(settings);
    recorder.set_line("/dev/ttyS1", 115200);
    recorder.start();
    recorder.to_panel({0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01});
    recorder.trigger("panel restarted (page 0 while on page 20)");
    recorder.trigger("read of 0x0014 sent again, unanswered");
    // A silence longer than the delay: the file waits for the line.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(recorder_files(line_dir).empty()) << "written inside the silence";
    recorder.line_healthy();
    // What comes within the delay after it is in the file: the recovery.
    recorder.from_panel({0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, 0x14});
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(recorder_files(line_dir).empty()) << "written before its delay";

    ASSERT_TRUE(eventually([&] { return recorder.files_written() == 1; }, 5s));
    const std::vector<std::string> files = recorder_files(line_dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(names_in(line_dir), files) << "no temporary file stays";
    EXPECT_EQ(mode_of(line_dir), 0700u);
    EXPECT_EQ(mode_of(line_dir + "/" + files[0]), 0600u);

    const std::vector<std::string> lines = lines_of(read_file(line_dir + "/" + files[0]));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "# kestrim7 line recorder");
    EXPECT_EQ(lines[1], "# trigger: panel restarted (page 0 while on page 20)");
    EXPECT_EQ(lines[2], "# port: /dev/ttyS1 rate: 115200");
    EXPECT_EQ(lines[3], "# plugin: kestrim7 " KESTRIM7_VERSION);
    EXPECT_EQ(after_time(lines[4]), "to-panel 5A A5 04 83 00 14 01");
    EXPECT_EQ(after_time(lines[5]), "from-panel 5A A5 06 83 00 14 01 00 14");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.files_written(), 1u) << "the triggers were one file";
}

TEST(LineRecorder, WritesAtMostOncePerIntervalKeepsTheNewestTwoAndDeletesOnlyItsOwnNames)
{
    TempDir dir;
    const std::string line_dir = dir.file("line");
    // Made beforehand so that files can be planted in it. It must be closed to others, because the
    // recorder refuses a directory that is not.
    ASSERT_EQ(mkdir(line_dir.c_str(), 0700), 0);
    // Near misses of the recorder's name pattern: wrong text after the prefix, a suffix too many,
    // a time cut short, and no prefix at all. Deleting by prefix alone would lose three of them.
    const std::vector<std::string> others = {"kestrim7-line-notes.txt", "kestrim7-line-20200101-000000.000.txt.bak",
                                             "kestrim7-line-2020.txt", "report.txt"};
    for (const auto& name : others) dir.write("line/" + name, "keep me");
    dir.write("line/kestrim7-line-20200101-000000.000.txt", "an old file of the recorder's");

    Recorder recorder(quick(line_dir, 50ms, 1500ms));
    recorder.start();
    recorder.trigger("first");
    ASSERT_TRUE(eventually([&] { return recorder.files_written() == 1; }, 5s));
    const auto first_at = std::chrono::steady_clock::now();
    // Two of the recorder's files are kept: the old one and the new one.
    EXPECT_EQ(recorder_files(line_dir).size(), 2u);

    // The delay of 50 ms is over long before the interval is. The trigger is held back, not lost:
    // its file comes later without another trigger.
    recorder.trigger("second");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder.files_written(), 1u) << "a second file within the interval";
    ASSERT_TRUE(eventually([&] { return recorder.files_written() == 2; }, 5s));
    // first_at is taken after the file was noticed, a little later than its write, so the measured
    // gap may be somewhat below the 1500 ms interval.
    EXPECT_GE(std::chrono::steady_clock::now() - first_at, 1400ms);
    recorder.trigger("third");
    ASSERT_TRUE(eventually([&] { return recorder.files_written() == 3; }, 5s));

    const std::vector<std::string> files = recorder_files(line_dir);
    // The directory held old and first, then first and second, now second and third: each new file
    // pushed out the oldest.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(read_file(line_dir + "/" + files[0]).find("# trigger: second"), std::string::npos);
    EXPECT_NE(read_file(line_dir + "/" + files[1]).find("# trigger: third"), std::string::npos);
    for (const auto& name : others) EXPECT_EQ(read_file(line_dir + "/" + name), "keep me") << name;
}

TEST(LineRecorder, RefusesADirectoryThatIsALinkNoDirectoryAnotherUsersOrOpenToOthers)
{
    // Each case builds its own directory in a fresh TempDir. An empty setting from make skips the
    // case.
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // returns the directory setting
        std::string target;                               // where nothing may land ("" : nowhere to look)
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const TempDir& d) {
             // The target is a directory the recorder would accept by itself, so the link is the
             // sole ground for refusal.
             mkdir(d.file("real").c_str(), 0700);
             symlink(d.file("real").c_str(), d.file("line").c_str());
             return d.file("line");
         },
         "real"},
        {"a file", [](const TempDir& d) { return d.write("line", "not a directory"); }, ""},
        {"open to others",
         [](const TempDir& d) {
             mkdir(d.file("line").c_str(), 0700);
             // mkdir's mode is reduced by the umask; chmod sets exactly 0755, which is compared
             // again at the end.
             chmod(d.file("line").c_str(), 0755);
             return d.file("line");
         },
         "line"},
        // The root folder is root's; run as root, the case says nothing.
        {"another user's", [](const TempDir&) { return std::string(geteuid() == 0 ? "" : "/"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string line_dir = c.make(dir);
        if (line_dir.empty()) continue;
        StdoutCapture console;
        {
            Recorder recorder(quick(line_dir));
            recorder.start();
            recorder.trigger("a fault");
            EXPECT_TRUE(console.wait_for("line recorder: directory " + line_dir + " refused"));
            // Longer than delay and interval together (50 + 300 ms), so the next trigger is free
            // to cause an attempt of its own.
            std::this_thread::sleep_for(400ms);
            recorder.trigger("another fault");
            std::this_thread::sleep_for(400ms);
            EXPECT_EQ(recorder.files_written(), 0u);
        }
        // Counted after the recorder is destroyed, so a message printed while it shuts down would
        // be counted as well.
        EXPECT_EQ(console.count("refused"), 1) << "logged once";
        if (!c.target.empty()) {
            EXPECT_TRUE(names_in(dir.file(c.target)).empty());
        }
        if (std::string(c.name) == "open to others") {
            EXPECT_EQ(mode_of(line_dir), 0755u) << "left as it was";
        }
    }
}

TEST(LineRecorder, StopWritesAFileStillDueAtOnceAndNothingAfterIt)
{
    TempDir dir;
    const std::string line_dir = dir.file("line");
    Recorder recorder(quick(line_dir, 60s, 60s));
    recorder.start();
    recorder.mark_lost("panel UART /dev/ttyS1: End of file");
    recorder.trigger("port lost: panel UART /dev/ttyS1: End of file");
    recorder.stop();
    EXPECT_EQ(recorder.files_written(), 1u) << "written before stop() returned";
    const std::vector<std::string> files = recorder_files(line_dir);
    ASSERT_EQ(files.size(), 1u);
    const std::string text = read_file(line_dir + "/" + files[0]);
    EXPECT_NE(text.find("# trigger: port lost"), std::string::npos) << text;
    EXPECT_NE(text.find("line-lost panel UART /dev/ttyS1: End of file"), std::string::npos) << text;

    recorder.trigger("after the stop");
    recorder.line_healthy();
    std::this_thread::sleep_for(200ms);
    recorder.stop();
    EXPECT_EQ(recorder.files_written(), 1u);
}

TEST(LineRecorder, StopWithNothingDueWritesNothing)
{
    TempDir dir;
    const std::string line_dir = dir.file("line");
    Recorder recorder(quick(line_dir, 60s, 60s));
    recorder.start();
    recorder.from_panel({0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B});
    recorder.stop();
    EXPECT_EQ(recorder.files_written(), 0u);
    struct stat st {};
    EXPECT_NE(lstat(line_dir.c_str(), &st), 0);
}

TEST(LineRecorder, WritesNothingWithoutATrigger)
{
    TempDir dir;
    const std::string line_dir = dir.file("line");
    {
        // With 10 ms for both times, the 200 ms sleep below would let many writes come due if
        // recording or a line mark counted as a trigger.
        Recorder recorder(quick(line_dir, 10ms, 10ms));
        recorder.start();
        for (int i = 0; i < 100; ++i) recorder.from_panel({0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B});
        recorder.mark_lost("gone");
        recorder.mark_back();
        std::this_thread::sleep_for(200ms);
    }
    struct stat st {};
    // The block above has ended, so this also shows that destroying the recorder writes nothing.
    EXPECT_NE(lstat(line_dir.c_str(), &st), 0) << "not even the directory is made";
}

}  // namespace
