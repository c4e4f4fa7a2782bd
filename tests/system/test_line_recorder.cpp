// The unit's own line recorder, end to end through the host program and the
// plugin: a fault leaves one file of the line once the line is healthy again,
// which the line decoder reads, a host that stops writes a file still due,
// and a healthy line leaves none. The files go to the default directory,
// inside the isolated test main's private /tmp; where a test does not
// measure the recorder's delay the host hands the plugin a short one.
#include "tests/system/host_unit.h"
#include "tests/tools/line-decode/decoder_run.h"

#include "kestrim7/line_recorder.h"
#include "utilities/utils_dwin/basic/dwin_capture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

const std::string kLineDir = LineRecorderSettings().directory;
constexpr std::chrono::milliseconds kShortDelay{2000};
// The jump to the menu page, as the controller sends it in a bring-up.
const std::string kJumpToMenu = "to-panel 5A A5 07 82 00 84 5A 01 00 14";

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A capture's time for now, as the recorder writes it.
std::string capture_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char text[DWIN_CAPTURE_TIME_SIZE];
    dwin_capture_time(text, sizeof text, &now);
    return text;
}

class LineRecorderOnHost : public HostUnit {
protected:
    // Starts the host with the recorder's delay at `delay`.
    void start_with_delay(std::chrono::milliseconds delay)
    {
        host_settings.push_back("line_recorder.delay_ms=" + std::to_string(delay.count()));
        start();
    }

    // The panel's port as a link the test points at a pseudo-terminal, as a
    // USB adapter's stable name; before start().
    void port_on_link()
    {
        set_config("kestrim7_port", port_link_);
        plug(line);
    }
    void plug(const Pty& far) { ASSERT_EQ(symlink(far.slave_path().c_str(), port_link_.c_str()), 0); }
    void unplug(Pty& far)
    {
        panel.detach_line();
        ASSERT_EQ(unlink(port_link_.c_str()), 0);
        far.hang_up();
    }
    bool port_lost_logged() { return wait_console("[E/2025] panel UART " + port_link_ + " lost: "); }

    // The recorder's files in its directory, oldest first.
    static std::vector<std::string> files()
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(kLineDir.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.rfind(LineRecorder::kFilePrefix, 0) == 0) names.push_back(kLineDir + "/" + name);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The one file a fault leaves, once the recorder's delay is over; on a
    // loaded machine perhaps only at the latest.
    std::string the_file()
    {
        EXPECT_TRUE(eventually([] { return !files().empty(); }, LineRecorderSettings().latest + 10s)) << console();
        // Nothing more within the least interval.
        std::this_thread::sleep_for(3s);
        const std::vector<std::string> found = files();
        EXPECT_EQ(found.size(), 1u) << console();
        return found.empty() ? "" : found.front();
    }

    // The line decoder's output for `file`; fails the test unless it exits 0.
    std::string decoded(const std::string& file)
    {
        const linedecodetest::Decoded r = linedecodetest::run_decoder(logs, {file});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // The decoder's lines for the frames: those that start with a time.
    static std::vector<std::string> frame_lines(const std::string& text)
    {
        std::vector<std::string> out;
        for (const auto& line : lines_of(text))
            if (line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-')
                out.push_back(line);
        return out;
    }

    // The file's lines of `direction`, with their times.
    static std::vector<std::string> recorded(const std::vector<std::string>& lines, const std::string& direction)
    {
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.find(" " + direction + " ") != std::string::npos) out.push_back(line);
        return out;
    }

private:
    TempDir link_dir_;
    const std::string port_link_ = link_dir_.file("ttyPANEL");
};

// Where the first line holding `word` as its second word after the time
// is, from `from` on; lines.size() when none.
size_t find_mark(const std::vector<std::string>& lines, const std::string& word, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(" " + word) != std::string::npos && lines[i][0] != '#') return i;
    return lines.size();
}

TEST_F(LineRecorderOnHost, ASilentPanelLeavesOneFileThatDecodesAndShowsTheRecovery)
{
    ASSERT_NO_FATAL_FAILURE(start_with_delay(kShortDelay));
    panel.set_fault(panelemu::Fault::Silent);
    // Longer than the delay: a file due a delay after the trigger would end
    // inside the silence.
    std::this_thread::sleep_for(kShortDelay + 2s);
    const std::string back_at = capture_now();
    panel.set_fault(panelemu::Fault::Silent, false);
    press(kMenuKey, BUTTON_MENU_DATA);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }, 5s)) << console();

    const std::string file = the_file();
    ASSERT_FALSE(file.empty());
    struct stat st {};
    ASSERT_EQ(lstat(kLineDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::vector<std::string> lines = lines_of(read_file(file));
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# kestrim7 line recorder");
    EXPECT_EQ(lines[1].rfind("# trigger: read of 0x", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "# port: " + line.slave_path() + " rate: 115200");
    EXPECT_EQ(lines[3], std::string("# plugin: kestrim7 ") + KESTRIM7_VERSION);

    // The silence: one read asked again, unanswered; then the recovery, the
    // panel's answers and the touch after it, all before the file was written.
    const std::vector<std::string> from_panel = recorded(lines, "from-panel");
    ASSERT_FALSE(from_panel.empty());
    EXPECT_GT(from_panel.back().substr(0, back_at.size()), back_at) << "the recovery is in the file";
    bool touch_after = false;
    for (const auto& l : from_panel)
        if (l.substr(0, back_at.size()) >= back_at && l.find("5A A5 06 83 64 FF 01 00 01") != std::string::npos)
            touch_after = true;
    EXPECT_TRUE(touch_after) << "the touch served after the silence";

    // The decoder reads it as any capture, every frame in the file's order.
    const std::vector<std::string> decoded_frames = frame_lines(decoded(file));
    const std::vector<std::string> to_panel = recorded(lines, "to-panel");
    std::vector<std::string> decoded_to_panel;
    for (const auto& l : decoded_frames)
        if (l.find(" to-panel ") != std::string::npos) decoded_to_panel.push_back(l.substr(0, back_at.size()));
    ASSERT_EQ(decoded_to_panel.size(), to_panel.size());
    for (size_t i = 0; i < to_panel.size(); ++i)
        EXPECT_EQ(decoded_to_panel[i], to_panel[i].substr(0, back_at.size())) << i;
    EXPECT_TRUE(std::is_sorted(decoded_to_panel.begin(), decoded_to_panel.end()));

    // The waits into the silence are by design; the line was served after it.
    started = false;
}

TEST_F(LineRecorderOnHost, APortGoneLongerThanTheDelayLeavesOneFileWithTheLineBackAndTheFirstAnsweredRead)
{
    ASSERT_NO_FATAL_FAILURE(port_on_link());
    ASSERT_NO_FATAL_FAILURE(start_with_delay(kShortDelay));
    ASSERT_NO_FATAL_FAILURE(unplug(line));
    ASSERT_TRUE(port_lost_logged()) << console();
    std::this_thread::sleep_for(kShortDelay + 3s);
    EXPECT_TRUE(files().empty()) << "written inside the silence";

    Pty again;
    ASSERT_NO_FATAL_FAILURE(plug(again));
    panel.attach_line(again.master_fd());
    const std::string file = the_file();
    panel.detach_line();
    ASSERT_FALSE(file.empty());

    const std::vector<std::string> lines = lines_of(read_file(file));
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("# trigger: port lost: panel UART ", 0), 0u) << lines[1];
    const size_t lost = find_mark(lines, "line-lost");
    const size_t back = find_mark(lines, "line-back", lost);
    ASSERT_LT(back, lines.size()) << "no line-back after the line-lost";
    // A read answer (command 83) after the port came back: the recovery.
    bool answered = false;
    for (size_t i = back + 1; i < lines.size() && !answered; ++i)
        answered = lines[i].find(" from-panel 5A A5 ") != std::string::npos && lines[i].find(" 83 ") != std::string::npos;
    EXPECT_TRUE(answered) << "no answered read after the line-back";
    EXPECT_FALSE(frame_lines(decoded(file)).empty());
    started = false;
}

TEST_F(LineRecorderOnHost, AHostStoppedThreeSecondsAfterAFaultLeavesItsFile)
{
    // The delay as built: the file is due, and only the stop writes it now.
    ASSERT_NO_FATAL_FAILURE(port_on_link());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(unplug(line));
    ASSERT_TRUE(port_lost_logged()) << console();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(files().empty()) << "written before its time";

    const int status = host->stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> found = files();
    ASSERT_EQ(found.size(), 1u) << console();
    const std::vector<std::string> lines = lines_of(read_file(found[0]));
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("# trigger: port lost: panel UART ", 0), 0u) << lines[1];
    EXPECT_LT(find_mark(lines, "line-lost"), lines.size());
    started = false;
}

TEST_F(LineRecorderOnHost, APowerCycleLeavesOneFileWithTheBringUp)
{
    ASSERT_NO_FATAL_FAILURE(start_with_delay(kShortDelay));
    const std::string cut_at = capture_now();
    panel.power_cycle(3s);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_20_MENU_INFO; }, 5s)) << console();

    const std::string file = the_file();
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> lines = lines_of(read_file(file));
    bool brought_up = false;
    for (const auto& l : lines)
        if (l.substr(0, cut_at.size()) >= cut_at && l.find(kJumpToMenu) != std::string::npos) brought_up = true;
    EXPECT_TRUE(brought_up) << "the bring-up after the restart is in the file";
    EXPECT_FALSE(frame_lines(decoded(file)).empty());
    started = false;
}

TEST_F(LineRecorderOnHost, AHealthyLineLeavesNone)
{
    ASSERT_NO_FATAL_FAILURE(start_with_delay(kShortDelay));
    press(kMenuKey, BUTTON_MENU_DATA);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_70_DATA_LIST; }, 5s)) << console();
    press(kDataKey, BUTTON_DATA_BACKUP);
    ASSERT_TRUE(panel.wait_until([&] { return panel.page() == PAGE_20_MENU_INFO; }, 5s)) << console();
    std::this_thread::sleep_for(kShortDelay + 2s);
    struct stat st {};
    EXPECT_NE(lstat(kLineDir.c_str(), &st), 0) << "the recorder's directory was made";
    EXPECT_TRUE(files().empty());
}

TEST_F(LineRecorderOnHost, ASymbolicLinkInPlaceOfItsDirectoryIsRefused)
{
    TempDir elsewhere;
    ASSERT_EQ(chmod(elsewhere.path().c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.path().c_str(), kLineDir.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(start_with_delay(kShortDelay));
    panel.set_fault(panelemu::Fault::Silent);
    std::this_thread::sleep_for(2s);
    panel.set_fault(panelemu::Fault::Silent, false);

    EXPECT_TRUE(eventually([&] { return console().find("line recorder: directory " + kLineDir + " refused") !=
                                        std::string::npos; },
                           kShortDelay + 10s))
        << console();
    DIR* d = opendir(elsewhere.path().c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (readdir(d) != nullptr) ++entries;
    closedir(d);
    EXPECT_EQ(entries, 2) << "only . and ..";
    started = false;
}

}  // namespace
