/*
 * Runs the LTE manager against a scripted modem at the far end of a pseudo-terminal and checks
 * what it sends, stores and prints. The modem's thread logs each command line and then answers
 * from a table; the test thread fills that table and waits on the log or on the manager's results.
 * A start sends the data call and then the five polling commands in turn, so the connected flag,
 * set by the last reply, tells that the earlier ones were handled too. Tests that check messages
 * build the manager inside the capture, so it is gone before the text is read.
 */
#include "kestrim7/driver/net_lte_manage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/kestrim7/driver/captured_output.h"
#include "tests/kestrim7/driver/request_log.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The module's far end of the AT port. Each command line gets the echo (unless
// switched off) and then the scripted reply for that try; the last reply
// repeats, and a command without a script gets no answer at all. A '|' in a
// reply splits it into two writes 30 ms apart, so the manager sees the line
// cut between two reads.
class ScriptedModem {
public:
    ScriptedModem() : thread_([this] { serve(); }) {}
    ~ScriptedModem()
    {
        // serve() looks at the flag between reads that wait 20 ms, so the join is short. It has to
        // end before the members it uses are destroyed.
        stop_ = true;
        thread_.join();
    }

    const std::string& port() const { return pty_.slave_path(); }

    void answer(const std::string& command, std::vector<std::string> replies)
    {
        // The modem thread may be reading the table at this moment. Replacing the replies does not
        // reset the try count, so a command already tried three times goes on at index 3 or, if
        // the list is shorter, its last reply.
        std::lock_guard<std::mutex> hold(mutex_);
        script_[command] = std::move(replies);
    }
    void echo(bool on)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        echo_ = on;
    }

    radiotest::RequestLog requests;

private:
    void serve()
    {
        std::string pending;
        while (!stop_) {
            const auto bytes = pty_.read(20ms);
            pending.append(bytes.begin(), bytes.end());
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::string command = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!command.empty() && command.back() == '\r') command.pop_back();
                reply_to(command);
            }
        }
    }

    void reply_to(const std::string& command)
    {
        // Logged before the answer goes out, so a test that sees the request cannot conclude that
        // the manager has the reply.
        requests.add(command);
        std::string reply;
        {
            // The lock ends before the reply is sent, so the pause between two writes does not
            // hold up a test calling answer() or echo().
            std::lock_guard<std::mutex> hold(mutex_);
            // Counts from 0. With two replies the tries get index 0, 1, 1 and so on; an empty list
            // is kept out first, because size() - 1 would wrap to a huge index.
            const size_t attempt = tries_[command]++;
            if (echo_) reply = command + "\r\n";
            const auto found = script_.find(command);
            if (found != script_.end() && !found->second.empty()) {
                reply += found->second[std::min(attempt, found->second.size() - 1)];
            }
        }
        // "+CS|Q: 20,99" goes out as the echo and +CS, a pause, then Q: 20,99; the bar itself is
        // not sent.
        size_t cut = reply.find('|');
        while (cut != std::string::npos) {
            send(reply.substr(0, cut));
            std::this_thread::sleep_for(30ms);
            reply.erase(0, cut + 1);
            cut = reply.find('|');
        }
        send(reply);
    }

    void send(const std::string& text)
    {
        if (!text.empty()) pty_.write(std::vector<uint8_t>(text.begin(), text.end()));
    }

    testsupport::Pty pty_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> script_;
    std::map<std::string, size_t> tries_;
    bool echo_ = true;
    std::atomic<bool> stop_{false};
    // Declared last, since it starts running serve() at once and needs the other members built.
    std::thread thread_;
};

// What a healthy EC800M with a SIM answers, registered on its home network.
const std::map<std::string, std::string> kHealthy = {
    {"AT+QNETDEVCTL=1,1,1", "\r\nOK\r\n"},
    {"ATI", "\r\nQuectel\r\nEC800M\r\nRevision: EC800MCNGAR06A04M08\r\n\r\nOK\r\n"},
    {"AT+CGSN", "\r\n867123456789012\r\n\r\nOK\r\n"},
    {"AT+QCCID", "\r\n+QCCID: 89860012345678901234\r\n\r\nOK\r\n"},
    {"AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
    {"AT+CGREG?", "\r\n+CGREG: 0,1\r\n\r\nOK\r\n"},
};

// The order the manager polls in; a test uses it to find which command must follow a failed one.
// The data call is not in it because it belongs to the start, not to each cycle.
const std::vector<std::string> kCycle = {"ATI", "AT+CGSN", "AT+QCCID", "AT+CSQ", "AT+CGREG?"};

using radiotest::capture;
using radiotest::occurrences;
using radiotest::Printed;

class LteManage : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& entry : kHealthy) modem.answer(entry.first, {entry.second});
        settings.port = modem.port();
        settings.power_file = dir.file("4g_pwr");
        settings.reset_file = dir.file("4g_rst");
        settings.net_class_dir = dir.path() + "/net/";
        // true and false are the shell commands: the first two settings succeed without touching
        // the machine. ifconfig would fail if called, so a test that needs it puts in a script.
        settings.kill_usb0_command = "true";
        settings.dhcp_command = "true";
        settings.ifconfig_command = "false";
        settings.power_on_delay = 0ms;
        settings.reset_delay = 0ms;
        // Long enough for the data call's reply to come back before the cycle.
        settings.settle_delay = 200ms;
        settings.open_retry_delay = 1ms;
        settings.power_off_delay = 0ms;
        // One cycle per test unless a test wants the next.
        settings.cycle_period = 1h;
    }

    // Opens the port and starts polling; returns once the modem has been
    // asked the cycle's last command.
    void runCycle(LTEManage& lte)
    {
        lte.setSerialOptions(115200);
        lte.start();
        ASSERT_TRUE(testsupport::eventually([&] { return modem.requests.count("AT+CGREG?") > 0; }));
    }

    testsupport::TempDir dir;
    ScriptedModem modem;
    LteSettings settings;
};

TEST_F(LteManage, HealthyCycleFillsEveryResultAndEndsAtTheLastOk)
{
    settings.cycle_period = 1500ms;
    LTEManage lte(settings);
    runCycle(lte);
    ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
    const LteInfo info = lte.getResults();
    EXPECT_EQ(info.version, "EC800MCNGAR06A04M08");
    EXPECT_EQ(info.imei, "867123456789012");
    EXPECT_EQ(info.iccid, "89860012345678901234");
    // 20 on the scale of 0 to 31 gives 20 * 100 / 31 = 64, with the fraction dropped.
    EXPECT_EQ(info.signal_strength, 64);
    EXPECT_EQ(info.net_status, 1);

    // After the last "OK" the manager stays quiet until the next cycle starts.
    std::this_thread::sleep_for(300ms);
    std::vector<std::string> expected = {"AT+QNETDEVCTL=1,1,1"};
    expected.insert(expected.end(), kCycle.begin(), kCycle.end());
    EXPECT_EQ(modem.requests.all(), expected);
    EXPECT_TRUE(testsupport::eventually([&] { return modem.requests.count("ATI") == 2; }));
}

struct SignalCase {
    const char* name;
    const char* reply;
    int percent;
};

class LteSignal : public LteManage, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(LteSignal, PercentFromFirstNumber)
{
    // Start from a value no case expects, so that 0 is a result, not the default.
    modem.answer("AT+CSQ", {"\r\n+CSQ: 15,0\r\n\r\nOK\r\n", GetParam().reply});
    // Brings a second cycle soon, where the case's reply is used. The first stores 15 * 100 / 31 =
    // 48.
    settings.cycle_period = 300ms;
    LTEManage lte(settings);
    runCycle(lte);
    ASSERT_TRUE(testsupport::eventually([&] { return modem.requests.count("AT+CGREG?") == 2; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(lte.getResults().signal_strength, GetParam().percent);
}

// The second number plays no part. 99 is the code for no measurement and gives 0; put through the
// formula it would be 319 percent. The last case is the 20 again, with the line in two pieces, and
// must give the same 64.
const SignalCase kSignalCases[] = {
    {"Rssi20", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n", 64},
    {"Rssi31", "\r\n+CSQ: 31,0\r\n\r\nOK\r\n", 100},
    {"Rssi0", "\r\n+CSQ: 0,7\r\n\r\nOK\r\n", 0},
    {"Rssi99IsNoMeasurement", "\r\n+CSQ: 99,99\r\n\r\nOK\r\n", 0},
    {"LineCutBetweenReads", "\r\n+CS|Q: 20,99\r\n\r\nOK\r\n", 64},
};
INSTANTIATE_TEST_SUITE_P(Csq, LteSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RegistrationCase {
    int status;
    bool connected;
    const char* text;
};

class LteRegistration : public LteManage, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(LteRegistration, StatusNumberAndText)
{
    const auto& c = GetParam();
    modem.answer("AT+CGREG?", {"\r\n+CGREG: 0," + std::to_string(c.status) + "\r\n\r\nOK\r\n"});
    LteInfo info;
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().net_status == c.status; }));
        info = lte.getResults();
    });
    EXPECT_EQ(info.isConnected, c.connected);
    EXPECT_NE(printed.out.find(std::string("[INFO] Network Registration Status: ") + c.text + "\n"),
              std::string::npos);
}

// Of these states only 1, registered at home, makes isConnected true: 5 is roaming and its text
// says registered, yet the flag stays false. 3 is a refusal, and 8 gets the text for an unknown
// state.
INSTANTIATE_TEST_SUITE_P(Cgreg, LteRegistration,
                         ::testing::Values(RegistrationCase{1, true, "已注册"}, RegistrationCase{5, false, "已注册，漫游"},
                                           RegistrationCase{3, false, "注册被拒绝"},
                                           RegistrationCase{8, false, "未知状态"}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

struct FailureCase {
    const char* name;
    const char* command;
    const char* reply;
    size_t tries;
    const char* message;  // on standard error
    // What must be stored in the end: a missing SIM puts its error text in this field, another
    // error on AT+QCCID leaves it empty, and a failed AT+CSQ does not disturb it.
    const char* iccid;
};

class LteFailingCommand : public LteManage, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LteFailingCommand, TriesThenMovesOn)
{
    const auto& c = GetParam();
    modem.answer(c.command, {c.reply});
    LteInfo info;
    std::vector<std::string> received;
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
        info = lte.getResults();
        received = modem.requests.all();
    });
    // Every try of the failing command, then straight on with the next one.
    const auto failing = std::find(received.begin(), received.end(), c.command);
    ASSERT_NE(failing, received.end());
    // The command after the failing one, such as AT+CSQ for AT+QCCID. No case uses the last of the
    // cycle, which has no successor and would give end().
    const auto next = std::find(kCycle.begin(), kCycle.end(), c.command) + 1;
    // Must hold before the iterators below are moved: three tries need at least four entries from
    // the first failing one on.
    ASSERT_GE(static_cast<size_t>(received.end() - failing), c.tries + 1);
    EXPECT_EQ(std::vector<std::string>(failing, failing + c.tries), std::vector<std::string>(c.tries, c.command));
    EXPECT_EQ(*(failing + c.tries), *next);
    EXPECT_NE(printed.err.find(c.message), std::string::npos) << printed.err;
    EXPECT_EQ(info.iccid, c.iccid);
}

// Error 10 means there is no SIM, which trying again would not change, so the command is sent
// once. Error 3 and a plain ERROR use up all three tries.
const FailureCase kFailureCases[] = {
    {"SimNotInsertedIsNotRetried", "AT+QCCID", "\r\n+CME ERROR: 10\r\n", 1, "[ERROR] QCCID Error: SIM not inserted\n",
     "SIM not inserted"},
    {"CmeErrorOutsideSimCodesIsRetried", "AT+QCCID", "\r\n+CME ERROR: 3\r\n", 3,
     "[ERROR] Failed after 2 retries. Skipping to next command: AT+QCCID\r\n", ""},
    {"ThreeErrorsSkipTheCommand", "AT+CSQ", "\r\nERROR\r\n", 3,
     "[ERROR] Failed after 2 retries. Skipping to next command: AT+CSQ\r\n", "89860012345678901234"},
};
INSTANTIATE_TEST_SUITE_P(Errors, LteFailingCommand, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LteManage, RetriesAreAnnouncedWithTheirCount)
{
    modem.answer("AT+CSQ", {"\r\nERROR\r\n"});
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
    });
    // The printed command includes its \r\n, so it ends the message line itself. The first try is
    // not called a retry: three failures go with the announcements 1/2 and 2/2.
    EXPECT_NE(printed.out.find("[INFO] Retrying command (1/2): AT+CSQ\r\n[INFO] Sending command: AT+CSQ\r\n"),
              std::string::npos);
    EXPECT_NE(printed.out.find("[INFO] Retrying command (2/2): AT+CSQ\r\n"), std::string::npos);
    EXPECT_EQ(occurrences(printed.err, "[ERROR] Command failed: AT+CSQ\r\n"), 3u);
}

TEST_F(LteManage, WithoutEchoTheImeiIsNeverTaken)
{
    // The IMEI reply is bare digits with no prefix to know it by, so the manager relies on the
    // echo of AT+CGSN to expect it. The version is found without an echo, from its Revision: line.
    modem.echo(false);
    LTEManage lte(settings);
    runCycle(lte);
    ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
    EXPECT_EQ(lte.getResults().imei, "");
    EXPECT_EQ(lte.getResults().version, "EC800MCNGAR06A04M08");
}

TEST_F(LteManage, ImeiIsTakenAfterTheEchoOfTheTryThatSucceeds)
{
    // The first try brings its echo and ERROR, the second its echo, the digits and OK; ERROR must
    // not be taken for the IMEI, nor spoil the second try.
    modem.answer("AT+CGSN", {"\r\nERROR\r\n", "\r\n867123456789012\r\n\r\nOK\r\n"});
    LTEManage lte(settings);
    runCycle(lte);
    ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
    EXPECT_EQ(modem.requests.count("AT+CGSN"), 2u);
    EXPECT_EQ(lte.getResults().imei, "867123456789012");
}

TEST_F(LteManage, WhiteSpaceLinesAreSkippedSilently)
{
    modem.answer("ATI", {"\r\n \t \r\n\t\r\nRevision: EC800MCNGAR06A04M08\r\n   \r\nOK\r\n"});
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
    });
    EXPECT_NE(printed.out.find("[DEBUG] Received line: Revision: EC800MCNGAR06A04M08\n"), std::string::npos);
    for (auto at = printed.out.find("Received line: "); at != std::string::npos;
         at = printed.out.find("Received line: ", at + 1)) {
        // "Received line: " is 15 characters long, so this is the first character of the line
        // itself; a blank or line end there would be a line that should have been skipped.
        const char next = printed.out[at + 15];
        EXPECT_TRUE(next != ' ' && next != '\t' && next != '\r' && next != '\n') << printed.out.substr(at, 40);
    }
}

TEST_F(LteManage, SecondStartChangesNothing)
{
    // The command appends, so two runs would leave two lines in the file; the single line expected
    // below shows that the second start did not ask for a lease again.
    settings.dhcp_command = "echo lease >> " + dir.file("dhcp.log");
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        lte.start();
        ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
    });
    EXPECT_EQ(occurrences(printed.err, "[ERROR] Measurement thread is already running. Skipping start operation.\n"),
              1u);
    EXPECT_EQ(occurrences(printed.out, "[INFO] LTEManage started successfully.\n"), 1u);
    EXPECT_EQ(dir.read("dhcp.log"), "lease\n");
    EXPECT_EQ(modem.requests.count("AT+QNETDEVCTL=1,1,1"), 1u);
    EXPECT_EQ(modem.requests.count("ATI"), 1u);
}

TEST_F(LteManage, RestartAfterStopReusesTheIoThread)
{
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        // stop() ends the polling but leaves the I/O thread running, which is why the second
        // start() reports it as already running and goes on. With a cycle period of one hour, the
        // second AT+CGREG? can come only from this restart.
        lte.stop();
        lte.start();
        ASSERT_TRUE(testsupport::eventually([&] { return modem.requests.count("AT+CGREG?") == 2; }));
    });
    EXPECT_EQ(occurrences(printed.err, "[ERROR] io_context_thread is already running. Skipping start operation.\n"),
              1u);
    EXPECT_EQ(modem.requests.count("AT+QNETDEVCTL=1,1,1"), 2u);
}

TEST_F(LteManage, SilentModemTimesOutEveryTryAndTheCycleEnds)
{
    // An empty list gives no reply and the echo is off too, so nothing at all comes back on the
    // port.
    for (const auto& entry : kHealthy) modem.answer(entry.first, {});
    modem.echo(false);
    settings.response_timeout = 30ms;
    std::vector<std::string> received;
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        ASSERT_TRUE(testsupport::eventually([&] { return modem.requests.count("AT+CGREG?") == 3; }));
        // A time-out left over from the cycle would restart it here.
        std::this_thread::sleep_for(200ms);
        received = modem.requests.all();
    });
    std::vector<std::string> expected(3, "AT+QNETDEVCTL=1,1,1");
    for (const auto& command : kCycle) expected.insert(expected.end(), 3, command);
    EXPECT_EQ(received, expected);
    // Six commands, the data call included, with three tries each make 18 time-outs, and each
    // command is skipped once.
    EXPECT_EQ(occurrences(printed.err, "[ERROR] Command timed out: "), 18u);
    EXPECT_NE(printed.err.find("[ERROR] Command timed out: AT+CGSN\r\n"), std::string::npos);
    EXPECT_EQ(occurrences(printed.err, "Skipping to next command: "), 6u);
    EXPECT_EQ(occurrences(printed.out, "[INFO] Command executed successfully: "), 0u);
}

TEST_F(LteManage, PortThatFailsToOpenFailsEveryWriteAtOnce)
{
    settings.port = dir.file("no-such-tty");
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        lte.setSerialOptions(115200);
        lte.start();
        // Nothing reaches the modem, so there is no request to wait for. The pause covers the 200
        // ms settling time and the failing writes after it.
        std::this_thread::sleep_for(300ms);
    });
    for (int attempt = 1; attempt <= 10; ++attempt) {
        EXPECT_NE(printed.err.find("[ERROR] Failed to initialize serial port (attempt " + std::to_string(attempt) + "): "),
                  std::string::npos);
    }
    EXPECT_EQ(occurrences(printed.err, "[ERROR] Failed to initialize serial port"), 10u);
    EXPECT_NE(printed.err.find("[ERROR] Failed to open serial port after 10 attempts. Exiting.\n"), std::string::npos);
    // Three tries of the data call and of each of the five commands, then quiet.
    EXPECT_EQ(occurrences(printed.err, "[ERROR] Write error: "), 18u);
    EXPECT_EQ(occurrences(printed.out, "[INFO] Sending command: "), 18u);
    EXPECT_EQ(occurrences(printed.err, "[ERROR] Command timed out: "), 0u);
    EXPECT_NE(printed.err.find("Skipping to next command: AT+CGREG?\r\n"), std::string::npos);
}

struct PowerCase {
    const char* name;
    // Where the control files are: "" a writable file in the test folder,
    // "missing/" a file in a folder that does not exist (cannot be opened),
    // or a device path that refuses every write.
    const char* power_file;
    const char* reset_file;
    const char* power_after_open;  // "-" when the file was never written
    const char* reset_after_open;
    const char* error;             // on standard error; the control file's path follows it
    bool starts;
};

class LtePower : public LteManage, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(LtePower, SequenceStopsAtTheFirstFileItCannotWrite)
{
    const auto& c = GetParam();
    const auto place = [&](const std::string& where, const std::string& name) {
        return where.empty() || where == "missing/" ? dir.file(where + name) : where;
    };
    settings.power_file = place(c.power_file, "4g_pwr");
    settings.reset_file = place(c.reset_file, "4g_rst");
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        // No setSerialOptions() or start() here: this one call writes both control files, opens
        // the port and starts polling.
        lte.openLteModule();
        if (c.starts) {
            ASSERT_TRUE(testsupport::eventually([&] { return lte.getResults().isConnected; }));
        }
        // Checked before closing, which changes the power file from 0 to 1. With /dev/full nothing
        // is created in the test folder, so that case also reads as "-".
        EXPECT_EQ(dir.exists("4g_pwr") ? dir.read("4g_pwr") : "-", c.power_after_open);
        EXPECT_EQ(dir.exists("4g_rst") ? dir.read("4g_rst") : "-", c.reset_after_open);
        if (c.starts) {
            lte.closeLteModule();
            EXPECT_EQ(dir.read("4g_pwr"), "1");
        }
    });
    EXPECT_EQ(printed.out.find("[INFO] LTEManage started successfully.") != std::string::npos, c.starts);
    if (!c.starts) {
        EXPECT_TRUE(modem.requests.all().empty());
        const std::string& failed = std::string(c.power_after_open) == "-" ? settings.power_file : settings.reset_file;
        EXPECT_NE(printed.err.find(c.error + failed + "\n"), std::string::npos) << printed.err;
    }
}

// When the reset file fails, the power file keeps its 0: the step already done is not undone.
const PowerCase kPowerCases[] = {
    {"BothFilesWritable", "", "", "0", "0", "", true},
    {"PowerFileMissing", "missing/", "", "-", "-", "[ERROR] Failed to open ", false},
    {"ResetFileMissing", "", "missing/", "0", "-", "[ERROR] Failed to open ", false},
    // The driver refusing the value is a failure too, not a written file.
    {"PowerFileRefusesTheValue", "/dev/full", "", "-", "-", "[ERROR] Failed to write to ", false},
};
INSTANTIATE_TEST_SUITE_P(OpenLteModule, LtePower, ::testing::ValuesIn(kPowerCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct InterfaceDownCase {
    const char* name;
    bool present;
    int exit_code;
    const char* out;
    const char* err;
};

class LteClose : public LteManage, public ::testing::WithParamInterface<InterfaceDownCase> {};

TEST_P(LteClose, ClosesPortTakesUsb0DownAndPowersOff)
{
    const auto& c = GetParam();
    // usb0 exists for the manager when it has an entry under net_class_dir, and writing this file
    // creates that folder.
    if (c.present) dir.write("net/usb0/operstate", "up\n");
    settings.ifconfig_command = dir.write_script(
        "ifconfig", "#!/bin/sh\necho \"$@\" >> " + dir.file("ifconfig.log") + "\nexit " + std::to_string(c.exit_code) + "\n");
    const Printed printed = capture([&] {
        LTEManage lte(settings);
        runCycle(lte);
        lte.closeLteModule();
    });
    EXPECT_NE(printed.out.find("[INFO] Serial now port closed.\n[INFO] Serial port closed successfully.\n"),
              std::string::npos);
    // Without usb0 the script must not run, so there is no log at all; with it there is exactly
    // one call.
    EXPECT_EQ(dir.exists("ifconfig.log") ? dir.read("ifconfig.log") : "", c.present ? "usb0 down\n" : "");
    EXPECT_NE(printed.out.find(c.out), std::string::npos) << printed.out;
    EXPECT_NE(printed.err.find(c.err), std::string::npos) << printed.err;
    // Holds for the failing ifconfig as well: the power file is written whatever became of the
    // interface.
    EXPECT_EQ(dir.read("4g_pwr"), "1");
}

// The number in the last message is the script's exit code, 1, and not the raw wait status, where
// Linux keeps that code as 256.
const InterfaceDownCase kInterfaceDownCases[] = {
    {"Absent", false, 0, "网卡 usb0 不存在，无需操作\n", ""},
    {"TakenDown", true, 0, "网卡 usb0 存在，正在关闭...\n网卡 usb0 已成功关闭\n", ""},
    {"IfconfigFails", true, 1, "网卡 usb0 存在，正在关闭...\n", "关闭网卡 usb0 失败，返回码: 1\n"},
};
INSTANTIATE_TEST_SUITE_P(CloseLteModule, LteClose, ::testing::ValuesIn(kInterfaceDownCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
