// EthManage against a real eth0: this binary runs in its own network and mount
// namespaces, where eth0 is one end of a veth pair made by the test, and
// /opt and /etc/network are scratch tmpfs.
#include "kestrim7/driver/net_eth_manage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/kestrim7/driver/captured_output.h"
#include "tests/support/temp_dir.h"

namespace {

using Output = radiotest::Printed;
using radiotest::capture;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ASSERT_EQ leaves only this helper, not its caller. In SetUp that is enough, since GoogleTest
// skips the test body after a fatal failure there; a call from a test body goes on to the next
// line.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// ---- Address check -----------------------------------------------------------------

struct AddressCase {
    const char* name;
    const char* text;
    bool valid;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

const AddressCase kAddresses[] = {
    {"Private", "192.168.1.1", true},
    {"AllZero", "0.0.0.0", true},
    {"AllOnes", "255.255.255.255", true},
    {"NonContiguousMask", "255.0.255.0", true},
    {"Above255", "256.1.1.1", false},
    {"ThreePieces", "1.2.3", false},
    {"FivePieces", "1.2.3.4.5", false},
    {"Letters", "a.b.c.d", false},
    {"EmptyPiece", "1..2.3", false},
    {"TrailingDot", "1.2.3.4.", false},
    {"TrailingText", "1.2.3.4x", false},
    {"LeadingZero", "010.1.1.1", false},
    {"Sign", "+1.2.3.4", false},
    {"LeadingBlank", " 1.2.3.4", false},
    {"TrailingBlank", "1.2.3.4 ", false},
    {"FourDigitPiece", "1.2.3.0255", false},
    {"NewlineAndCommand", "1.2.3.4\n\tup reboot", false},
    {"Empty", "", false},
};

class AddressCheck : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressCheck, ExactlyFourPlainDecimalOctets)
{
    const EthManage eth;
    EXPECT_EQ(eth.isValidIP(GetParam().text), GetParam().valid);
    EXPECT_EQ(eth.isValidMask(GetParam().text), GetParam().valid);
    EXPECT_EQ(eth.isValidGateway(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressCheck, testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Static configuration from a template ------------------------------------------------

constexpr const char* kStaticTemplate =
    "auto eth0\n"
    "iface eth0 inet static\n"
    "    address #ip#\n"
    "    netmask #mask#\n"
    "    gateway #gw#\n"
    "    up route add default gw #gw#\n"
    "auto eth0:0\n"
    "iface eth0:0 inet static\n"
    "    address #ip1#\n"
    "    netmask #mask1#\n";

// Each placeholder ends in its own #, so #ip# does not match inside #ip1#, nor #mask# inside
// #mask1#. #gw# stands twice in the template and both places must be filled.
constexpr const char* kStaticWritten =
    "auto eth0\n"
    "iface eth0 inet static\n"
    "    address 192.0.2.10\n"
    "    netmask 255.255.255.0\n"
    "    gateway 192.0.2.1\n"
    "    up route add default gw 192.0.2.1\n"
    "auto eth0:0\n"
    "iface eth0:0 inet static\n"
    "    address 192.0.2.11\n"
    "    netmask 255.255.255.128\n";

class StaticWriter : public testing::Test {
protected:
    bool write(const std::string& target, const std::string& mask1 = "255.255.255.128")
    {
        return eth.eth_static_path_config("192.0.2.10", "255.255.255.0", "192.0.2.1", "192.0.2.11", mask1,
                                          templ, target);
    }

    testsupport::TempDir dir;
    const std::string templ = dir.write("network_interfaces.tpl", kStaticTemplate);
    const EthManage eth;
};

TEST_F(StaticWriter, FillsEveryPlaceholderAndCreatesTheFolder)
{
    const std::string target = dir.file("network/interfaces");
    bool ok = false;
    const Output o = capture([&] { ok = write(target); });
    ASSERT_TRUE(ok) << o.out;
    EXPECT_EQ(dir.read("network/interfaces"), kStaticWritten);
    EXPECT_EQ(o.out, "Successfully wrote configuration to: " + target + "\n");
}

TEST_F(StaticWriter, ReplacesEarlierContent)
{
    // The old file is longer than the new text, so a writer that did not empty it first would
    // leave a tail of # behind.
    const std::string target = dir.write("interfaces", std::string(4096, '#'));
    capture([&] { EXPECT_TRUE(write(target)); });
    EXPECT_EQ(dir.read("interfaces"), kStaticWritten);
}

struct BadValueCase {
    const char* name;
    int position;  // which of ip, mask, gw, ip1, mask1 is bad
    const char* message;
};

void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

const BadValueCase kBadValues[] = {
    {"Address", 0, "Invalid primary IP address: "},   {"Mask", 1, "Invalid primary subnet mask: "},
    {"Gateway", 2, "Invalid gateway address: "},      {"AliasAddress", 3, "Invalid secondary IP address: "},
    {"AliasMask", 4, "Invalid secondary subnet mask: "},
};

// StaticWriter already derives from testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StaticWriterBadValue : public StaticWriter, public testing::WithParamInterface<BadValueCase> {};

TEST_P(StaticWriterBadValue, NamesTheValueAndLeavesTargetUntouched)
{
    // The first line is a valid mask on its own, so the value is refused only if the whole text is
    // checked, not just the part up to the line break.
    const std::string bad = "255.255.255.0\n    up reboot";
    std::string values[5] = {"192.0.2.10", "255.255.255.0", "192.0.2.1", "192.0.2.11", "255.255.255.128"};
    values[GetParam().position] = bad;
    const std::string target = dir.write("interfaces", "previous\n");
    bool ok = true;
    const Output o = capture([&] {
        ok = eth.eth_static_path_config(values[0], values[1], values[2], values[3], values[4], templ, target);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(o.out, GetParam().message + bad + "\n");
    EXPECT_EQ(dir.read("interfaces"), "previous\n");
}

INSTANTIATE_TEST_SUITE_P(Values, StaticWriterBadValue, testing::ValuesIn(kBadValues),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StaticWriter, MissingTemplateLeavesTargetUntouched)
{
    // The target already holds text, so opening it for writing before the template is known to be
    // readable would show as lost content.
    const std::string target = dir.write("interfaces", "previous\n");
    const std::string missing = dir.file("missing.tpl");
    const Output o = capture([&] {
        EXPECT_FALSE(eth.eth_static_path_config("192.0.2.10", "255.255.255.0", "192.0.2.1", "192.0.2.11",
                                                "255.255.255.128", missing, target));
    });
    EXPECT_EQ(o.out, "Failed to open configuration template 1: " + missing + "\n");
    EXPECT_EQ(dir.read("interfaces"), "previous\n");
}

TEST_F(StaticWriter, FolderTwoLevelsDownIsNotCreated)
{
    // The writer makes just the last folder of the path. Here a is missing too, so making a/b
    // fails and the message names the folder, not the file.
    const Output o = capture([&] { EXPECT_FALSE(write(dir.file("a/b/interfaces"))); });
    EXPECT_EQ(o.out, "Failed to create target directory: " + dir.file("a/b") + "\n");
}

TEST_F(StaticWriter, TargetThatIsAFolderCannotBeOpened)
{
    // Writing keep turns interfaces into a folder. Its parent exists, so the writer gets past the
    // folder step and fails when it opens the target.
    dir.write("interfaces/keep", "");
    const Output o = capture([&] { EXPECT_FALSE(write(dir.file("interfaces"))); });
    EXPECT_EQ(o.out, "Failed to open target configuration file 2: " + dir.file("interfaces") + "\n");
}

TEST_F(StaticWriter, FailedWriteIsNotReportedAsSuccess)
{
    // /dev/full can be opened, but writes to it fail with no space left. With buffered output the
    // error may come up only on flush or close, so the result has to be judged after the bytes
    // have left.
    const Output o = capture([&] { EXPECT_FALSE(write("/dev/full")); });
    EXPECT_EQ(o.out, "Failed to write target configuration file: /dev/full\n");
}

// ---- DHCP and the fixed-path writers -----------------------------------------------------------

TEST(DhcpWriter, CopiesTemplateByteForByteIntoANewFile)
{
    testsupport::TempDir dir;
    // The length is given because a plain literal would end at the \0. It counts 11 bytes for the
    // first line, 21 for the second, then \0 and \xFF, and the literal's own closing zero: 35.
    // Line ends, zero bytes and bytes above 127 must all come through unchanged.
    const std::string bytes = std::string("auto eth0\r\niface eth0 inet dhcp\n\0\xFF", 35);
    const std::string templ = dir.write("dhcp.tpl", bytes);
    const std::string target = dir.file("network/interfaces");
    const EthManage eth;
    const Output o = capture([&] { EXPECT_TRUE(eth.eth_dhcp_path_config(templ, target)); });
    EXPECT_EQ(dir.read("network/interfaces"), bytes);
    EXPECT_EQ(o.out, "DHCP template file copied to target successfully: " + target + "\n");
}

TEST(DhcpWriter, MissingTemplateIsReported)
{
    testsupport::TempDir dir;
    const EthManage eth;
    const Output o = capture([&] { EXPECT_FALSE(eth.eth_dhcp_path_config(dir.file("no.tpl"), dir.file("if"))); });
    EXPECT_EQ(o.out, "Failed to open DHCP template file: " + dir.file("no.tpl") + "\n");
    EXPECT_FALSE(dir.exists("if"));
}

TEST(FixedPathWriters, WriteInterfacesInTheirFolder)
{
    testsupport::TempDir dir;
    EthSettings settings;
    // This writer takes no alias values, so the #ip1# in the template must come out as it went in.
    settings.template_static_file = dir.write("static.tpl", "address #ip#\nnetmask #mask#\ngateway #gw#\n#ip1#\n");
    settings.template_dhcp_file = dir.write("dhcp.tpl", "iface eth0 inet dhcp\n");
    settings.target_dir = dir.file("network") + "/";
    const EthManage eth(settings);

    Output o = capture([&] { EXPECT_TRUE(eth.eth_static_config("192.0.2.10", "255.255.255.0", "192.0.2.1")); });
    EXPECT_EQ(o.out, "File modified and copied successfully.\n");
    EXPECT_EQ(dir.read("network/interfaces"), "address 192.0.2.10\nnetmask 255.255.255.0\ngateway 192.0.2.1\n#ip1#\n");

    o = capture([&] { EXPECT_FALSE(eth.eth_static_config("192.0.2.10", "255.255.255.0", "192.0.2.1.")); });
    EXPECT_EQ(o.out, "Invalid IP, mask or gateway.\n");

    o = capture([&] { EXPECT_TRUE(eth.eth_dhcp_config()); });
    EXPECT_EQ(o.out, "Template file copied to target successfully.\n");
    EXPECT_EQ(dir.read("network/interfaces"), "iface eth0 inet dhcp\n");
}

TEST(FixedPathWriters, MissingTemplatesAreReported)
{
    testsupport::TempDir dir;
    EthSettings settings;
    settings.template_static_file = dir.file("none.tpl");
    settings.template_dhcp_file = dir.file("none.tpl");
    settings.target_dir = dir.path() + "/";
    const EthManage eth(settings);
    const Output o = capture([&] {
        EXPECT_FALSE(eth.eth_static_config("192.0.2.10", "255.255.255.0", "192.0.2.1"));
        EXPECT_FALSE(eth.eth_dhcp_config());
    });
    EXPECT_EQ(o.out, "Failed to open template file.\nFailed to open template file.\n");
}

// ---- Network service restart -------------------------------------------------------------------------

struct ScriptCase {
    const char* name;
    const char* ending;  // last line of the fake network script
    bool restarted;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// A script killed by a signal has no exit code, only the signal in its wait status; code that
// looked just at the exit code bits would find 0 and take it for success.
const ScriptCase kScripts[] = {
    {"ExitZero", "exit 0", true},
    {"ExitOne", "exit 1", false},
    {"KilledBySignal", "kill -9 $$", false},
};

class RestartNetwork : public testing::TestWithParam<ScriptCase> {
protected:
    // The script records its arguments and whether descriptor 200, left open
    // by the test without close-on-exec, reached it.
    EthManage manager_with_script()
    {
        EthSettings settings;
        settings.network_script =
            dir.write_script("S40network", std::string("#!/bin/sh\n") + "echo \"$*\" > " + dir.file("args") + "\n" +
                                               "[ -e /proc/$$/fd/200 ] && echo open > " + dir.file("fd200") + "\n" +
                                               GetParam().ending + "\n");
        return EthManage(settings);
    }

    testsupport::TempDir dir;
};

TEST_P(RestartNetwork, WaitsForScriptAndJudgesItsExit)
{
    const EthManage eth = manager_with_script();
    const int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(null_fd, 200), 200);
    close(null_fd);
    bool ok = !GetParam().restarted;
    const Output o = capture([&] { ok = eth.restartNetwork(); });
    close(200);
    EXPECT_EQ(ok, GetParam().restarted);
    EXPECT_EQ(dir.read("args"), "restart\n");
    EXPECT_FALSE(dir.exists("fd200")) << "the child kept an inherited descriptor";
    // fork returns 0 in the child, so this line is the child's own and has to leave its output
    // buffer before exec replaces the process. The two lines checked next carry a real PID that
    // changes from run to run, so just their fixed part is compared.
    EXPECT_TRUE(contains(o.out, "FORK success, PID=0 ...................................\n")) << o.out;
    EXPECT_TRUE(contains(o.out, "等待子进程结束, PID = ")) << o.out;
    EXPECT_TRUE(contains(o.out, "子进程已经结束, PID = ")) << o.out;
}

INSTANTIATE_TEST_SUITE_P(Scripts, RestartNetwork, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RestartNetworkMissing, ExecFailureIsReportedFromTheChild)
{
    EthSettings settings;
    settings.network_script = "/nonexistent/S40network";
    const EthManage eth(settings);
    bool ok = true;
    const Output o = capture([&] { ok = eth.restartNetwork(); });
    EXPECT_FALSE(ok);
    // errno 2 is ENOENT. The number exists only in the child, which prints it, while the caller
    // still has to get false. The exact match also shows that nothing else went to standard error.
    EXPECT_EQ(o.err, "execl failed, errno=2\n");
}

// ---- Interface up and down -------------------------------------------------------------------------

TEST(IfconfigEth0, RunsCommandAndIgnoresItsStatus)
{
    testsupport::TempDir dir;
    // Appends, so the file keeps both calls in order, and exits with 1 to show that the status
    // plays no part in the result.
    dir.write_script("ifconfig", "#!/bin/sh\necho \"$*\" >> " + dir.file("calls") + "\nexit 1\n");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = std::getenv("PATH");
    setenv("PATH", (dir.path() + ":" + saved).c_str(), 1);
    const EthManage eth;
    bool down = false;
    bool up = false;
    const Output o = capture([&] {
        down = eth.disableNetwork();
        up = eth.enableNetwork();
    });
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(down);
    EXPECT_TRUE(up);
    EXPECT_EQ(dir.read("calls"), "eth0 down\neth0 up\n");
    EXPECT_EQ(o.out,
              "'ifconfig eth0 down' command executed successfully.\n"
              "'ifconfig eth0 up' command executed successfully.\n");
}

// ---- Live eth0 settings -------------------------------------------------------------------------------

// eth0 192.0.2.10/24, alias eth0:0 192.0.2.11/25, default route via 192.0.2.1.
class LiveEth0 : public testing::Test {
protected:
    void SetUp() override
    {
        run("ip link add eth0 type veth peer name eth0peer");
        run("ip addr add 192.0.2.10/24 dev eth0");
        run("ip addr add 192.0.2.11/25 dev eth0 label eth0:0");
        run("ip link set eth0 up");
        run("ip link set eth0peer up");
        run("ip route add default via 192.0.2.1 dev eth0");
    }
    // The status is ignored because a test may have deleted eth0 itself. Deleting one end of a
    // veth pair removes the other too.
    void TearDown() override { std::system("ip link del eth0 2>/dev/null"); }

    // 16 bytes hold the longest dotted address, 15 characters, and its closing zero. Cleared, so a
    // buffer the call leaves alone reads as an empty string.
    char ip[16] = {};
    char mask[16] = {};
    char gw[16] = {};
    const EthManage eth;
};

TEST_F(LiveEth0, ReadsAddressMaskAndDefaultGateway)
{
    ASSERT_TRUE(eth.get_eth0_info(ip, mask, gw));
    EXPECT_STREQ(ip, "192.0.2.10");
    EXPECT_STREQ(mask, "255.255.255.0");
    EXPECT_STREQ(gw, "192.0.2.1");
}

TEST_F(LiveEth0, WithoutDefaultRouteAddressAndMaskAreStillFilled)
{
    // Just the gateway is missing now: the call fails as a whole but keeps the address and mask it
    // has found, and gw stays empty.
    run("ip route del default");
    const Output o = capture([&] { EXPECT_FALSE(eth.get_eth0_info(ip, mask, gw)); });
    EXPECT_EQ(o.out, "未找到eth0的网关信息\n");
    EXPECT_STREQ(ip, "192.0.2.10");
    EXPECT_STREQ(mask, "255.255.255.0");
    EXPECT_STREQ(gw, "");
}

TEST_F(LiveEth0, DefaultRouteOfAnotherInterfaceIsNotEth0s)
{
    testsupport::TempDir dir;
    EthSettings settings;
    settings.proc_net_route = dir.write("route",
                                        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                        "wlan0\t00000000\t0103A8C0\t0003\t0\t0\t0\t00000000\n"
                                        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"
                                        "eth0\t00000000\t0103A8C0\t0003\t0\t0\t0\t00000000\n");
    const EthManage from_file(settings);
    ASSERT_TRUE(from_file.get_eth0_info(ip, mask, gw));
    EXPECT_STREQ(gw, "192.168.3.1");  // the field holds the address in the kernel's byte order
}

TEST_F(LiveEth0, RouteFileProblemsAreReported)
{
    testsupport::TempDir dir;
    EthSettings settings;
    settings.proc_net_route = dir.file("missing");
    // Both calls build a manager from the settings of that moment, so the change of path below
    // takes effect. A missing file reports the system's error text; an empty one opens but has not
    // even the heading line to read.
    Output o = capture([&] { EXPECT_FALSE(EthManage(settings).get_eth0_info(ip, mask, gw)); });
    EXPECT_EQ(o.out, "打开路由文件失败: No such file or directory\n");
    settings.proc_net_route = dir.write("empty", "");
    o = capture([&] { EXPECT_FALSE(EthManage(settings).get_eth0_info(ip, mask, gw)); });
    EXPECT_EQ(o.out, "读取路由文件失败\n");
}

TEST_F(LiveEth0, MissingInterfaceOrBufferIsReported)
{
    Output o = capture([&] { EXPECT_FALSE(eth.get_eth0_info(ip, nullptr, gw)); });
    EXPECT_EQ(o.out, "无效的输入指针\n");
    run("ip link del eth0");
    o = capture([&] { EXPECT_FALSE(eth.get_eth0_info(ip, mask, gw)); });
    EXPECT_EQ(o.out, "获取IP地址失败: No such device\n");
}

TEST_F(LiveEth0, ReadsAliasAddressAndMask)
{
    ASSERT_TRUE(eth.get_eth0_alias0_ip(ip, mask));
    EXPECT_STREQ(ip, "192.0.2.11");
    EXPECT_STREQ(mask, "255.255.255.128");
}

TEST_F(LiveEth0, NoAliasIsReported)
{
    // eth0 keeps its main address, so this also shows that the alias query does not fall back to
    // 192.0.2.10.
    run("ip addr del 192.0.2.11/25 dev eth0");
    Output o = capture([&] { EXPECT_FALSE(eth.get_eth0_alias0_ip(ip, mask)); });
    EXPECT_EQ(o.out, "未找到eth0:0接口的IPv4地址\n");
    o = capture([&] { EXPECT_FALSE(eth.get_eth0_alias0_ip(nullptr, mask)); });
    EXPECT_EQ(o.out, "无效的输入指针：IP或子网掩码指针为空\n");
}

// ---- eth0 settings from an answered interface table -------------------------------------------------

in_addr quad(const char* text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address;
}

// The table answers eth0 192.168.3.198/24 and alias eth0:0 192.168.3.199/25
// unless a test makes a read fail; the routing table has eth0's default route.
class AnsweredTable : public testing::Test {
protected:
    EthManage manager()
    {
        EthSettings settings;
        settings.proc_net_route = dir.write("route",
                                            "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                            "eth0\t00000000\t0103A8C0\t0003\t0\t0\t0\t00000000\n");
        settings.read_address_mask = [this](const std::string& name, in_addr& address, in_addr& mask) {
            asked.push_back(name);
            const bool alias = name == "eth0:0";
            if (name != "eth0" && !alias) return EthRead{EthRead::ADDRESS, ENODEV};
            if (address_failure.failed != EthRead::MASK && !address_failure.ok()) return address_failure;
            address = quad(alias ? "192.168.3.199" : "192.168.3.198");
            if (!address_failure.ok()) return address_failure;
            mask = quad(alias ? "255.255.255.128" : "255.255.255.0");
            return EthRead{};
        };
        settings.list_addresses = [this](std::vector<EthListedAddress>& entries) {
            entries = listed;
            return list_failure;
        };
        return EthManage(settings);
    }

    testsupport::TempDir dir;
    std::vector<std::string> asked;
    EthRead address_failure;
    EthRead list_failure;
    std::vector<EthListedAddress> listed = {
        {"lo", quad("127.0.0.1")}, {"eth0", quad("192.168.3.198")}, {"eth0:0", quad("192.168.3.199")}};
    char ip[16] = {};
    char mask[16] = {};
    char gw[16] = {};
};

TEST_F(AnsweredTable, Eth0AddressMaskAndGateway)
{
    const EthManage eth = manager();
    ASSERT_TRUE(eth.get_eth0_info(ip, mask, gw));
    EXPECT_STREQ(ip, "192.168.3.198");
    EXPECT_STREQ(mask, "255.255.255.0");
    EXPECT_STREQ(gw, "192.168.3.1");
    EXPECT_EQ(asked, std::vector<std::string>{"eth0"});
}

TEST_F(AnsweredTable, AliasAddressFromTheListAndItsMask)
{
    const EthManage eth = manager();
    ASSERT_TRUE(eth.get_eth0_alias0_ip(ip, mask));
    EXPECT_STREQ(ip, "192.168.3.199");
    EXPECT_STREQ(mask, "255.255.255.128");
    EXPECT_EQ(asked, std::vector<std::string>{"eth0:0"});
}

struct FailedReadCase {
    const char* name;
    EthRead failure;
    const char* printed;
    const char* ip;  // what the address buffer holds afterwards
};

void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

const FailedReadCase kEth0Failures[] = {
    {"InterfaceMissing", {EthRead::ADDRESS, ENODEV}, "获取IP地址失败: No such device\n", ""},
    {"NoAddress", {EthRead::ADDRESS, EADDRNOTAVAIL}, "获取IP地址失败: Cannot assign requested address\n", ""},
    {"Mask", {EthRead::MASK, EADDRNOTAVAIL}, "获取子网掩码失败: Cannot assign requested address\n", "192.168.3.198"},
    {"Socket", {EthRead::SOCKET, EMFILE}, "socket创建失败: Too many open files\n", ""},
};

class AnsweredEth0Failure : public AnsweredTable, public testing::WithParamInterface<FailedReadCase> {};

TEST_P(AnsweredEth0Failure, IsReportedAndTheRouteIsNotRead)
{
    address_failure = GetParam().failure;
    const EthManage eth = manager();
    const Output o = capture([&] { EXPECT_FALSE(eth.get_eth0_info(ip, mask, gw)); });
    EXPECT_EQ(o.out, GetParam().printed);
    EXPECT_STREQ(ip, GetParam().ip);
    EXPECT_STREQ(mask, "");
    EXPECT_STREQ(gw, "");
}

INSTANTIATE_TEST_SUITE_P(Reads, AnsweredEth0Failure, testing::ValuesIn(kEth0Failures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnsweredTable, AliasMissingFromTheList)
{
    listed.pop_back();
    const EthManage eth = manager();
    const Output o = capture([&] { EXPECT_FALSE(eth.get_eth0_alias0_ip(ip, mask)); });
    EXPECT_EQ(o.out, "未找到eth0:0接口的IPv4地址\n");
    EXPECT_TRUE(asked.empty());
    EXPECT_STREQ(ip, "");
}

TEST_F(AnsweredTable, AliasReadFailuresAreReported)
{
    const EthManage eth = manager();
    list_failure = {EthRead::LIST, EINVAL};
    Output o = capture([&] { EXPECT_FALSE(eth.get_eth0_alias0_ip(ip, mask)); });
    EXPECT_EQ(o.out, "获取接口配置失败: Invalid argument\n");
    EXPECT_STREQ(ip, "");

    list_failure = {EthRead::SOCKET, EMFILE};
    o = capture([&] { EXPECT_FALSE(eth.get_eth0_alias0_ip(ip, mask)); });
    EXPECT_EQ(o.out, "socket创建失败: Too many open files\n");

    list_failure = {};
    address_failure = {EthRead::MASK, EADDRNOTAVAIL};
    o = capture([&] { EXPECT_FALSE(eth.get_eth0_alias0_ip(ip, mask)); });
    EXPECT_EQ(o.out, "获取eth0:0子网掩码失败: Cannot assign requested address\n");
    EXPECT_STREQ(ip, "192.168.3.199");
    EXPECT_STREQ(mask, "");
}

// ---- Configuration method -------------------------------------------------------------------------------

struct StanzaCase {
    const char* name;
    const char* file;
    IpConfigType type;
};

void PrintTo(const StanzaCase& c, std::ostream* os) { *os << c.name; }

// The search begins at an iface line for the asked name and ends at the next iface line: in
// NoInetBeforeNextStanza the dhcp belongs to wlan0, so the answer is UNKNOWN. Within a stanza inet
// may stand on a later line, past empty ones. An alias such as eth0:0 counts as eth0, and a line
// starting with # is passed over.
const StanzaCase kStanzas[] = {
    {"Dhcp", "auto eth0\niface eth0 inet dhcp\n", DHCP},
    {"StaticOnLaterLine", "iface eth0\n    inet static\n    address 192.0.2.10\n", STATIC},
    {"CommentedStaticIgnored", "#iface eth0 inet static\niface eth0 inet dhcp\n", DHCP},
    {"AliasStanzaCountsForEth0", "iface lo inet loopback\niface eth0:0 inet static\n", STATIC},
    {"NoInetBeforeNextStanza", "iface eth0\n    mtu 1400\niface wlan0 inet dhcp\n", UNKNOWN},
    {"OtherInterfaceOnly", "iface wlan0 inet static\n", UNKNOWN},
    {"EmptyLinesSkipped", "\n\niface eth0\n\n    inet dhcp\n", DHCP},
    {"Empty", "", UNKNOWN},
};

class ConfigType : public testing::TestWithParam<StanzaCase> {};

TEST_P(ConfigType, FromTheInterfacesStanza)
{
    testsupport::TempDir dir;
    const std::string file = dir.write("eth0", GetParam().file);
    EXPECT_EQ(EthManage().check_ip_config_type("eth0", file), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigType, testing::ValuesIn(kStanzas),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigTypeFile, MissingFileIsUnknown)
{
    const Output o = capture([] { EXPECT_EQ(EthManage().check_ip_config_type("eth0", "/nonexistent/eth0"), UNKNOWN); });
    EXPECT_EQ(o.out, "Failed to open interfaces file: /nonexistent/eth0\n");
}

}  // namespace
